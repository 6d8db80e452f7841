/*
 * Finds the heads of the people modelled in a car, and the glass around them, so that a cockpit
 * camera can be placed and the glass hidden. The model set is unpacked into one mesh per batch,
 * each with its box and its vertices near two assumed seats; cockpit_analyse then looks for a
 * head-sized mesh, falls back to the seat vertices, and tries to find a second head. The result
 * goes into a record kept under the car file's block address, which cockpit_record looks up later.
 * A file must be relocated before it is analysed, and cockpit_records_forget ends the life of all
 * records.
 */
#include "game/carmodel/pc_cockpit_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/stdlib/game_printf.h"
#include "engine/gs/model_packet_reader.h"
#include "game/carmodel/car_model_file.h"
#include "game/gl/model_set.h"
#include "game/gl/model_set_internal.h"

namespace {

// The search point when the file gives no mount. It is separate from the record's own fallback
// Driver eye, which is 0.8 high.
constexpr float kDefaultEye[3] = {0.0f, 0.9f, 0.15f};

// Map entries do not move when others are added, so a CockpitRecord pointer stays valid until the
// records are forgotten. Analysing the same block again refills the same entry.
std::map<const void*, CockpitRecord>& records() {
    static std::map<const void*, CockpitRecord> map;
    return map;
}
// The block last reported as missing, so that repeated lookups of it log one line.
const void* g_lastMissing = nullptr;

const uint8_t* resolvePart(void*, uint32_t ref, uint32_t bytes) { return modelset_detail::resolve(ref, bytes); }

struct Box {
    float min[3], max[3];
    float size(int k) const { return max[k] - min[k]; }
    float centre(int k) const { return (min[k] + max[k]) * 0.5f; }
};

Box boxOf(const float* min, const float* max) {
    Box b;
    std::memcpy(b.min, min, sizeof b.min);
    std::memcpy(b.max, max, sizeof b.max);
    return b;
}

void boxAdd(float* min, float* max, const float* p, bool first) {
    for (int k = 0; k < 3; ++k) {
        // The first point overwrites whatever the box held, so callers need no starting extremes.
        min[k] = first ? p[k] : std::min(min[k], p[k]);
        max[k] = first ? p[k] : std::max(max[k], p[k]);
    }
}

bool headSized(const Box& b) {
    // Metres: 0.25 x 0.30 x 0.25 passes, while a mesh 0.7 wide, such as one with the seats in it,
    // does not.
    const float w = b.size(0), h = b.size(1), l = b.size(2);
    return w >= 0.18f && w <= 0.6f && h >= 0.18f && h <= 0.45f && l >= 0.18f && l <= 0.4f;
}

// Whether a triangle faces away from the eye: its normal (by the corners' order) points against
// the line from the eye to its centre.
bool facesBack(const float* a, const float* b, const float* c, const float* eye) {
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product of two edges. With the eye at the origin, the corners (0,0,1), (1,0,1),
    // (0,1,1) give the normal (0,0,1) and a positive dot, so false; swapping two corners turns
    // both signs round. A triangle seen edge-on or without area gives 0 and counts as front.
    const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float dot = 0;
    for (int k = 0; k < 3; ++k) dot += n[k] * ((a[k] + b[k] + c[k]) / 3.0f - eye[k]);
    return dot < 0;
}

// Adds to the counts it is given, so the caller starts them at 0 and can sum over several meshes.
void countFacing(const CockpitMesh& m, const float* eye, int* front, int* back) {
    const float* p = m.positions.data();
    for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
        if (facesBack(p + 3 * m.triangles[t], p + 3 * m.triangles[t + 1], p + 3 * m.triangles[t + 2], eye))
            ++*back;
        else
            ++*front;
    }
}

