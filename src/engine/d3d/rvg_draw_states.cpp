/*
 * Keeps distinct draw states in first-seen order and finds the ones a check draws that a list
 * lacks. Keys are compared and hashed whole, and views enter them as kinds, packed and unpacked by
 * a pair of functions that must agree on the bits.
 */
#include "engine/d3d/rvg_draw_states.h"

#include <cstring>

bool RvgDrawStateKey::operator==(const RvgDrawStateKey& other) const {
    return std::memcmp(words, other.words, sizeof words) == 0;
}

size_t RvgDrawStateHash::operator()(const RvgDrawStateKey& key) const {
    // FNV-1a over the words' bytes.
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint64_t w : key.words) {
        for (int b = 0; b < 8; ++b) h = (h ^ ((w >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    }
    // Folds the high half in, so that a 32-bit size_t still depends on it.
    return size_t(h ^ (h >> 32));
}

namespace {
bool power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }
}  // namespace

uint64_t rvg_view_kind(uint32_t format, uint32_t dimension, uint32_t width, uint32_t height, uint32_t samples,
                       uint32_t levels) {
    // A size of 0 is no power of two, so buffers get 0 here.
    const uint64_t pot = power_of_two(width) && power_of_two(height) ? 1 : 0;
    const uint64_t several = levels > 1 ? 1 : 0;
    // Bit 63 marks a view as bound, so that format 0 (typeless) still differs from none.
    return 1ull << 63 | uint64_t(format & 0xFFFF) | uint64_t(dimension & 0xFF) << 16 |
           uint64_t(samples & 0xFF) << 24 | pot << 32 | several << 33;
}

RvgViewKindParts rvg_view_kind_parts(uint64_t kind) {
    RvgViewKindParts p;
    p.bound = (kind >> 63) != 0;
    p.format = uint32_t(kind & 0xFFFF);
    p.dimension = uint32_t(kind >> 16 & 0xFF);
    p.samples = uint32_t(kind >> 24 & 0xFF);
    p.powers_of_two = (kind >> 32 & 1) != 0;
    p.levels = (kind >> 33 & 1) != 0;
    return p;
}

bool RvgDrawStateList::add(const RvgDrawStateKey& key) {
    if (!set_.insert(key).second) return false;
    order_.push_back(key);
    return true;
}

void RvgDrawStateList::clear() {
    set_.clear();
    order_.clear();
}

void RvgDrawStateCheck::note(const RvgDrawStateKey& key, const RvgDrawStateList& against, uint32_t section) {
    // The order matters: drawn takes every state, listed or not, and a repeated one stops here.
    // Each missing state is thus recorded once, with its first section and frame, and the three
    // vectors stay in step.
    if (!drawn.add(key) || against.contains(key)) return;
    missing.push_back(key);
    missing_sections.push_back(section);
    missing_frames.push_back(frame);
}

void RvgDrawStateCheck::clear() {
    drawn.clear();
    missing.clear();
    missing_sections.clear();
    missing_frames.clear();
    against = 0;
    frame = 1;
}
