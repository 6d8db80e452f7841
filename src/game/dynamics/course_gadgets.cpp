/*
 * Simulates the pooled gadget bodies, each tick covering free rotation, gravity, and contacts with
 * the road, the cars and the walls. RigidBodyManager keeps every cell on either its free or its
 * active list: spawn moves a cell to the active list and step hands it back when rigidBodyStep
 * answers false. Contacts work on a body's points turned into the drawing frame, and most end in
 * an impulse that changes velocity and spin together. The point states are the shared memory
 * between ticks: they let a settled body skip the simulation until a car hit clears them. reset
 * must run before the first spawn, because it builds the free list.
 */
#include "game/dynamics/course_gadgets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/numbers/exact_math.h"

namespace dynamics {

namespace {

constexpr float kTwoPiF = 6.2831855f;
constexpr float kBodyGravity = 9.81f;
// kSpinKeep is applied once a step whatever dt is, so the spin's decay depends on the tick rate.
constexpr float kSpinKeep = 0.999f, kSpinMost = 20.0f;
// The threshold is compared with a squared speed: 0.81 means a contact slower than 0.9 does not
// bounce.
constexpr float kRestitution = 0.25f, kBounceSpeedSquared = 0.81f;
// kCarRestitution is the whole factor on the closing speed, not an addition to 1 as kRestitution
// is.
constexpr float kCarRestitution = 1.01f, kCarInertiaScale = 1.5f;
// 32 pi, sixteen full turns; buildHull takes a heading beyond it as 0.
constexpr float kHeadingMost = 100.53097f;
// The point state's top value: a point gets there after two ticks in a row below the road.
constexpr uint8_t kResting = 2;


void cross(const float a[3], const float b[3], float out[3]) {
    // All three parts are worked out before any is stored, so out may be one of the inputs.
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}
float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void transform(const float m[3][3], const float v[3], float out[3]) {
    // Written straight into out, so v and out must be different arrays.
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}
void multiply(const float a[3][3], const float b[3][3], float out[3][3]) {
    // The product is built aside because spawn passes the same matrix as b and out.
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    std::memcpy(out, r, sizeof r);
}

// The rotation that turns the unit vector a onto the unit vector b.
void alignRotation(const float a[3], const float b[3], float m[3][3]) {
    float axis[3];
    cross(a, b, axis);
    const float c = dot(a, b);
    const float s2 = dot(axis, axis);
    std::memset(m, 0, sizeof(float) * 9);
    m[0][0] = m[1][1] = m[2][2] = 1.0f;
    if (s2 < 1e-12f) return;  // already aligned (a reversed road is no road)
    // Rodrigues' formula with an axis that is not normalised: its length is the sine, so k carries
    // the division by its square. Turning (0, 1, 0) onto (0, 0.8, 0.6) gives axis (0.6, 0, 0), c =
    // 0.8 and k = 0.2 / 0.36; the middle column comes out as (0, 0.8, 0.6), as wanted.
    const float k = (1.0f - c) / s2;
    const float x = axis[0], y = axis[1], z = axis[2];
    m[0][0] = c + k * x * x, m[0][1] = k * x * y - z, m[0][2] = k * x * z + y;
    m[1][0] = k * y * x + z, m[1][1] = c + k * y * y, m[1][2] = k * y * z - x;
    m[2][0] = k * z * x - y, m[2][1] = k * z * y + x, m[2][2] = c + k * z * z;
}

float bodyWrap(float a) {
    // fmod keeps the sign, so -0.5 needs a full turn added and becomes about 5.78. A tiny negative
    // angle can round up to exactly kTwoPiF.
    a = std::fmod(a, kTwoPiF);
    return a < 0.0f ? a + kTwoPiF : a;
}

// Per axis over the inertia (scaled).
void overInertia(const float v[3], const GadgetShape& s, float scale, float out[3]) {
    // A zero inertia marks an axis that takes no turn: it yields 0 instead of a division by zero.
    for (int i = 0; i < 3; ++i) out[i] = s.inertia[i] != 0.0f ? v[i] / (s.inertia[i] * scale) : 0.0f;
}

// k + n . ((r x n) / I x r): how hard the point is to move along n.
float resistance(const GadgetShape& s, const float r[3], const float n[3], float scale) {
    float rn[3], q[3], w[3];
    cross(r, n, rn);
    overInertia(rn, s, scale, q);
    cross(q, r, w);
    return s.invMass + dot(n, w);
}

void pointVelocity(const RigidBody& b, const float r[3], float out[3]) {
    // r is the arm from the body's centre, not a position.
    cross(b.spin, r, out);
    for (int i = 0; i < 3; ++i) out[i] += b.velocity[i];
}

// One contact at p against something immovable with unit normal n: a normal impulse with bounce,
// plus friction along the surface. Used for the road and the walls; cars go through carImpulse
// because they move.
void bodyImpulse(RigidBody& b, const GadgetShape& s, const float p[3], const float n[3]) {
    float r[3], v[3];
    for (int i = 0; i < 3; ++i) r[i] = p[i] - b.position[i];
    pointVelocity(b, r, v);
    const float vn = dot(v, n);
    // Without the cut-off a body on the road would keep making small hops and its points would not
    // stay down long enough to rest.
    const float e = dot(v, v) < kBounceSpeedSquared ? 0.0f : kRestitution;
    const float hard = resistance(s, r, n, 1.0f);
    if (!(hard > 0.0f)) return;  // an immovable shape
    // With vn = -4 and hard = 0.5, a fast contact gives j = 1.25 * 4 / 0.5 = 10, while a slow one
    // has e = 0 and just cancels vn.
    const float j = -(1.0f + e) * vn / hard;
    // Negative when the point is already parting from the surface; the negated test drops a NaN
    // too.
    if (!(j >= 0.0f)) return;
    float slide[3];
    for (int i = 0; i < 3; ++i) slide[i] = v[i] - vn * n[i];
    const float size = std::sqrt(dot(slide, slide));
    // t is the share of the sliding velocity that friction removes: at most half the normal
    // velocity change, and capped at 1 so that friction cannot reverse the slide. With j = 10,
    // invMass = 0.1 and a slide of 2, t = 0.5 / 2 = 0.25.
    const float t = size > 0.0f ? std::min(1.0f, j * s.invMass * 0.5f / size) : 0.0f;
    float rn[3], rs[3], turn[3];
    cross(r, n, rn);
    cross(r, slide, rs);
    for (int i = 0; i < 3; ++i) {
        b.velocity[i] += j * s.invMass * n[i] - t * slide[i];
        turn[i] = j * rn[i] - t * s.massFactor * rs[i];
    }
    float d[3];
    overInertia(turn, s, 1.0f, d);
    for (int i = 0; i < 3; ++i) b.spin[i] += d[i];
}

// A car's hull in the drawing frame: four sides and a roof, outward normals.
struct Hull {
    float n[5][3];
    // n . p + d is positive outside a face and negative inside it.
    float d[5];
    float centre[3], velocity[3], yawRate;
};

// Builds the five face planes and the car's motion in the drawing frame, where the car's own (x,
// y, z) velocity becomes (x, z, -y).
void buildHull(const CarDynamics& car, Hull& h) {
    float heading = car.yaw;
    if (std::fabs(heading) > kHeadingMost) heading = 0.0f;
    const float sh = exactSin(heading), ch = exactCos(heading);
    const float right[3] = {ch, 0.0f, -sh}, up[3] = {0.0f, 1.0f, 0.0f}, back[3] = {sh, 0.0f, ch};
    carDrawingPosition(car, h.centre);
    h.velocity[0] = car.velocity[0], h.velocity[1] = car.velocity[2], h.velocity[2] = -car.velocity[1];
    h.yawRate = car.yawRate;
    const CarDynamicsParams& p = car.params;
    // Front, left, rear, right, roof. The sides lean by 0.05, so a body pushed out through one is
    // also lifted slightly. No face points down, so a point beneath the car but within its sides
    // counts as inside.
    const float local[5][3] = {{0.0f, 0.05f, -1.0f}, {-1.0f, 0.05f, 0.0f}, {0.0f, 0.05f, 1.0f}, {1.0f, 0.05f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    const float reach[5] = {p.bodyFront, p.width * 0.5f, p.bodyRear, p.width * 0.5f, p.height};
    for (int k = 0; k < 5; ++k) {
        float corner[3];
        for (int i = 0; i < 3; ++i) {
            h.n[k][i] = local[k][0] * right[i] + local[k][1] * up[i] + local[k][2] * back[i];
        }
        // The side's reach along its own direction on the ground (the roof's straight up).
        float along[3] = {h.n[k][0], k == 4 ? 1.0f : 0.0f, h.n[k][2]};
        // The plane passes through the point at the given reach, level with the centre; because of
        // the lean a side lies 0.05 further in for each unit of height above that.
        for (int i = 0; i < 3; ++i) corner[i] = h.centre[i] + reach[k] * along[i];
        h.d[k] = -dot(h.n[k], corner);
    }
}

// Tests one point against the hull. Inside, the body is pushed out through the nearest face and
// given an impulse from the speed relative to the car; outside any face, nothing changes and the
// answer is false.
bool carImpulse(RigidBody& b, const GadgetShape& s, const Hull& h, const float p[3], float& impulse) {
    int least = 0;
    float depth = 0.0f;
    for (int k = 0; k < 5; ++k) {
        // Depth below face k. The smallest one names the face that needs the shortest push.
        const float dk = -(dot(h.n[k], p) + h.d[k]);
        if (dk < 0.0f) return false;
        if (k == 0 || dk < depth) least = k, depth = dk;
    }
    const float* n = h.n[least];
    float r[3], v[3], arm[3], turn[3];
    for (int i = 0; i < 3; ++i) r[i] = p[i] - b.position[i];
    pointVelocity(b, r, v);
    for (int i = 0; i < 3; ++i) arm[i] = p[i] - h.centre[i];
    const float yaw[3] = {0.0f, h.yawRate, 0.0f};
    cross(yaw, arm, turn);
    // The car's velocity at the point includes its yaw, so a swinging tail hits harder than its
    // centre's speed suggests.
    for (int i = 0; i < 3; ++i) v[i] -= h.velocity[i] + turn[i];
    for (int i = 0; i < 3; ++i) b.position[i] += n[i] * depth;
    // The inertia scale must be the same here and in overInertia below: only then does the impulse
    // change the point's normal speed by the intended factor. A closing speed of 10 then ends as
    // about 0.1 apart.
    const float hard = resistance(s, r, n, kCarInertiaScale);
    impulse = hard > 0.0f ? -kCarRestitution * dot(v, n) / hard : 0.0f;
    float rn[3], d[3];
    cross(r, n, rn);
    overInertia(rn, s, kCarInertiaScale, d);
    for (int i = 0; i < 3; ++i) {
        b.velocity[i] += s.invMass * impulse * n[i];
        b.spin[i] += impulse * d[i];
    }
    return true;
}

void worldPoints(const RigidBody& b, const GadgetShape& s, float out[kGadgetPoints][3]) {
    float m[3][3];
    bodyRotation(b.angles, m);
    // The count comes from the course file, so it is held to the array's size.
    const int n = std::clamp(s.pointCount, 0, kGadgetPoints);
    for (int k = 0; k < n; ++k) {
        transform(m, s.point[k], out[k]);
        for (int i = 0; i < 3; ++i) out[k][i] += b.position[i];
    }
}

void carContacts(RigidBody& b, const GadgetShape& s, GadgetCourse& course, CarDynamics* const* cars, int count) {
    float points[kGadgetPoints][3];
    worldPoints(b, s, points);
    const int n = std::clamp(s.pointCount, 0, kGadgetPoints);
    for (int c = 0; c < count; ++c) {
        CarDynamics& car = *cars[c];
        if (carTakesNoContacts(car)) continue;
        // A cheap filter by road section before any hull is built.
        if (b.section != car.roadSection && !course.sectionsNear(b.section, car.roadSection)) continue;
        Hull h;
        buildHull(car, h);
        bool away = false;
        // The body's bounding sphere lies wholly outside one face, so no point can be inside.
        for (int k = 0; k < 5 && !away; ++k) away = dot(h.n[k], b.position) + h.d[k] > s.radius;
        if (away) continue;
        for (int k = 0; k < n; ++k) {
            float impulse = 0.0f;
            if (!carImpulse(b, s, h, points[k], impulse)) continue;
            // Wakes a resting body: with no point at kResting, the next rigidBodyStep simulates it
            // in full.
            std::memset(b.pointState, 0, sizeof b.pointState);
            course.carHit(car, impulse);
            return;  // one car contact a step
        }
    }
}

// The impulses keep within the spin's bound too.
void holdSpin(RigidBody& b) {
    for (float& w : b.spin) w = std::clamp(w, -kSpinMost, kSpinMost);
}

// Turns the angles by the spin over the weighted time w * dt, leaving the spin alone. The first
// angle is advanced before the other two, which use its new value; the third angle's sine and
// cosine are taken before it moves.
void drift(RigidBody& b, float w, float dt) {
    float& a = b.angles[0];
    float& bb = b.angles[1];
    float& c = b.angles[2];
    const float p = b.spin[0], q = b.spin[1], r = b.spin[2];
    const float sc = exactSin(c), cc = exactCos(c);
    a -= (sc * q + cc * p) * w * dt;
    const float e = (sc * p - cc * q) / exactCos(a);
    bb += e * w * dt;
    c -= (e * exactSin(a) + r) * w * dt;
}

// The other half of the split: Euler's equations change the spin while the angles stand still. The
// old spin is copied first so that all three axes work from the same values, and an axis with zero
// inertia is left as it is.
void kick(RigidBody& b, const GadgetShape& s, float w, float dt) {
    const float p = b.spin[0], q = b.spin[1], r = b.spin[2];
    const float* I = s.inertia;
    if (I[0] != 0.0f) b.spin[0] += (I[1] - I[2]) * q * r / I[0] * w * dt;
    if (I[1] != 0.0f) b.spin[1] += (I[2] - I[0]) * r * p / I[1] * w * dt;
    if (I[2] != 0.0f) b.spin[2] += (I[0] - I[1]) * p * q / I[2] * w * dt;
}

// The walls between the body's old and new centre: the first solid segment that the body lies
// within its radius of, or that its move crossed, stops it there; the contact point farthest
// into the wall then takes the impulse against the wall's normal. Worked in the ground plane
// (x, -z), where the road lies on the left of a segment.
struct WallStop {
    RigidBody* body;
    const GadgetShape* shape;
    // The centre before this tick's move.
    float from[3];
};

bool stopAtWall(const float p0[3], const float p1[3], uint16_t flags, void* user) {
    if (flags & 2) return false;  // passable
    WallStop& w = *static_cast<WallStop*>(user);
    RigidBody& b = *w.body;
    const float ax = p0[0], ay = -p0[2];
    const float dx = p1[0] - ax, dy = -p1[2] - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f)) return false;
    const float nx = -dy / length, ny = dx / length;  // towards the road
    const float cx = b.position[0], cy = -b.position[2];
    const float ox = w.from[0], oy = -w.from[2];
    // Signed distance of the new centre from the wall's line, positive on the road's side; u1 is
    // the place along the segment, 0 to 1 between its ends.
    const float s1 = nx * (cx - ax) + ny * (cy - ay);
    const float u1 = ((cx - ax) * dx + (cy - ay) * dy) / (length * length);
    const float radius = w.shape->radius;
    if (std::fabs(s1) < radius && u1 >= 0.0f && u1 <= 1.0f) {
        // Leaves the centre exactly one radius out on the road's side, even from just behind the
        // wall: with radius 0.5, s1 = 0.2 moves it 0.3 and s1 = -0.2 moves it 0.7. The z part is
        // subtracted because the ground's y is -z.
        b.position[0] += nx * (radius - s1);
        b.position[2] -= ny * (radius - s1);
    } else {
        const float s0 = nx * (ox - ax) + ny * (oy - ay);
        // Only a move from the road's side to the line or beyond it counts as a crossing.
        if (!(s0 > 0.0f && s1 <= 0.0f)) return false;
        // The fraction of the move at which the line is met: s0 = 2 and s1 = -1 give 2/3. The
        // height is interpolated by the same fraction.
        const float t = s0 / (s0 - s1);
        const float x = ox + t * (cx - ox), y = oy + t * (cy - oy);
        const float u = ((x - ax) * dx + (y - ay) * dy) / (length * length);
        if (u < 0.0f || u > 1.0f) return false;
        b.position[0] = x;
        b.position[1] = w.from[1] + t * (b.position[1] - w.from[1]);
        b.position[2] = -y;
    }
    float points[kGadgetPoints][3];
    // Taken after the centre was moved, so that the arms in bodyImpulse match the new position.
    worldPoints(b, *w.shape, points);
    const float n[3] = {nx, 0.0f, -ny};
    int deepest = -1;
    float least = 0.0f;
    for (int k = 0; k < std::clamp(w.shape->pointCount, 0, kGadgetPoints); ++k) {
        const float into = nx * (points[k][0] - ax) + ny * (-points[k][2] - ay);
        if (deepest < 0 || into < least) deepest = k, least = into;
    }
    if (deepest >= 0) bodyImpulse(b, *w.shape, points[deepest], n);
    return true;
}

void wallContacts(RigidBody& b, const GadgetShape& s, const float from[3], const GadgetCourse& course) {
    WallStop w{&b, &s, {from[0], from[1], from[2]}};
    // The box spans the centre's move, with the corners sorted because the body may travel either
    // way along x and z.
    const float lo[2] = {std::min(from[0], b.position[0]), std::min(from[2], b.position[2])};
    const float hi[2] = {std::max(from[0], b.position[0]), std::max(from[2], b.position[2])};
    course.visitWalls(b.section, lo, hi, stopAtWall, &w);
}

}  // namespace

// The product Rx * Ry * Rz, so the z turn acts on a point first. bodyAngles depends on this exact
// order.
void bodyRotation(const float angles[3], float m[3][3]) {
    const float sa = exactSin(angles[0]), ca = exactCos(angles[0]);
    const float sb = exactSin(angles[1]), cb = exactCos(angles[1]);
    const float sc = exactSin(angles[2]), cc = exactCos(angles[2]);
    m[0][0] = cb * cc, m[0][1] = -cb * sc, m[0][2] = sb;
    m[1][0] = ca * sc + sa * sb * cc, m[1][1] = ca * cc - sa * sb * sc, m[1][2] = -sa * cb;
    m[2][0] = sa * sc - ca * sb * cc, m[2][1] = sa * cc + ca * sb * sc, m[2][2] = ca * cb;
}

void bodyAngles(const float m[3][3], float angles[3]) {
    // Rounding can take the sine just past 1, where the arcsine has no value. The middle angle
    // comes back within a quarter turn of 0, so the angles may differ from those put in while the
    // rotation is the same.
    angles[1] = bodyWrap(exactAsin(std::clamp(m[0][2], -1.0f, 1.0f)));
    angles[2] = bodyWrap(exactAtan2(-m[0][1], m[0][0]));
    angles[0] = bodyWrap(exactAtan2(-m[1][2], m[2][2]));
}

bool rigidBodyStep(RigidBody& b, const GadgetShape& s, float dt, GadgetCourse& course, CarDynamics* const* cars, int count) {
    const int n = std::clamp(s.pointCount, 0, kGadgetPoints);
    int resting = 0;
    for (int k = 0; k < n; ++k) resting += b.pointState[k] == kResting ? 1 : 0;
    // Three settled points hold a body still: gravity, road and walls are skipped and only a car
    // can disturb it. A shape with fewer than three points cannot qualify and is simulated each
    // tick.
    if (resting >= 3) {
        carContacts(b, s, course, cars, count);
        holdSpin(b);
        return true;
    }
    // The torque-free body's rotation, fourth order.
    const float drifts[4] = {0.67560357f, -0.17560363f, -0.17560363f, 0.67560357f};
    const float kicks[3] = {1.3512071f, -1.7024144f, 1.3512071f};
    for (int k = 0; k < 4; ++k) {
        drift(b, drifts[k], dt);
        if (k < 3) kick(b, s, kicks[k], dt);
    }
    for (float& a : b.angles) a = bodyWrap(a);
    // Kept for wallContacts, which needs the whole path of the tick, including the road's lift and
    // a car's push.
    const float from[3] = {b.position[0], b.position[1], b.position[2]};
    for (int i = 0; i < 3; ++i) b.position[i] += b.velocity[i] * dt;
    b.velocity[1] -= kBodyGravity * s.massFactor * s.invMass * dt;
    for (float& w : b.spin) w = std::clamp(w * kSpinKeep, -kSpinMost, kSpinMost);
    int32_t section = b.section;
    float plane[4];
    // Off the road the body is given up: the caller returns its cell to the free list.
    if (!course.roadUnder(b.position, section, plane)) return false;
    b.section = int16_t(section);
    std::memcpy(b.groundNormal, plane, sizeof b.groundNormal);
    b.groundD = plane[3];
    // The road.
    float points[kGadgetPoints][3];
    worldPoints(b, s, points);
    int deepest = -1;
    float lift = 0.0f;
    for (int k = 0; k < n; ++k) {
        const float dist = dot(b.groundNormal, points[k]) + b.groundD;
        if (dist < 0.0f) {
            // Counts ticks in a row below the road and stops at kResting; one tick at or above it
            // starts the count again.
            b.pointState[k] = uint8_t(std::min<int>(kResting, b.pointState[k] + 1));
            // The depth measured straight up, not along the normal: 0.04 below a plane whose
            // normal has y = 0.8 needs a lift of 0.05.
            const float depth = b.groundNormal[1] != 0.0f ? -dist / b.groundNormal[1] : -dist;
            if (deepest < 0 || depth > lift) deepest = k, lift = depth;
        } else {
            b.pointState[k] = 0;
        }
    }
    if (deepest >= 0) {
        b.position[1] += lift;
        // The point moves with the body, so its arm from the centre stays the same for the
        // impulse.
        points[deepest][1] += lift;
        bodyImpulse(b, s, points[deepest], b.groundNormal);
    }
    carContacts(b, s, course, cars, count);
    // Last of the contacts, so that a push from a car cannot leave the body through a wall
    // unnoticed.
    wallContacts(b, s, from, course);
    holdSpin(b);
    return true;
}

RigidBodyManager::RigidBodyManager() {
    // Raw zeroed storage with 16-byte alignment; the destructor must free it with the same
    // alignment. The free list stays empty until reset.
    pool_ = static_cast<RigidBody*>(::operator new(sizeof(RigidBody) * kRigidBodyPool, std::align_val_t(16)));
    std::memset(static_cast<void*>(pool_), 0, sizeof(RigidBody) * kRigidBodyPool);
}

RigidBodyManager::~RigidBodyManager() { ::operator delete(pool_, std::align_val_t(16)); }

void RigidBodyManager::reset() {
    // Chains every cell into the free list in pool order. The cells keep their old contents, which
    // spawn overwrites.
    for (int i = 0; i < poolSize_; ++i) pool_[i].next = i + 1 < poolSize_ ? &pool_[i + 1] : nullptr;
    free_ = pool_;
    active_ = nullptr;
    lastBody_ = -1;
}

int RigidBodyManager::activeCount() const {
    int n = 0;
    for (const RigidBody* b = active_; b; b = b->next) ++n;
    return n;
}

bool RigidBodyManager::spawn(const GadgetPlacement& g, const GadgetCourse& course) {
    const GadgetShape* s = course.shape(g.shape);
    // All checks come before a cell is taken, so a refusal leaves both lists unchanged. The upper
    // bound is there because the body stores its shape in 16 bits.
    if (!free_ || !s || g.shape < 0 || g.shape > INT16_MAX) return false;
    RigidBody& b = *free_;
    free_ = b.next;
    b.next = active_;
    active_ = &b;
    b.shape = int16_t(g.shape);
    std::memcpy(b.position, g.position, sizeof b.position);
    std::memset(b.velocity, 0, sizeof b.velocity);
    std::memset(b.spin, 0, sizeof b.spin);
    std::memset(b.pointState, 0, sizeof b.pointState);
    // Starts the gadget at rest, so it stays as placed until a car hits it, provided the shape has
    // at least three points.
    b.pointState[0] = b.pointState[1] = b.pointState[2] = kResting;
    // Starting values for a placement where roadUnder fills nothing in: no section and level
    // ground at height 0.
    int32_t section = -1;
    float plane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    course.roadUnder(b.position, section, plane);
    b.section = int16_t(section);
    std::memcpy(b.groundNormal, plane, sizeof b.groundNormal);
    b.groundD = plane[3];
    float align[3][3], placed[3][3];
    const float up[3] = {0.0f, 1.0f, 0.0f};
    alignRotation(up, b.groundNormal, align);
    bodyRotation(g.angles, placed);
    // The road's tilt is applied after the placement's own rotation, so a gadget placed upright
    // stands square to a sloping road.
    multiply(align, placed, placed);
    bodyAngles(placed, b.angles);
    // Its first contact point on the road.
    if (s->pointCount > 0 && b.groundNormal[1] != 0.0f) {
        float m[3][3], p[3];
        bodyRotation(b.angles, m);
        transform(m, s->point[0], p);
        for (int i = 0; i < 3; ++i) p[i] += b.position[i];
        // Moves the body straight up or down until point 0 lies on the plane; dividing by the
        // normal's y turns the plane distance into a height.
        b.position[1] -= (dot(b.groundNormal, p) + b.groundD) / b.groundNormal[1];
    }
    highestShape_ = std::max(highestShape_, int(g.shape));
    return true;
}

void RigidBodyManager::step(float dt, GadgetCourse& course, CarDynamics* const* cars, int count) {
    // link addresses the pointer that leads to the current body, so the head and the middle of the
    // list unlink alike. After a removal it stays put, since it already leads to the next body.
    RigidBody** link = &active_;
    while (RigidBody* b = *link) {
        const GadgetShape* s = course.shape(b->shape);
        if (s && rigidBodyStep(*b, *s, dt, course, cars, count)) {
            link = &b->next;
            continue;
        }
        *link = b->next;
        b->next = free_;
        free_ = b;
    }
}

}  // namespace dynamics