// Adds to the head's box the flat pieces lying on its top (a helmet's crown, hair) that the
// modeller kept in meshes of their own.
void cockpit_grow_head(const std::vector<CockpitMesh>& meshes, Box& box) {
    // Pieces are compared with the box as it was at the start, so one added piece cannot draw in
    // another above it and the order of the meshes does not matter.
    const Box start = box;
    for (const CockpitMesh& m : meshes) {
        const Box b = boxOf(m.min, m.max);
        // The last test also skips the head's own mesh, whose top is not above itself.
        if (m.positions.empty() || b.size(1) > 0.15f || b.max[1] <= start.max[1]) continue;
        // With the head's top at 1.20 m, a piece must begin between 1.10 and 1.23 m.
        if (b.min[1] < start.max[1] - 0.1f || b.min[1] > start.max[1] + 0.03f) continue;
        if (b.size(0) > 1.3f * start.size(0) || b.size(2) > 1.3f * start.size(2)) continue;
        bool overlaps = true;
        for (int k : {0, 2}) {
            // The shared length must be at least half of the shorter side: a head from 0.3 to 0.5
            // and a piece from 0.35 to 0.55 share 0.15 of 0.2, which is 0.75. A side without
            // length is refused before the division.
            const float o = std::min(b.max[k], start.max[k]) - std::max(b.min[k], start.min[k]);
            const float shorter = std::min(b.size(k), start.size(k));
            if (shorter <= 0 || o / shorter < 0.5f) overlaps = false;
        }
        if (!overlaps) continue;
        for (int k = 0; k < 3; ++k) {
            box.min[k] = std::min(box.min[k], b.min[k]);
            box.max[k] = std::max(box.max[k], b.max[k]);
        }
    }
}

CockpitHead headOf(const Box& box, bool inBatch, int count) {
    CockpitHead h{};
    for (int k = 0; k < 3; ++k) {
        h.min[k] = box.min[k];
        h.max[k] = box.max[k];
        h.centre[k] = box.centre(k);
    }
    h.eye[0] = h.centre[0];
    // The eye sits below the top of the box: a top of 1.20 m gives 1.10, or 1.07 when the head was
    // cut out of a larger mesh.
    h.eye[1] = box.max[1] - (inBatch ? 0.13f : 0.10f);
    h.eye[2] = h.centre[2];
    h.inBatch = inBatch ? 1 : 0;
    h.vertexCount = count;
    return h;
}

CockpitHead meshHead(const std::vector<CockpitMesh>& meshes, int n) {
    Box box = boxOf(meshes[size_t(n)].min, meshes[size_t(n)].max);
    // Grown pieces raise the top, and the eye with it, but the vertex count stays that of the
    // head's mesh.
    cockpit_grow_head(meshes, box);
    return headOf(box, false, meshes[size_t(n)].vertexCount());
}

// The head among the seats' vertices: the mesh with the most vertices near that seat.
int cockpit_find_seat_head(const std::vector<CockpitMesh>& meshes, int seat) {
    int best = -1;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const CockpitMesh& m = meshes[i];
        // Fewer than six vertices near the seat are too few to judge; the size test that follows
        // uses the box of the near vertices, not of the whole mesh.
        if (m.seatCount[seat] <= 5) continue;
        const Box b = boxOf(m.seatMin[seat], m.seatMax[seat]);
        if (b.size(0) < 0.12f || b.size(0) > 0.5f || b.size(1) < 0.12f || b.size(1) > 0.5f || b.size(2) < 0.08f ||
            b.size(2) > 0.5f)
            continue;
        if (best < 0 || m.seatCount[seat] > meshes[size_t(best)].seatCount[seat]) best = int(i);
    }
    return best;
}

bool alike(const CockpitMesh& candidate, const CockpitMesh& first) {
    // A candidate below 16 vertices needs at least half as many as the first: 12 against 24
    // passes, 12 against 30 does not. The boxes may then differ by a factor of 1.5 on each axis.
    if (candidate.vertexCount() < 16 && 2 * candidate.vertexCount() < first.vertexCount()) return false;
    for (int k = 0; k < 3; ++k) {
        const float a = candidate.max[k] - candidate.min[k], b = first.max[k] - first.min[k];
        if (a > 1.5f * b || b > 1.5f * a) return false;
    }
    return true;
}

