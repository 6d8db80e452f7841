// The renderer's models: each console model packet drawn read once into a mesh (vertices,
// triangle-list indices, batches, a part table), kept by packet address and read again when what
// lies there changed; meshes idle for long are evicted past a budget. When the game loads a
// packet, a copy of it is decoded ahead on the decode-ahead worker, and the first draw takes
// that mesh instead of reading the packet itself. Portable; the Direct3D buffers of a mesh are
// made by the draw side (rvg_vu_draw_win.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/rvg/exec/rvg_vu_path.h"

// A model packet's mesh: the vertices of all its parts, triangle-list indices numbered within
// them, and the batches the packet reader gave, part after part, numbered in that order. Each
// batch keeps the reader's vertex range, its packet part and problem bits (a batch with bit 0x01,
// no tag, or 0x20, not triangles, is not drawn; one whose indices do not lie in its vertices keeps
// none), and the box, alphas and normals of its vertices.
constexpr uint32_t kRvgBatchNotDrawn = 0x21;
// The reader's flag of a mesh whose vertices carry their own colours.
constexpr uint32_t kRvgMeshColours = 0x10;
struct RvgMeshBatch {
    uint32_t first_vertex = 0, vertex_count = 0;
    uint32_t first_index = 0, index_count = 0;
    uint32_t prim = 0;  // the GIF tag's
    uint16_t part = 0;
    uint32_t flags = 0;
    // Of both positions, both colours' alphas and both normals of its vertex range; without
    // vertices (or a range past the mesh's) no box, alphas 0..255 and a normal length of 1e30.
    float box_min[3] = {}, box_max[3] = {};
    bool has_box = false;
    uint8_t alpha_min = 0, alpha_max = 255;
    float normal_length_sq = 1e30f;
};
struct RvgMeshPart {
    bool readable = false;
    float box_min[3] = {}, box_max[3] = {};  // of the part's own vertices
};
struct Mesh {
    uint32_t version = 0;  // a new number each time the mesh is read (process-wide)
    uint8_t mode = 0;
    uint32_t reader_flags = 0;  // what the parts' data held (0x10: vertex colours)
    std::vector<RvgVuVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<RvgMeshBatch> batches;
    std::vector<RvgMeshPart> parts;
    // The part-to-batch table: part p's batches are those from part_batches[p] up to
    // part_batches[p + 1]; empty when the batches are not in part order (a part's draw then
    // takes every batch of its part).
    std::vector<uint32_t> part_batches;
    // Each vertex's batch number; empty when a vertex serves two batches (or there are more than
    // 65536 batches), and the batches cannot be told apart by their vertices.
    std::vector<uint16_t> batch_numbers;
};

// The batches' boxes, alphas and normal lengths from their vertex ranges.
void rvg_mesh_batch_bounds(Mesh& mesh);
// The part-to-batch table of a packet of `parts` parts (n + 1 entries), or none.
void rvg_mesh_part_batches(Mesh& mesh, uint32_t parts);
// The range of batches part `part` draws from, or the whole list when the mesh has no table.
void rvg_mesh_part_range(const Mesh& mesh, int32_t part, uint32_t* first, uint32_t* end);

// The doubled form of a mesh, for draws that blend by the destination alpha in two passes: its
// vertices twice over and, for each batch in order, its indices and then the same plus the vertex
// count, so the two passes are one draw whose second half reads the second copy. Only for a mesh
// whose batches cover its index list in order; false otherwise (the plain form is drawn).
bool rvg_mesh_doubles(const Mesh& mesh);
void rvg_mesh_doubled_indices(const Mesh& mesh, std::vector<uint32_t>& out);

// Content hashes: of a byte range (four 64-bit lanes over 32-byte blocks, then words, then
// bytes; the seed back for no bytes), of a packet's part table (16 + 8 bytes a part: its own
// address, header bytes and each part's address, length and value) and of its parts' data.
uint64_t rvg_hash64(const void* data, size_t length, uint64_t seed);
uint64_t rvg_model_header_hash(const uint8_t* packet, uint16_t parts);
constexpr uint64_t kRvgModelDataSeed = 0x2545F4914F6CDD1Dull;

// The mesh of the model packet at game reference `model`, read once and kept while its parts'
// data stays where it was; once the game notes a model set loaded or changed
// (rvg_model_set_changed and its kin), a kept mesh is read again when its data differs. Null when
// the packet or its part `part` cannot be read (logged once per part and reason, for the first 8
// parts of a packet and the first 64 packets); a part that cannot be read keeps no batches. The
// mesh counts as drawn at the executing frame's start; `_at` gives that time (seconds) itself.
const Mesh* rvg_model_changed(uint32_t model, int32_t part);
const Mesh* rvg_model_changed_at(uint32_t model, int32_t part, double now);
// Forgets every kept mesh, every mesh decoded ahead and the refusals logged.
void rvg_meshes_clear();
// The bytes of the kept meshes (72 a vertex, 4 an index).
uint32_t rvg_meshes_bytes();
uint32_t rvg_meshes_count();
// A frame's close: every 64th frame, meshes decoded ahead and left waiting for more than 600 s
// are dropped, kept meshes not drawn for more than 600 s are dropped, and while the meshes take
// more than 128 MiB the ones not drawn for more than 5 s go, the longest idle first (ties by
// address). `now` is the frame's start in seconds; rvg_models_frame takes the executor's.
constexpr uint32_t kRvgMeshBudget = 0x8000000;
void rvg_meshes_frame(double now, uint32_t budget = kRvgMeshBudget);
// The meshes decoded ahead that waited for their draw more than 600 s are dropped (`now` as in
// rvg_meshes_frame, which calls it).
void rvg_mesh_results_expire(double now);

// The game loaded (relocated) a packet at `packet`: what was kept for it is read again at its
// next draw, and while the decode-ahead worker runs a copy is decoded ahead.
void rvg_model_packet_loaded(const void* packet);
// The game wrote the packet at game reference `model` again: what was kept for it is read again
// at its next draw (any thread).
void rvg_model_packet_touched(uint32_t model);
// Reads every part of the packet at `model` into `mesh` as a draw would, writing no log line; false
// when its part table, or the data of a part that has data, does not lie in the game memory or
// cannot be read.
bool rvg_mesh_read_quietly(uint32_t model, Mesh* mesh);
// Meshes decoded ahead waiting for their first draw.
uint32_t rvg_meshes_ahead_ready();
