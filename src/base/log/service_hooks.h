// The program's service hooks: the slots through which one area reaches a neighbour, each holding
// a stand-in until the program's start-up wiring puts the neighbour's own function there. Each
// area registers its tables here, beside them, at static initialisation; the start-up report then
// names every hook the wiring left at its stand-in, so that a hook nothing sets is seen in the log
// instead of silently doing nothing.
#pragma once

#include <cstddef>
#include <type_traits>

// One hook: its name ("area.table.member") and where its value lies in the table.
struct service_hook {
    const char* name;
    size_t offset;
    size_t size;
};

// A table of hooks: where the area keeps the one in use, and the stand-ins it starts with. A hook
// is at its default while its bytes equal its stand-in's.
struct service_hook_table {
    const void* (*current)();
    const void* defaults;
    const service_hook* hooks;
    int count;
};

// A member of a table type as a hook of the given name.
#define KZ8_SERVICE_HOOK(Type, member, hookName) service_hook{hookName, offsetof(Type, member), sizeof(Type::member)}
// A slot that is a single hook (a function pointer, or a pointer to an interface or a table).
template <class T> constexpr service_hook service_hook_slot(const char* name) { return service_hook{name, 0, sizeof(T)}; }

template <int N>
constexpr service_hook_table service_hook_table_of(const void* (*current)(), const void* defaults,
                                                   const service_hook (&hooks)[N]) {
    return service_hook_table{current, defaults, hooks, N};
}

// Adds a table (kept by pointer, so it must live as long as the program); false, logged, when the
// registry is full. A table registers itself in the initialiser of a constant beside it.
bool service_hooks_add(const service_hook_table* table);
// Registers the table an area keeps in the variable inUse, with its stand-ins and its hooks.
template <auto& inUse, int N>
bool service_hooks_listed(const std::remove_reference_t<decltype(inUse)>* standIns, const service_hook (&hooks)[N]) {
    static const service_hook_table table = service_hook_table_of([]() -> const void* { return &inUse; }, standIns, hooks);
    return service_hooks_add(&table);
}
// Registers a single slot whose stand-in is null.
template <auto& slot>
bool service_hook_slot_listed(const char* name) {
    using Slot = std::remove_reference_t<decltype(slot)>;
    static const Slot none{};
    static const service_hook hook[] = {service_hook_slot<Slot>(name)};
    return service_hooks_listed<slot>(&none, hook);
}

// The names of the hooks still at their defaults, in the order of their names (at most max of
// them written); returns how many there are.
int service_hooks_at_default(const char** names, int max);
// The start-up report: "hooks: at default: NAME" for each such hook, then "hooks: N at default of
// M". Returns N.
int service_hooks_report();