// The second seat's head where the first one's box, mirrored across the car's middle, finds
// enough of a head's vertices.
bool cockpit_mirror_head(const std::vector<CockpitMesh>& meshes, const CockpitHead& first, float radius, CockpitHead* out) {
    // Negating x swaps its ends: a first head from -0.45 to -0.25 is looked for from 0.22 to 0.48,
    // with 3 cm of margin on each side.
    float rmin[3] = {-first.max[0] - 0.03f, first.min[1] - 0.03f, first.min[2] - 0.03f};
    float rmax[3] = {-first.min[0] + 0.03f, first.max[1] + 0.03f, first.max[2] + 0.03f};
    auto inside = [&](const float* p) {
        for (int k = 0; k < 3; ++k)
            if (p[k] < rmin[k] || p[k] > rmax[k]) return false;
        return true;
    };
    Box found{};
    int count = 0;
    std::vector<size_t> listed;
    for (size_t i = 0; i < meshes.size(); ++i) {
        bool any = false;
        for (size_t v = 0; v + 2 < meshes[i].positions.size(); v += 3) {
            const float* p = &meshes[i].positions[v];
            if (!inside(p)) continue;
            // This first box gathers vertices from all the meshes; its centre is what the second
            // pass measures distances from.
            boxAdd(found.min, found.max, p, count == 0);
            ++count;
            any = true;
        }
        if (any) listed.push_back(i);
    }
    if (count < 6) return false;
    const float w = found.size(0), h = found.size(1), l = found.size(2);
    if (w < 0.15f || h < 0.2f || l < 0.08f || w > 0.45f || h > 0.45f || l > 0.45f) return false;
    const float c[3] = {found.centre(0), found.centre(1), found.centre(2)};
    // Starts at 5 so that a single mesh needs six vertices near the centre to be taken.
    int bestCount = 5;
    Box best{};
    const CockpitMesh* bestMesh = nullptr;
    for (size_t i : listed) {
        Box near{};
        int n = 0;
        for (size_t v = 0; v + 2 < meshes[i].positions.size(); v += 3) {
            const float* p = &meshes[i].positions[v];
            const float d2 = (p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]);
            if (d2 > radius * radius) continue;
            boxAdd(near.min, near.max, p, n == 0);
            ++n;
        }
        if (n <= bestCount || near.size(0) > 0.5f || near.size(1) > 0.5f || near.size(2) > 0.5f) continue;
        bestCount = n;
        best = near;
        bestMesh = &meshes[i];
    }
    bool inBatch = false;
    if (bestMesh) {
        for (int k = 0; k < 3; ++k) found.min[k] = std::min(found.min[k], best.min[k]);
        // The top is not grown, so the eye's height still comes from the vertices inside the
        // mirrored box.
        for (int k : {0, 2}) found.max[k] = std::max(found.max[k], best.max[k]);
        count = bestCount;
        const Box own = boxOf(bestMesh->min, bestMesh->max);
        // A mesh larger than a head in any direction holds other things as well, which lowers the
        // eye.
        inBatch = own.size(0) > 0.6f || own.size(1) > 0.45f || own.size(2) > 0.4f;
    }
    *out = headOf(found, inBatch, count);
    return true;
}

void resetRecord(CockpitRecord& r, const float* mount) {
    // The count outlives the reset and goes up by one, so a changed value shows that the record
    // was filled anew.
    const uint32_t analysis = r.analysis + 1;
    r = CockpitRecord{};
    r.analysis = analysis;
    if (mount) {
        // The mount point is the eye's position with its signs turned: (0.35, -0.9, -0.1) gives an
        // eye at (-0.35, 0.9, 0.1).
        for (int k = 0; k < 3; ++k) r.driverEye[k] = -mount[k];
    } else {
        r.driverEye[1] = 0.8f;
    }
}

// The first point of a relocated file's mount table, when the table has more than one entry.
bool firstMount(const uint8_t* block, uint32_t size, float* out) {
    uint32_t count = 0;
    const uint8_t* mounts = CarModelFile(block, size).mounts(count);
    // A table with a single entry is treated as none, which sends the search to the default eye.
    if (!mounts || count <= 1) return false;
    for (int k = 0; k < 3; ++k) std::memcpy(&out[k], mounts + 4 * k, 4);
    return true;
}

const void* modelSetOf(const uint8_t* block, uint32_t size) {
    const CarModelParts parts = CarModelFile(block, size).parts();
    return parts.modelSet ? block + parts.modelSet : nullptr;
}

}  // namespace

// Places a seat point on each side of the car at the eye's height, 0.1 further along z; the eye's
// own x is not used. A null eye takes the default and a wider radius, since the guess is rougher.
void cockpit_seat_points(const float* eye, float seats[2][3], float* radius) {
    const float* e = eye ? eye : kDefaultEye;
    for (int s = 0; s < 2; ++s) {
        seats[s][0] = s == 0 ? -0.33f : 0.33f;
        seats[s][1] = e[1];
        seats[s][2] = e[2] + 0.1f;
    }
    *radius = eye ? 0.25f : 0.375f;
}

