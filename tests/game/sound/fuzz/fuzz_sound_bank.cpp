// Fuzz target: a sound bank's header from a disc image or a mod. The first byte says which kind
// the loader takes it as (an engine's ENGN bank or an INST bank of tones and instruments); the
// rest is the header. Relocation refuses it and leaves it unchanged, or rebases it so that every
// table the sound code then reads (the engine's sample tables, the tones, each instrument's tone
// list) lies inside the header.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/sound/sound_banks.h"

namespace {

uint32_t word(const std::vector<uint8_t>& h, uint64_t at) {
    if (at + 4 > h.size()) std::abort();
    uint32_t v;
    std::memcpy(&v, h.data() + at, 4);
    return v;
}

void inside(const std::vector<uint8_t>& h, uint64_t at, uint64_t bytes) {
    if (at + bytes > h.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool engn = data[0] & 1;
    std::vector<uint8_t> h(data + 1, data + size);
    const std::vector<uint8_t> before(h);
    const uint32_t address = 0x5000;
    if (!kzqx_sound::relocateBankHeader(h.data(), int32_t(h.size()), engn, address)) {
        if (h != before) std::abort();
        return 0;
    }
    if (word(h, 4) != 0 || word(h, 12) != address) std::abort();
    if (engn) {
        for (uint32_t field : {24u, 32u}) {
            const uint32_t count = word(h, field), table = word(h, field + 4);
            if (count && table) inside(h, table, uint64_t(count) * 16);
        }
    } else {
        const uint32_t tones = word(h, 24), instruments = word(h, 32);
        if (tones) inside(h, word(h, 28), uint64_t(tones) * 24);
        if (instruments) {
            const uint32_t table = word(h, 36);
            inside(h, table, uint64_t(instruments) * 4);
            for (uint32_t i = 0; i < instruments; ++i) {
                const uint32_t at = word(h, table + 4 * uint64_t(i));
                inside(h, at, 4);
                inside(h, at, 4 + uint64_t(h[at]));
            }
        }
    }
    return 0;
}
