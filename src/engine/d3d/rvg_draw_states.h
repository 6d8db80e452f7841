// The draw states a driver makes its programs for: what the context holds at a draw (the
// vertex, geometry and pixel programs, the input layout and topology, the blend, depth-stencil
// and rasterizer states, the samplers and the kinds of the textures and targets bound). A driver
// that compiles its programs at a draw (Mesa's software renderer under Wine does, for every new
// combination) stalls the first frame that draws each one; the renderer draws a race's states once
// off screen behind its loading screen, and keeps their list to check later frames against it.
// Portable: the context is read by rvg_draw_state_reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

// One draw state as words: objects by their identity (state objects and programs live as long as
// the program), textures and targets by their kind (rvg_view_kind).
struct RvgDrawStateKey {
    static constexpr int kWords = 64;
    uint64_t words[kWords] = {};

    bool operator==(const RvgDrawStateKey& other) const;
};

struct RvgDrawStateHash {
    size_t operator()(const RvgDrawStateKey& key) const;
};

// What a driver compiles for of a texture or target view: its format, view dimension and sample
// count, whether both sides are powers of two and whether it has more than one level (a software
// renderer's samplers take shortcuts for each); 0 for no view. Width and height 0 for a buffer.
uint64_t rvg_view_kind(uint32_t format, uint32_t dimension, uint32_t width, uint32_t height, uint32_t samples,
                       uint32_t levels);

// A kind's parts again, for the log's description of a state.
struct RvgViewKindParts {
    bool bound = false;
    uint32_t format = 0, dimension = 0, samples = 0;
    bool powers_of_two = false;
    bool levels = false;  // more than one
};
RvgViewKindParts rvg_view_kind_parts(uint64_t kind);

// A list of draw states, in the order first seen.
class RvgDrawStateList {
public:
    // True when the state was not in the list yet.
    bool add(const RvgDrawStateKey& key);
    bool contains(const RvgDrawStateKey& key) const { return set_.count(key) != 0; }
    size_t size() const { return order_.size(); }
    const RvgDrawStateKey& at(size_t i) const { return order_[i]; }
    void clear();

private:
    std::unordered_set<RvgDrawStateKey, RvgDrawStateHash> set_;
    std::vector<RvgDrawStateKey> order_;
};

// Frames' draw states checked against a list: how many they drew, and those not in the list with
// the frame (counted from the check's first, 1) and the part of it that first drew each (its GPU
// section, the recording's mark).
struct RvgDrawStateCheck {
    RvgDrawStateList drawn;
    std::vector<RvgDrawStateKey> missing;
    std::vector<uint32_t> missing_sections;
    std::vector<uint32_t> missing_frames;
    size_t against = 0;  // the states in the list when the check began
    uint32_t frame = 1;  // the checked frame the draws are of

    void note(const RvgDrawStateKey& key, const RvgDrawStateList& against, uint32_t section);
    void clear();
};
