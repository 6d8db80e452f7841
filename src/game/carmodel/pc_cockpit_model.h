// The cockpit view's findings in a car's model: the game's car models carry no cockpit camera, so
// the model's geometry is searched for the driver's head (two for a car with two seats side by
// side), from which the cockpit eyes are placed, and for the glass in front of the eye
// (windscreens and windows), which the cockpit view hides. One record per model block for the
// run; metres in the model's frame (x across the car, y up, z along it).
#pragma once

#include <cstdint>
#include <vector>

#include "game/gl/gl_model.h"

struct CockpitHead {
    float centre[3], min[3], max[3];
    float eye[3];     // the box's centre below its top: 0.10, or 0.13 for a head in a seats' batch
    uint8_t inBatch;  // found among the seats' vertices rather than as a mesh of its own
    int32_t vertexCount;
};

struct CockpitGlass {
    RvgHideEntry shell;
    uint16_t value;
    float min[3], max[3];
};

struct CockpitRecord {
    float driverEye[3];
    int32_t headCount;
    CockpitHead heads[2];
    int32_t glassCount;
    CockpitGlass glass[16];
    float calibration[2][4];  // cockpit 1 and 2: side, height, forward (m), tilt (degrees)
    uint8_t calibrationRead[2];
    uint8_t menuModelRead;
    uint8_t menuModel;
    uint32_t analysis;  // counts the analyses of the block: a calibration begun before one is dropped
};

// One drawing batch of a model part, as the searches see it.
struct CockpitMesh {
    RvgHideEntry shell{};
    uint16_t value = 0;
    float min[3] = {}, max[3] = {};
    int32_t seatCount[2] = {};
    float seatMin[2][3] = {}, seatMax[2][3] = {};
    std::vector<float> positions;       // x, y, z a vertex
    std::vector<uint32_t> triangles;    // three vertex numbers a triangle
    bool glass = false;
    int vertexCount() const { return int(positions.size() / 3); }
};

// The seat points beside the eye (or the default eye without a mount table) and their radius.
void cockpit_seat_points(const float* eye, float seats[2][3], float* radius);
// A mesh with its box and the vertices near each seat counted and boxed.
void cockpit_mesh_finish(CockpitMesh& mesh, const float seats[2][3], float radius);
// The meshes of every part of a relocated model set.
void cockpit_collect_meshes(const void* modelSet, const float seats[2][3], float radius, std::vector<CockpitMesh>& out);

// The searches, over the meshes; eye null when the model has no mount table.
int cockpit_find_head(const std::vector<CockpitMesh>& meshes, int side, const float* eye, float radius);
void cockpit_find_glass(const std::vector<CockpitMesh>& meshes, const float* eye, CockpitRecord& record);
void cockpit_analyse(const std::vector<CockpitMesh>& meshes, const float* eye, CockpitRecord& record);

// Analyses a relocated model set as the model block's (key) cockpit: `mount` the first point of
// the model's mount table, null when it has no table of more than one entry. Logs its findings.
CockpitRecord* cockpit_analyse_set(const void* block, const void* modelSet, const float* mount);
// A race car model's relocated file, attached.
void cockpit_model_analyse(const uint8_t* block, uint32_t size);
// A cockpit menu model: only its glass is used.
void cockpit_menu_model_prepare(const uint8_t* block, uint32_t size);
// The block's record, or null (logged once per block in a row).
CockpitRecord* cockpit_record(const void* block);
// Forgets every record (tests).
void cockpit_records_forget();