void cockpit_mesh_finish(CockpitMesh& m, const float seats[2][3], float radius) {
    // The positions must be filled before this runs. The seats are 0.66 apart, so with the radius
    // 0.375 a vertex between them can count for both; with 0.25 it cannot.
    m.seatCount[0] = m.seatCount[1] = 0;
    for (size_t v = 0; v + 2 < m.positions.size(); v += 3) {
        const float* p = &m.positions[v];
        boxAdd(m.min, m.max, p, v == 0);
        for (int s = 0; s < 2; ++s) {
            float d2 = 0;
            for (int k = 0; k < 3; ++k) d2 += (p[k] - seats[s][k]) * (p[k] - seats[s][k]);
            if (d2 > radius * radius) continue;
            boxAdd(m.seatMin[s], m.seatMax[s], p, m.seatCount[s] == 0);
            ++m.seatCount[s];
        }
    }
}

void cockpit_collect_meshes(const void* modelSet, const float seats[2][3], float radius, std::vector<CockpitMesh>& out) {
    using namespace modelset_detail;
    out.clear();
    const auto* set = static_cast<const uint8_t*>(modelSet);
    if (!set) return;
    const uint32_t packets = get16(set, ModelSet::kPackets);
    const uint32_t table = get32(set, ModelSet::kPacketTable);
    // The whole table is resolved at once, four bytes for each packet, so the loop can read any
    // entry without a further test.
    const uint8_t* refs = table ? resolve(table, 4ull * packets) : nullptr;
    if (!refs) return;
    ModelPart part;
    for (uint32_t n = 0; n < packets; ++n) {
        const uint32_t ref = get32(refs, 4 * n);
        uint32_t bytes = 0;
        const uint8_t* head = resolvePacket(ref, &bytes);
        if (!head) continue;
        ModelReadStart state;
        state.mask = 0xC0C0C0C0u;
        // One part is reused for all the packets, so it is cleared before each walk.
        model_part_clear(part);
        // A part that cannot be read whole still gives the batches read before it.
        model_packets_walk(head, bytes, resolvePart, nullptr, state, part);
        for (const ModelPartBatch& b : part.batches) {
            // The sum is made in 64 bits so that a large first vertex cannot wrap round and pass
            // the test.
            if (b.vertexCount == 0 || uint64_t(b.firstVertex) + b.vertexCount > part.vertices.size()) continue;
            CockpitMesh m;
            // Names the batch by its packet and part, the key that find_glass copies into the
            // record.
            m.shell = RvgHideEntry{reinterpret_cast<const RvgModelHeader*>(head), int32_t(b.part)};
            m.value = b.partHigh;
            m.glass = (part.flags & 0x40) != 0;
            m.positions.resize(size_t(b.vertexCount) * 3);
            for (uint32_t k = 0; k < b.vertexCount; ++k)
                std::memcpy(&m.positions[3 * size_t(k)], part.vertices[b.firstVertex + k].position, 12);
            // Cut to the indices really read, as a packet that failed midway may have fewer; a
            // triangle without all three corners is dropped.
            const uint64_t end = std::min<uint64_t>(uint64_t(b.firstIndex) + b.indexCount, part.indices.size());
            for (uint64_t i = b.firstIndex; i + 2 < end; i += 3)
                for (int j = 0; j < 3; ++j) {
                    // Makes the index local to the batch. With first vertex 100 and 50 vertices,
                    // 120 becomes 20, while 99 wraps to a huge value, fails the range test like
                    // 150 would, and becomes 0.
                    const uint32_t v = part.indices[size_t(i) + size_t(j)] - b.firstVertex;
                    m.triangles.push_back(v < b.vertexCount ? v : 0);
                }
            cockpit_mesh_finish(m, seats, radius);
            out.push_back(std::move(m));
        }
    }
}

