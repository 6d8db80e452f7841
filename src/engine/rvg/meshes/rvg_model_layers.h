// Overlay layers of model sets: a packet whose triangles lie (at least half of them) on triangles
// of packets read before it in the same set is drawn over them, one layer above the highest it
// covers. The game thread assesses each set it loads; the executor asks a packet's layer at each
// model draw through a memo that takes no lock while nothing changed. Portable.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

struct Mesh;

// Positions welded together when each axis differs by at most 1e-5, found through cells 4e-5 wide.
struct RvgWeldCell {
    int64_t x, y, z;
};
RvgWeldCell rvg_weld_cell(const float p[3]);
uint64_t rvg_hash3(uint64_t a, uint64_t b, uint64_t c);
// The key of a triangle of three position numbers: 0 when one is 0 or two are the same, else the
// same whatever the corners' order, never 0.
uint64_t rvg_triangle_key(uint32_t a, uint32_t b, uint32_t c);

// The positions welded so far, chained per cell.
struct RvgWeldTable {
    struct Position {
        float x, y, z;
        uint32_t link;  // the cell's next older position, 0 ending the chain
    };
    std::vector<Position> positions;
    std::unordered_map<uint64_t, uint32_t> heads;  // cell key -> newest position in it
};
// The number (from 1) of a position within tolerance of p, 0 when none.
uint32_t rvg_weld_find(const RvgWeldTable& table, const float p[3]);
// rvg_weld_find, or p added.
uint32_t rvg_weld_vertex(RvgWeldTable& table, const float p[3]);

// Reads a packet's mesh (vertices and triangle-list indices); false when it cannot be read.
using RvgLayerReader = bool (*)(uint32_t packet, Mesh* mesh);

// Assesses the `count` packets of a model set (0 entries skipped, repeats read once) and stores
// their layers; writes a summary line when it found an overlay or took 20 ms or more.
void rvg_model_layers_update(const uint32_t* packets, int32_t count, RvgLayerReader read);
// The same, reading the packets from the game's memory.
void rvg_model_set(const uint32_t* packets, int32_t count);
// The packet's layer, 0 for none (executor thread).
uint32_t rvg_model_layer(uint32_t packet);
uint32_t rvg_model_layers_generation();
// The packet was loaded again: it has no layer until its set is assessed again.
void rvg_model_layer_drop(uint32_t packet);
