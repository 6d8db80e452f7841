// A recorded frame: command bytes back to back, with each command's offset and 64-bit hash.
// The game thread writes lists through the recording functions; the executor only reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

enum RvgKind : uint8_t {
    RVG_REGS = 0,
    RVG_AD = 1,
    RVG_TARGET = 2,
    RVG_PRIM = 3,
    RVG_GIF = 4,
    RVG_STRIP = 5,
    RVG_TRI16 = 6,
    RVG_MODEL = 7,
    RVG_UPLOAD = 8,
    RVG_TEX1_UPLOAD = 9,
    RVG_READBACK = 10,
    RVG_SUBCALL = 11,
    RVG_PFX_COLOUR = 12,
    RVG_PFX_SPLIT = 13,
    RVG_FLARE_QUERY = 14,
    RVG_HALF_BLEND = 15,
    RVG_DESIGN = 16,
    RVG_LINE_WIDTH = 17,
    RVG_POST_AA = 18,
    RVG_GPU_SECTION = 19,
    RVG_TEX_SOURCE = 20,
    RVG_KIND_COUNT = 21,
    RVG_RUN_REPLAYED = 255,  // a capture code only, never stored in a list
};

constexpr uint32_t RVG_HEADER_BYTES = 16;

struct CommandList {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets;
    std::vector<uint64_t> hashes;

    uint32_t count() const { return uint32_t(offsets.size()); }
    // Keeps the capacity, so a list at its working size records later frames without allocating.
    void clear();
    void swap(CommandList& other);
};

// One command as the executor reads it.
struct RvgCommand {
    uint8_t kind;
    const uint8_t* payload;
    uint32_t size;  // payload bytes, padding included
    uint64_t hash;
};

RvgCommand rvg_list_command(const CommandList& list, uint32_t index);
const char* rvg_kind_name(uint32_t kind);  // null for kinds that do not occur

// Appends one command and returns where its payload goes (zeroed, valid until the next append).
uint8_t* rvg_list_append(CommandList* list, uint8_t kind, uint32_t size);

// Appends one command whose payload is a T made in place (zeroed) in the list's bytes. Payloads
// start on 16-byte offsets of storage aligned for any scalar, so 8-byte fields are aligned.
template <class T>
T* rvg_list_append_as(CommandList* list, uint8_t kind) {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8, "a payload is plain data");
    return ::new (rvg_list_append(list, kind, uint32_t(sizeof(T)))) T();
}

uint64_t rvg_hash_mix(uint64_t x);
uint64_t rvg_hash_regs(uint32_t context_mask, uint32_t general_mask, const uint64_t* context, const uint64_t* general);
uint64_t rvg_hash_ad(uint32_t address, uint64_t value);  // 0 for registers that are not hashed
uint64_t rvg_hash_model(const uint8_t* part, const uint8_t* context, uint32_t field_flag);

// Game memory as commands name it: 32-bit references, resolved against the game's memory with
// a bounds check. Reference 0 is the null pointer. Until the game memory is set, a reference is
// the address itself (the shipped 32-bit build).
void rvg_game_memory_set(const void* base, uint64_t size);
uint32_t rvg_game_ref(const void* pointer);
const uint8_t* rvg_game_ptr(uint32_t ref, uint32_t bytes);

// Completion callbacks of readbacks, kept in a small table so that a command holds 32 bits.
using rvg_readback_fn = void (*)(uint32_t argument1, uint32_t argument2);
uint32_t rvg_callback_ref(rvg_readback_fn fn);
rvg_readback_fn rvg_callback_fn(uint32_t ref);