// Side 0 accepts a head anywhere up to 0.6 m from the middle; a positive or negative side wants
// its centre at least 0.15 m out on that side. The eye must not be null here, and only its height
// and z are compared.
int cockpit_find_head(const std::vector<CockpitMesh>& meshes, int side, const float* eye, float radius) {
    int best = -1, bestScore = -1;
    float bestTop = 0, bestDistance = 0;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const CockpitMesh& m = meshes[i];
        if (m.positions.empty()) continue;
        const Box b = boxOf(m.min, m.max);
        if (!headSized(b)) continue;
        const float x = b.centre(0), dy = b.centre(1) - eye[1], dz = b.centre(2) - eye[2];
        if (std::fabs(x) > 0.6f) continue;
        if (side > 0 && (x < 0 || x < 0.15f)) continue;
        if (side < 0 && (x >= 0 || x > -0.15f)) continue;
        if (std::fabs(dy) > radius || std::fabs(dz) > radius) continue;
        // Two points for 16 vertices or more and one for a depth of at least 0.72 of the height,
        // so a detailed mesh beats a coarse one whatever its shape.
        const int score = (m.vertexCount() >= 16 ? 2 : 0) + (b.size(2) >= 0.72f * b.size(1) ? 1 : 0);
        const float top = b.max[1], distance = dy * dy + dz * dz;
        bool better = best < 0 || score > bestScore;
        // Equal scores go to the higher top; tops within 2 mm of each other go to the mesh nearer
        // the eye.
        if (!better && score == bestScore) {
            if (top > bestTop + 0.002f)
                better = true;
            else if (std::fabs(top - bestTop) <= 0.002f && distance < bestDistance)
                better = true;
        }
        if (!better) continue;
        best = int(i);
        bestScore = score;
        bestTop = top;
        bestDistance = distance;
    }
    return best;
}

void cockpit_find_glass(const std::vector<CockpitMesh>& meshes, const float* eye, CockpitRecord& record) {
    int front = 0, back = 0;
    for (const CockpitMesh& m : meshes)
        if (!m.glass) countFacing(m, eye, &front, &back);
    // Starts from 0 so that a second call, made for another eye, replaces the first list.
    record.glassCount = 0;
    for (const CockpitMesh& m : meshes) {
        if (!m.glass || m.triangles.size() < 3 || record.glassCount >= 16) continue;
        // The eye must lie at least 2 cm inside the shell's box on every axis.
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            if (eye[k] < m.min[k] + 0.02f || eye[k] > m.max[k] - 0.02f) inside = false;
        if (!inside || m.min[1] < 0.4f || m.max[2] - m.min[2] > 3.5f) continue;
        int f = 0, b = 0;
        countFacing(m, eye, &f, &b);
        // Glass faces the other way from most of the opaque body around the eye.
        const int against = front < back ? f : b;
        // At least 70 % must face against the body. If the opaque meshes count 40 front and 60
        // back, the glass needs front triangles: 8 of 10 pass, 6 of 10 do not.
        if (10 * against < 7 * (f + b)) continue;
        CockpitGlass& g = record.glass[record.glassCount++];
        g.shell = m.shell;
        g.value = m.value;
        std::memcpy(g.min, m.min, sizeof g.min);
        std::memcpy(g.max, m.max, sizeof g.max);
    }
}

void cockpit_analyse(const std::vector<CockpitMesh>& meshes, const float* eye, CockpitRecord& record) {
    record.headCount = 0;
    record.glassCount = 0;
    float seats[2][3], radius;
    cockpit_seat_points(eye, seats, &radius);
    const float* e = eye ? eye : kDefaultEye;
    const int h = cockpit_find_head(meshes, 0, e, radius);
    bool fromSeat = false;
    if (h >= 0) {
        record.heads[0] = meshHead(meshes, h);
    } else {
        const int s0 = cockpit_find_seat_head(meshes, 0), s1 = cockpit_find_seat_head(meshes, 1);
        if (s0 < 0 && s1 < 0) return;
        // Both seats may offer a mesh; the one with more vertices wins, and a tie goes to seat 1.
        const bool first = s0 >= 0 && (s1 < 0 || meshes[size_t(s0)].seatCount[0] > meshes[size_t(s1)].seatCount[1]);
        const int seat = first ? 0 : 1;
        const CockpitMesh& m = meshes[size_t(first ? s0 : s1)];
        record.heads[0] = headOf(boxOf(m.seatMin[seat], m.seatMax[seat]), true, m.seatCount[seat]);
        fromSeat = true;
    }
    record.headCount = 1;
    cockpit_find_glass(meshes, record.heads[0].eye, record);
    const float x = record.heads[0].centre[0];
    // A first head this near the middle means a central seat, so no second one is looked for.
    if (std::fabs(x) < 0.15f) return;
    const int other = cockpit_find_head(meshes, x < 0 ? 1 : -1, e, radius);
    // fromSeat must be tested first: h is then -1 and cannot index the meshes.
    if (other >= 0 && (fromSeat || alike(meshes[size_t(other)], meshes[size_t(h)]))) {
        record.heads[1] = meshHead(meshes, other);
        record.headCount = 2;
        return;
    }
    CockpitHead mirrored;
    if (!cockpit_mirror_head(meshes, record.heads[0], radius, &mirrored)) return;
    // The head found by the mirror is the driver's side of a car modelled with one head only.
    record.heads[1] = record.heads[0];
    record.heads[0] = mirrored;
    record.headCount = 2;
    // The first head has changed, so the glass is looked for again from its eye.
    cockpit_find_glass(meshes, record.heads[0].eye, record);
}

