// The console units' initialisers, registered at load and run on the first game thread in
// the console's order.
#pragma once

#include <cstdint>

struct static_init_record {
    void (*initialiser)();
    uint32_t console_address;
    const char* name;
    static_init_record* next;
};

static_init_record* static_init_register(static_init_record* record, void (*initialiser)(), uint32_t console_address,
                                         const char* name);
int static_init_order_index(uint32_t console_address);
void static_init_run();

// A unit's registration, made by one static object of the unit at load.
struct static_init_unit {
    static_init_record record;
    static_init_unit(void (*initialiser)(), uint32_t console_address, const char* name) {
        static_init_register(&record, initialiser, console_address, name);
    }
};
