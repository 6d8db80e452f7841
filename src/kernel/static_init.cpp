// Registry of the console units' initialisers and their run in the console's order.
#include "kernel/static_init.h"

#include <algorithm>
#include <vector>

#include "base/log/log.h"

namespace {

// Collects initialiser records in a linked list while static objects are constructed, and later
// runs them in a fixed order. The head is a constant null, so it is ready before the first
// constructor registers. static_init_run copies the list to a vector, sorts it by each address's
// position in ORDER, highest first, and calls the initialisers. The list is not emptied, so a
// second run would call them all again.
static_init_record* g_head = nullptr;

// The console's list of initialiser addresses; a unit runs in the reverse of its position.
// Entries of console units that register nothing here are filled with addresses that match
// no unit.
constexpr uint32_t ORDER[110] = {
    0xFFF00000, 0xFFF00001, 0xFFF00002, 0x1031D8, 0x104EF0, 0x10F808,
    0x10FD18, 0x10FE58, 0x111098, 0x123270, 0x126C30, 0xFFF0000B,
    0x11B6B8, 0x11C628, 0x1174B0, 0x1191B0, 0x1372A8, 0x138790,
    0x138EE0, 0x139CA0, 0x13A6E0, 0x13B088, 0x13F648, 0x140028,
    0x140C20, 0x141F10, 0x1423A8, 0x1426A8, 0x14C548, 0x14E880,
    0xFFF0001E, 0x161930, 0x166B30, 0x167118, 0x169428, 0xFFF00023,
    0xFFF00024, 0xFFF00025, 0x1734C8, 0xFFF00027, 0xFFF00028, 0xFFF00029,
    0x127BB0, 0x1286B8, 0x1377D8, 0x12C8A8, 0x12D8C0, 0xFFF0002F,
    0xFFF00030, 0xFFF00031, 0xFFF00032, 0x1816E8, 0x182028, 0x182728,
    0x182D78, 0x1831C8, 0x184718, 0x186728, 0x187E28, 0x188400,
    0x1898D0, 0x189FB0, 0xFFF0003E, 0x18D0F0, 0xFFF00040, 0x18F2D8,
    0xFFF00042, 0xFFF00043, 0xFFF00044, 0xFFF00045, 0xFFF00046, 0xFFF00047,
    0xFFF00048, 0xFFF00049, 0xFFF0004A, 0xFFF0004B, 0xFFF0004C, 0xFFF0004D,
    0xFFF0004E, 0xFFF0004F, 0xFFF00050, 0xFFF00051, 0xFFF00052, 0xFFF00053,
    0xFFF00054, 0xFFF00055, 0xFFF00056, 0xFFF00057, 0xFFF00058, 0xFFF00059,
    0xFFF0005A, 0xFFF0005B, 0xFFF0005C, 0xFFF0005D, 0xFFF0005E, 0xFFF0005F,
    0xFFF00060, 0xFFF00061, 0xFFF00062, 0xFFF00063, 0xFFF00064, 0xFFF00065,
    0xFFF00066, 0xFFF00067, 0xFFF00068, 0xFFF00069, 0xFFF0006A, 0xFFF0006B,
    0xFFF0006C, 0xFFF0006D,
};

}  // namespace

static_init_record* static_init_register(static_init_record* record, void (*initialiser)(), uint32_t console_address,
                                         const char* name) {
    record->initialiser = initialiser;
    record->console_address = console_address;
    record->name = name;
    // The record itself is the list node, so nothing is allocated, and it must stay alive until
    // static_init_run has finished.
    record->next = g_head;
    g_head = record;
    return record;
}

int static_init_order_index(uint32_t console_address) {
    for (int i = 0; i < 110; ++i) {
        if (ORDER[i] == console_address) return i;
    }
    return -1;
}

void static_init_run() {
    std::vector<static_init_record*> records;
    for (static_init_record* r = g_head; r; r = r->next) records.push_back(r);
    // Unlisted units (-1) sort after every listed one.
    auto rank = [](const static_init_record* r) {
        int index = static_init_order_index(r->console_address);
        return index < 0 ? -1000 : index;
    };
    // Of 0x1031D8 at index 3 and 0x104EF0 at index 4, the second runs first. Records of equal
    // rank, such as two unlisted ones, have no fixed order between them, because std::sort is not
    // stable.
    std::sort(records.begin(), records.end(),
              [&](const static_init_record* a, const static_init_record* b) { return rank(a) > rank(b); });
    for (static_init_record* r : records) {
        // An unlisted unit is reported but still runs.
        if (static_init_order_index(r->console_address) < 0)
            log_printf("static init %s (0x%08X) is not in the PS2 list", r->name, r->console_address);
        r->initialiser();
    }
    log_printf("static init: %d initialisers run", int(records.size()));
}