CockpitRecord* cockpit_analyse_set(const void* block, const void* modelSet, const float* mount) {
    CockpitRecord& r = records()[block];
    // Has to come first, since the search below reads the driverEye it sets. Without a mount the
    // search gets null instead, and so the default eye and the wide radius.
    resetRecord(r, mount);
    float seats[2][3], radius;
    cockpit_seat_points(mount ? r.driverEye : nullptr, seats, &radius);
    std::vector<CockpitMesh> meshes;
    cockpit_collect_meshes(modelSet, seats, radius, meshes);
    cockpit_analyse(meshes, mount ? r.driverEye : nullptr, r);
    return &r;
}

void cockpit_model_analyse(const uint8_t* block, uint32_t size) {
    if (!block) return;
    float mount[3];
    const bool table = firstMount(block, size, mount);
    const CockpitRecord& r = *cockpit_analyse_set(block, modelSetOf(block, size), table ? mount : nullptr);
    char line[256];
    int at = std::snprintf(line, sizeof line, "PC: cockpit camera:");
    // snprintf returns the full length even when it cut the text, so the position is held at 255:
    // from 240, a piece of 40 stops there and the next one gets a size of 1 instead of a wrapped
    // one.
    auto add = [&](int n) { at = n < 0 ? at : std::min(int(sizeof line) - 1, at + n); };
    for (int i = 0; i < r.headCount; ++i) {
        const CockpitHead& h = r.heads[i];
        add(std::snprintf(line + at, sizeof line - size_t(at), "%s head %d at (%.2f, %.2f, %.2f), %.2f x %.2f x %.2f m%s",
                          i ? ";" : "", i + 1, double(h.eye[0]), double(h.eye[1]), double(h.eye[2]),
                          double(h.max[0] - h.min[0]), double(h.max[1] - h.min[1]), double(h.max[2] - h.min[2]),
                          h.inBatch ? " (in a batch with the seats)" : ""));
    }
    if (r.headCount == 0) add(std::snprintf(line + at, sizeof line - size_t(at), " no driver's head in this car's model"));
    if (r.glassCount > 0)
        add(std::snprintf(line + at, sizeof line - size_t(at), "; %d glass shells facing the eye", int(r.glassCount)));
    add(std::snprintf(line + at, sizeof line - size_t(at), " (the Driver eye %.2f, %.2f, %.2f%s)", double(r.driverEye[0]),
                      double(r.driverEye[1]), double(r.driverEye[2]), table ? "" : ", no mount table"));
    gamePrintf("%s\n", line);
}

void cockpit_menu_model_prepare(const uint8_t* block, uint32_t size) {
    if (!block) return;
    float mount[3];
    const bool table = firstMount(block, size, mount);
    CockpitRecord& r = *cockpit_analyse_set(block, modelSetOf(block, size), table ? mount : nullptr);
    // The heads served to find the glass and are then dropped, so this record carries only the
    // shells and the Driver eye.
    r.headCount = 0;
    if (r.glassCount > 0) gamePrintf("PC: cockpit menu model: %d glass shells facing the eye\n", int(r.glassCount));
}

CockpitRecord* cockpit_record(const void* block) {
    auto found = records().find(block);
    if (found != records().end()) {
        // A hit clears the memory of the last miss, so a later miss of that same block is logged
        // again.
        g_lastMissing = nullptr;
        return &found->second;
    }
    if (block != g_lastMissing) {
        gamePrintf("PC: cockpit camera: no record of this car's model (loaded without setData?): the Driver eye, "
                   "nothing hidden\n");
        g_lastMissing = block;
    }
    return nullptr;
}

void cockpit_records_forget() {
    // Pointers that cockpit_record or cockpit_analyse_set gave out are no longer valid after this.
    records().clear();
    g_lastMissing = nullptr;
}
