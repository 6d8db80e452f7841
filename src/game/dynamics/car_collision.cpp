/*
 * Resolves contacts between cars and walls and among cars by sweeping each car's eight-cornered
 * outline through one tick. The callers' order is gatherCarStates, collisionResolve, then
 * scatterCarStates, because resolving reads and rewrites the gathered copies of position, velocity
 * and yaw. Each of up to two passes corrects held contacts, predicts the end poses, finds the
 * earliest crossing, brings the cars to that moment and applies one impulse. Contacts last from
 * tick to tick in the vertex flags, 1 for a wall and 2 for a car. A last step pushes out corners
 * that end up behind a wall.
 */
#include "game/dynamics/car_collision.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numbers/exact_math.h"
#include "game/dynamics/course_layout.h"

namespace dynamics {

namespace {

constexpr float kCollisionPi = 3.14159265f;
constexpr float kYawRateLimit = 62.831856f;  // 20 pi
constexpr float kNone = 2.0f;                // a fraction later than any in the tick
// Counted in tickEnd calls, so a shown strength lasts 24 ticks of its car unless a stronger
// contact restarts the count.
constexpr int kHoldFrames = 24;

// One hook shared by every world; while it is null, report does nothing.
CollisionContactFn gContactHook = nullptr;

struct Vec {
    float x, y;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(float s, Vec a) { return {s * a.x, s * a.y}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
// Positive when b points to the left of a. The wall and edge tests below rest on this sign.
float cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
// A local vector turned into the world by a heading, and back.
Vec turn(float h, Vec v) {
    // Local y points forwards and x to the right, so at heading h the nose direction (0, 1)
    // becomes (-sin h, cos h).
    const float c = exactCos(h), s = exactSin(h);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}
Vec unturn(float h, Vec v) {
    const float c = exactCos(h), s = exactSin(h);
    return {v.x * c + v.y * s, -v.x * s + v.y * c};
}
// The velocity of a point at r of a body turning at w.
Vec spin(float w, Vec r) { return {-w * r.y, w * r.x}; }

Vec localOf(const CollisionVertex& v) { return {v.localX, v.localY}; }
Vec startOf(const CollisionVertex& v) { return {v.startX, v.startY}; }
Vec endOf(const CollisionVertex& v) { return {v.endX, v.endY}; }
Vec centre(const CollisionPose& p) { return {p.x, p.y}; }

// Kind is 0 for a wall and 1 for a car. Index 0 to 7 is a vertex of the car and 8 to 15 one of its
// edges, which is why callers add 8 for an edge. The impulse is passed as a magnitude.
void report(CarCollisionRecord& r, int kind, int index, float impulse) {
    if (gContactHook && r.dynamics) gContactHook(*r.dynamics, kind, index, impulse);
}

// --- walls ---------------------------------------------------------------------------------------

const course::WallPoint* wallAt(const CourseRoadView& road, int32_t index) {
    if (!road.valid() || index < 0) return nullptr;
    // Summed in 64 bits so that a large index can't wrap round to a place inside the block. The -1
    // that wallNext and wallPrevious return also ends as null here, which lets callers chain the
    // lookups and test only the last result.
    const uint64_t at = uint64_t(road.header->walls) + uint64_t(index) * sizeof(course::WallPoint);
    if (at + sizeof(course::WallPoint) > road.blockSize) return nullptr;
    return reinterpret_cast<const course::WallPoint*>(road.base + at);
}

// The inverse of wallAt. The index comes from pointer subtraction, so p must point into this same
// road's wall array.
int32_t wallIndexOf(const CourseRoadView& road, const course::WallPoint* p) {
    const auto* first = reinterpret_cast<const course::WallPoint*>(road.base + road.header->walls);
    return int32_t(p - first);
}

// The next point of a ring: the following one, or for its last point (link -n) n - 1 back.
int32_t wallNext(const CourseRoadView& road, int32_t i) {
    const course::WallPoint* p = wallAt(road, i);
    if (!p) return -1;
    // For a ring of four points at 10 to 13, the last has link -4, and 13 - 4 + 1 = 10 closes the
    // ring.
    const int32_t next = p->link < 0 ? i + p->link + 1 : i + 1;
    return wallAt(road, next) ? next : -1;
}

// The previous point: the one before, or for its first point (link +n) n - 1 on.
int32_t wallPrevious(const CourseRoadView& road, int32_t i) {
    const course::WallPoint* p = wallAt(road, i);
    if (!p) return -1;
    // In the same ring, point 10 has link 4, and 10 + 4 - 1 = 13 is the point before it.
    const int32_t prev = p->link > 0 ? i + p->link - 1 : i - 1;
    return wallAt(road, prev) ? prev : -1;
}

// The ground-plane point of a wall point (stored as x, height, z in the drawing frame).
Vec wallPoint(const course::WallPoint& p) { return {p.x, -p.z}; }

// The fallback stands in for a vector of no length, so a wall segment whose two points coincide
// never causes a division by zero.
Vec unitOr(Vec d, Vec fallback) {
    const float l = std::sqrt(dot(d, d));
    return l > 0.0f ? (1.0f / l) * d : fallback;
}

// --- poses ---------------------------------------------------------------------------------------

void startVertices(CarCollisionRecord& r) {
    for (auto& v : r.vertex) {
        const Vec w = centre(r.start) + turn(r.start.heading, localOf(v));
        v.startX = w.x;
        v.startY = w.y;
    }
}

void endVertices(CarCollisionRecord& r) {
    for (auto& v : r.vertex) {
        const Vec w = centre(r.end) + turn(r.end.heading, localOf(v));
        v.endX = w.x;
        v.endY = w.y;
    }
}

// Moves pose and start vertices by the same amount instead of working the vertices out again,
// because the starts may be the ends carried over from the last tick and must keep their place
// relative to the pose.
void shiftStart(CarCollisionRecord& r, Vec d) {
    r.start.x += d.x;
    r.start.y += d.y;
    for (auto& v : r.vertex) {
        v.startX += d.x;
        v.startY += d.y;
    }
}

void shiftEnd(CarCollisionRecord& r, Vec d) {
    r.end.x += d.x;
    r.end.y += d.y;
    endVertices(r);
}

// Sets the end pose, the sweep box and the end vertices from the start pose and velocity. It must
// run again after anything that changes those, or the searches will sweep an old path.
void predict(CarCollisionRecord& r) {
    // Only the part of the tick still ahead is covered: with a step of 0.02 and a start fraction
    // of 0.25 the span is 0.015.
    const float span = (r.endFraction - r.startFraction) * r.stepTime;
    r.move = {span * r.velocity[0], span * r.velocity[1], span * r.velocity[2], span * r.yawRate};
    r.end = {r.start.x + r.move.x, r.start.y + r.move.y, r.start.z + r.move.z, r.start.heading + r.move.heading};
    // Padding by the radius, the distance to the farthest corner, makes the box hold the outline
    // at whatever heading it has on the way.
    r.boxMinX = std::min(r.start.x, r.end.x) - r.radius;
    r.boxMinY = std::min(r.start.y, r.end.y) - r.radius;
    r.boxMaxX = std::max(r.start.x, r.end.x) + r.radius;
    r.boxMaxY = std::max(r.start.y, r.end.y) + r.radius;
    r.boxWidth = r.boxMaxX - r.boxMinX;
    r.boxDepth = r.boxMaxY - r.boxMinY;
    endVertices(r);
}

// Moves the start pose to tick fraction t along the move predict stored. Velocity is left alone,
// and the end pose stays as predicted until predict runs again. An empty interval leaves the car
// where it is.
void advanceTo(CarCollisionRecord& r, float t) {
    const float interval = r.endFraction - r.startFraction;
    const float f = interval != 0.0f ? (t - r.startFraction) / interval : 0.0f;
    r.start.x += f * r.move.x;
    r.start.y += f * r.move.y;
    r.start.z += f * r.move.z;
    r.start.heading += f * r.move.heading;
    r.startFraction = t;
    startVertices(r);
}

void initRecord(CarCollisionRecord& r, CarDynamics* car, int index) {
    // Clearing the record also clears initialised, so the next tickStart builds the start vertices
    // from the pose. A record without a car stays all zero apart from its index, and the loops
    // skip it by its null dynamics.
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.index = index;
    r.dynamics = car;
    if (!car) return;
    const CarDynamicsParams& p = car->params;
    r.frontLength = p.bodyFront;
    r.rearLength = p.bodyRear;
    r.halfWidth = p.width * 0.5f;
    // The corners are cut off at 45 degrees: a width of 2 gives a half width of 1 and a cut of
    // 0.4, so with a front length of 2 the first two vertices are (1, 1.6) and (0.6, 2).
    r.frontCut = r.rearCut = 0.2f * p.width;
    r.mass = p.mass;
    // Ten times the dynamics' yaw inertia, so a given impulse at a given arm changes the yaw rate
    // by a tenth of what the plain value would give.
    r.inertia = 10.0f * p.yawInertia;
    // A mass or inertia of zero gets an inverse of zero, which drops it out of the impulse sums
    // instead of dividing by zero.
    r.invMass = r.mass > 0.0f ? 1.0f / r.mass : 0.0f;
    r.invInertia = r.inertia > 0.0f ? 1.0f / r.inertia : 0.0f;
    const float F = r.frontLength, R = r.rearLength, W = r.halfWidth, c = r.frontCut;
    // Vertices 0 to 3 are the front and 4 to 7 the rear. Edge i runs from vertex i to i + 1, so
    // edges 0 to 2 face forwards, 4 to 6 backwards, and 3 and 7 are the left and right sides. The
    // front and rear tests depend on this order.
    const Vec outline[8] = {{W, F - c}, {W - c, F}, {c - W, F}, {-W, F - c}, {-W, c - R}, {c - W, -R}, {W - c, -R}, {W, c - R}};
    r.radius = 0.0f;
    for (int i = 0; i < 8; ++i) {
        CollisionVertex& v = r.vertex[i];
        v.localX = outline[i].x;
        v.localY = outline[i].y;
        const Vec d = unitOr(outline[i], {0.0f, 0.0f});
        v.dirX = d.x;
        v.dirY = d.y;
        v.wallPoint = -1;
        v.otherCar = v.otherEdge = -1;
        v.hitFraction = kNone;
        r.radius = std::max(r.radius, std::sqrt(dot(outline[i], outline[i])));
        CollisionEdge& e = r.edge[i];
        const Vec a = outline[i], b = outline[(i + 1) % 8];
        e.startX = a.x, e.startY = a.y, e.endX = b.x, e.endY = b.y;
        // The outline runs anticlockwise: outwards is to the right of each edge.
        const Vec n = unitOr({b.y - a.y, a.x - b.x}, {0.0f, 0.0f});
        e.normalX = n.x, e.normalY = n.y;
        // With k, n.p + k is the signed distance of a local point from the edge, negative inside.
        // The front edge of a car with front length 2 has normal (0, 1) and k = -2, so a point at
        // y = 1.7 gives -0.3.
        e.k = -dot(n, a);
        e.hitWall = -1;
        e.hitFraction = kNone;
    }
    r.collidable = 1;
    r.wallPoint = r.wallVertex = r.wallEdge = r.carEdge = r.otherCar = r.otherVertex = -1;
}

// Loads the gathered state as the start of a whole tick, fractions 0 to 1, and clears the contact
// marks and strength, which then add up over both passes.
void tickStart(CarCollisionRecord& r) {
    r.start = {r.gathered[0], r.gathered[1], r.gathered[2], r.gathered[6]};
    r.velocity[0] = r.gathered[3];
    r.velocity[1] = r.gathered[4];
    r.velocity[2] = r.gathered[5];
    r.yawRate = r.gathered[7];
    r.stepTime = r.dynamics ? r.dynamics->stepTime : 0.0f;
    r.startFraction = 0.0f;
    r.endFraction = 1.0f;
    r.front = r.rear = r.wall = r.car = 0;
    r.strength = 0.0f;
    // The sweep starts where the last tick's vertices ended, after any push-out. A car placed
    // somewhere else therefore needs collisionCarReset first, or its vertices would sweep from the
    // old place to the new one and could hit walls in between.
    if (r.initialised) {
        for (auto& v : r.vertex) {
            v.startX = v.endX;
            v.startY = v.endY;
        }
    } else {
        startVertices(r);
        r.initialised = 1;
    }
    const uint32_t collidable = r.dynamics && r.dynamics->noCollision ? 0 : 1;
    // On the tick a car stops colliding with others, its held car contacts are dropped. Its wall
    // contacts stay, since walls still count for it.
    if (!collidable && r.collidable) {
        for (auto& v : r.vertex) v.flags &= ~2u;
    }
    r.collidable = collidable;
}

// Cars count as near each other only in the same road section or in neighbouring ones, so
// stretches of road that merely lie close in the plane don't interact.
bool sectionsMeet(const CollisionWorld& w, int32_t a, int32_t b) {
    return a == b || roadSectionHasNeighbour(w.road, a, b);
}

// --- separation and held contacts ----------------------------------------------------------------

void separate(CollisionWorld& w, CarCollisionRecord& a, CarCollisionRecord& b) {
    // Looks only for vertices of b inside a, so the caller runs it for both orders of a pair. Both
    // cars are moved apart along the line between their centres; cars with the same centre have no
    // such line and are left alone.
    if (!a.collidable || !b.collidable) return;
    const Vec between = centre(b.start) - centre(a.start);
    const float reach = a.radius + b.radius;
    if (dot(between, between) > reach * reach) return;
    if (!sectionsMeet(w, a.gatheredSection, b.gatheredSection)) return;
    const float length = std::sqrt(dot(between, between));
    if (length == 0.0f) return;
    const Vec u = (1.0f / length) * between;
    const Vec uLocal = unturn(a.start.heading, u);
    float best = 0.0f;
    bool any = false;
    for (const auto& v : b.vertex) {
        const Vec p = unturn(a.start.heading, startOf(v) - centre(a.start));
        bool inside = true;
        // Inside means strictly behind all eight edges; a vertex exactly on an edge doesn't count.
        for (const auto& e : a.edge) inside = inside && e.normalX * p.x + e.normalY * p.y + e.k < 0.0f;
        if (!inside) continue;
        // Where the ray along u from the vertex leaves the octagon.
        float exit = 0.0f;
        bool found = false;
        for (const auto& e : a.edge) {
            const float towards = e.normalX * uLocal.x + e.normalY * uLocal.y;
            // Edges facing away from u can't be where the ray leaves, and skipping them also keeps
            // the divisor above zero.
            if (towards <= 0.0f) continue;
            const float s = -(e.normalX * p.x + e.normalY * p.y + e.k) / towards;
            if (!found || s < exit) exit = s, found = true;
        }
        // The deepest vertex sets the distance, so that the others come out too. A vertex 0.3
        // behind the front edge with u straight ahead gives 0.3, and each car then moves 0.15.
        if (found && (!any || exit > best)) best = exit, any = true;
    }
    if (!any || best <= 0.0f) return;
    shiftStart(b, (0.5f * best) * u);
    shiftStart(a, (-0.5f * best) * u);
}

// Keeps vertices of a that touched another car's edge sliding along it. The other car's start pose
// and velocity change as well, so this must be done for all cars before any of them is predicted.
void heldCarContacts(CollisionWorld& w, CarCollisionRecord& a) {
    for (auto& v : a.vertex) {
        if (!(v.flags & 2)) continue;
        if (v.otherCar < 0 || v.otherCar >= w.count || v.otherEdge < 0 || v.otherEdge > 7) {
            v.flags &= ~2u;
            continue;
        }
        CarCollisionRecord& b = w.records[v.otherCar];
        const Vec P = startOf(v);
        const Vec e0 = startOf(b.vertex[v.otherEdge]);
        const Vec e1 = startOf(b.vertex[(v.otherEdge + 1) % 8]);
        const Vec d = e1 - e0;
        const float dd = dot(d, d);
        // The place along the edge, 0 to 1. Outside that range the vertex has slid past an end and
        // the contact is over; an edge of no length gives -1 and ends it too.
        const float u = dd > 0.0f ? dot(P - e0, d) / dd : -1.0f;
        if (u < 0.0f || u > 1.0f) {
            v.flags &= ~2u;
            continue;
        }
        const CollisionEdge& edge = b.edge[v.otherEdge];
        const Vec n = turn(b.start.heading, {edge.normalX, edge.normalY});
        // Beyond the edge the hold is dropped, but the velocity step below still runs this once.
        // On or behind the edge, the two cars share the way back to it equally.
        if (dot(P - e0, n) > 0.0f) {
            v.flags &= ~2u;
        } else {
            const Vec foot = e0 + u * d;
            const Vec half = 0.5f * (foot - P);
            shiftStart(a, half);
            shiftStart(b, -1.0f * half);
        }
        // A frictionless, fully inelastic slide along the edge.
        const Vec rel = Vec{a.velocity[0], a.velocity[1]} - Vec{b.velocity[0], b.velocity[1]};
        // Negative while a moves into b. At -4 each car takes a change of 2 along the normal in
        // opposite directions, which leaves no closing speed; the masses play no part.
        const float into = dot(rel, n);
        if (into < 0.0f) {
            const Vec half = (-0.5f * into) * n;
            a.velocity[0] += half.x, a.velocity[1] += half.y;
            b.velocity[0] -= half.x, b.velocity[1] -= half.y;
        }
    }
}

// Keeps vertices that hit a wall on its line, following it from segment to segment, and takes out
// the velocity across it.
void heldWallContacts(CollisionWorld& w, CarCollisionRecord& r) {
    for (auto& v : r.vertex) {
        if (!(v.flags & 1)) continue;
        const course::WallPoint* p0 = wallAt(w.road, v.wallPoint);
        const course::WallPoint* p1 = p0 ? wallAt(w.road, wallNext(w.road, v.wallPoint)) : nullptr;
        if (!p0 || !p1) {
            v.flags &= ~1u;
            continue;
        }
        Vec a = wallPoint(*p0), b = wallPoint(*p1);
        const Vec P = startOf(v);
        // Not divided by the length, so the range along the segment is 0 to its squared length.
        // Only one step to a neighbour is made per call.
        const float along = dot(P - a, b - a);
        if (along < 0.0f || along > dot(b - a, b - a)) {
            // The contact moves on to the neighbouring segment.
            const int32_t moved = along < 0.0f ? wallPrevious(w.road, v.wallPoint) : wallNext(w.road, v.wallPoint);
            const course::WallPoint* q0 = wallAt(w.road, moved);
            const course::WallPoint* q1 = q0 ? wallAt(w.road, wallNext(w.road, moved)) : nullptr;
            if (!q0 || !q1) {
                v.flags &= ~1u;
                continue;
            }
            v.wallPoint = moved;
            a = wallPoint(*q0), b = wallPoint(*q1);
            const Vec d = unitOr(b - a, {1.0f, 0.0f});
            v.wallDirX = d.x, v.wallDirY = d.y;
        }
        const Vec dir = {v.wallDirX, v.wallDirY};
        const Vec n = {-dir.y, dir.x};  // towards the road
        const Vec vel = {r.velocity[0], r.velocity[1]};
        const float side = dot(P - a, n);
        // The contact ends when the car's centre moves away from the wall or the vertex is already
        // on the road's side. The velocity used is the centre's, without the part that comes from
        // turning.
        if (dot(vel, n) > 0.0f || side > 0.0f) {
            v.flags &= ~1u;
            continue;
        }
        shiftStart(r, (-side) * n);
        // The direction of the car's latest swept vertex hit goes before the vertex's own, so the
        // car's held vertices all slide along one line. Velocity (10, -2) along (1, 0) keeps (10,
        // 0) and removes (0, -2).
        const Vec slide = (r.lastWallDirX != 0.0f || r.lastWallDirY != 0.0f) ? Vec{r.lastWallDirX, r.lastWallDirY} : dir;
        const Vec kept = dot(vel, slide) * slide;
        const Vec removed = vel - kept;
        r.velocity[0] = kept.x, r.velocity[1] = kept.y;
        const Vec arm = startOf(v) - centre(r.start);
        // The lost momentum acts as an impulse of -mass * removed at the vertex, so a car held at
        // one corner is turned by the wall.
        r.yawRate -= cross(arm, removed) * r.mass * r.invInertia;
    }
}

// --- searches ------------------------------------------------------------------------------------

void clearPass(CarCollisionRecord& r) {
    // Forgets only what the last search found. The held flags and the front, rear, wall and car
    // marks survive, as the marks gather contacts from the whole tick.
    r.foundCar = r.foundWallVertex = r.foundWallEdge = 0;
    r.contactTime = r.carTime = r.wallTime = kNone;
    for (auto& v : r.vertex) v.hitFound = 0, v.hitFraction = kNone;
    for (auto& e : r.edge) e.hitFound = 0, e.hitFraction = kNone, e.hitWall = -1;
}

struct WallSweep {
    const CollisionWorld* world;
    CarCollisionRecord* car;
};

// Called for one wall segment at a time, it keeps the earliest crossing found so far on each
// vertex and edge. wallSearch picks among them when the walk is over.
void sweepWallPoint(const course::WallPoint* point, void* user) {
    WallSweep& s = *static_cast<WallSweep*>(user);
    const CourseRoadView& road = s.world->road;
    CarCollisionRecord& r = *s.car;
    const int32_t i0 = wallIndexOf(road, point);
    const course::WallPoint* next = wallAt(road, wallNext(road, i0));
    if (!next) return;
    const Vec P0 = wallPoint(*point), P1 = wallPoint(*next);
    const Vec d = P1 - P0;
    const float dd = dot(d, d);
    const bool passable = (point->flags & 2) != 0;
    for (auto& v : r.vertex) {
        // A vertex already held by a wall or a car isn't swept; the held-contact steps look after
        // it.
        if (v.flags) continue;
        const float s0 = cross(d, startOf(v) - P0), s1 = cross(d, endOf(v) - P0);
        if (!(s0 > 0.0f && s1 <= 0.0f)) continue;  // from the road's side across the line
        // The fraction of the move at which the line is reached. With d = (10, 0), a vertex going
        // from 0.3 on the road's side to 0.1 behind gives s0 = 3, s1 = -1 and t = 0.75.
        const float t = s0 != s1 ? s0 / (s0 - s1) : 1.0f;
        const Vec at = startOf(v) + t * (endOf(v) - startOf(v));
        const float along = dot(at - P0, d);
        if (along < 0.0f || along > dd) continue;
        if (passable || t >= v.hitFraction) continue;
        v.hitFound = 1;
        v.hitFraction = t;
        v.wallPoint = i0;
        const Vec u = unitOr(d, {1.0f, 0.0f});
        v.wallDirX = u.x, v.wallDirY = u.y;
    }
    // Points with flag 1 are also tested as corners that can strike between two vertices, which
    // the vertex sweep above can't notice. Passable segments give no contact of either kind.
    if (!(point->flags & 1) || passable) return;
    for (int k = 0; k < 8; ++k) {
        CollisionEdge& e = r.edge[k];
        const CollisionVertex& a = r.vertex[k];
        const CollisionVertex& b = r.vertex[(k + 1) % 8];
        // Above 0: the corner lies to the right of p -> q, outside the car.
        auto outside = [&](Vec p, Vec q) { return cross(P0 - p, q - p); };
        // Here the wall point is fixed and the car's edge moves, so the crossing is from outside
        // the edge at the start to inside at the end. The point must also lie between the edge's
        // ends, taken at the moment of crossing.
        const float o0 = outside(startOf(a), startOf(b)), o1 = outside(endOf(a), endOf(b));
        if (!(o0 > 0.0f && o1 <= 0.0f)) continue;
        const float t = o0 != o1 ? o0 / (o0 - o1) : 1.0f;
        const Vec pa = startOf(a) + t * (endOf(a) - startOf(a));
        const Vec pb = startOf(b) + t * (endOf(b) - startOf(b));
        const Vec ab = pb - pa;
        const float l = dot(ab, ab);
        const float u = l > 0.0f ? dot(P0 - pa, ab) / l : -1.0f;
        if (u < 0.0f || u > 1.0f || t >= e.hitFraction) continue;
        e.hitFound = 1;
        e.hitFraction = t;
        e.hitWall = i0;
    }
}

void wallSearch(CollisionWorld& w, CarCollisionRecord& r) {
    if (!w.road.valid()) return;
    float x0 = r.vertex[0].startX, x1 = x0, y0 = r.vertex[0].startY, y1 = y0;
    for (const auto& v : r.vertex) {
        x0 = std::min({x0, v.startX, v.endX});
        x1 = std::max({x1, v.startX, v.endX});
        y0 = std::min({y0, v.startY, v.endY});
        y1 = std::max({y1, v.startY, v.endY});
    }
    WallSweep sweep{&w, &r};
    // Wall z is minus ground y, so the y bounds change sign and swap: y from -3 to 5 becomes z
    // from -5 to 3.
    roadWalkWalls(w.road, sweepWallPoint, &sweep, r.gatheredSection, x0, -y1, x1, -y0);
    float best = kNone;
    int vertex = -1, edge = -1;
    for (int i = 0; i < 8; ++i) {
        const CollisionVertex& v = r.vertex[i];
        if (v.hitFound && !v.flags && v.hitFraction < best) best = v.hitFraction, vertex = i, edge = -1;
        const CollisionEdge& e = r.edge[i];
        if (e.hitFound && e.hitFraction < best) best = e.hitFraction, edge = i, vertex = -1;
    }
    if (vertex < 0 && edge < 0) return;
    // The hit fraction belongs to this pass's interval and is turned into one of the whole tick: a
    // start of 0.25 and a hit at 0.4 give 0.25 + 0.75 * 0.4 = 0.55. Contacts of different cars can
    // then be compared.
    r.wallTime = r.startFraction + (r.endFraction - r.startFraction) * best;
    r.contactTime = std::min(r.contactTime, r.wallTime);
    // Marked as soon as the search finds a wall, even if another contact comes earlier and is the
    // one resolved in this pass.
    r.wall = 1;
    if (vertex >= 0) {
        const CollisionVertex& v = r.vertex[vertex];
        r.foundWallVertex = 1;
        r.wallVertex = vertex;
        r.wallPoint = v.wallPoint;
        r.lastWallDirX = v.wallDirX;
        r.lastWallDirY = v.wallDirY;
        (vertex < 4 ? r.front : r.rear) = 1;
    } else {
        r.foundWallEdge = 1;
        r.wallEdge = edge;
        r.wallPoint = r.edge[edge].hitWall;
        if (edge >= 4 && edge <= 6) r.rear = 1;
    }
}

void carSearch(CollisionWorld& w, CarCollisionRecord& a, CarCollisionRecord& b) {
    // Finds the first vertex of b that enters an edge of a. The caller runs both orders, so a's
    // vertices against b's edges are covered when the roles are swapped. Poses and boxes must be
    // fresh from predict for both cars.
    if (!a.collidable || !b.collidable) return;
    if (a.boxMaxX < b.boxMinX || b.boxMaxX < a.boxMinX || a.boxMaxY < b.boxMinY || b.boxMaxY < a.boxMinY) return;
    const Vec d0 = centre(b.start) - centre(a.start);
    const Vec m = Vec{b.move.x, b.move.y} - Vec{a.move.x, a.move.y};
    const float mm = dot(m, m);
    // The moment of closest approach of the centres, held within the move. If even then they are
    // farther apart than both radii, no corner can reach.
    const float s = mm > 0.0f ? std::clamp(-dot(d0, m) / mm, 0.0f, 1.0f) : 0.0f;
    const Vec closest = d0 + s * m;
    const float reach = a.radius + b.radius;
    if (dot(closest, closest) > reach * reach) return;
    if (!sectionsMeet(w, a.gatheredSection, b.gatheredSection)) return;
    float best = kNone;
    int bestEdge = -1, bestVertex = -1;
    Vec bestPoint{0.0f, 0.0f};
    for (int j = 0; j < 8; ++j) {
        const CollisionVertex& v = b.vertex[j];
        if (v.flags) continue;
        const Vec wS = centre(b.start) + turn(b.start.heading, localOf(v));
        const Vec wE = centre(b.end) + turn(b.end.heading, localOf(v));
        // Seen from a's own frame at the start and at the end, a stands still and the vertex moves
        // in a straight line between the two points. Turning makes the true path curved, and
        // carImpulse closes the gap this leaves.
        const Vec pS = unturn(a.start.heading, wS - centre(a.start));
        const Vec pE = unturn(a.end.heading, wE - centre(a.end));
        for (int k = 0; k < 8; ++k) {
            const CollisionEdge& e = a.edge[k];
            const float s0 = e.normalX * pS.x + e.normalY * pS.y + e.k;
            const float s1 = e.normalX * pE.x + e.normalY * pE.y + e.k;
            if (!(s0 > 0.0f && s1 <= 0.0f)) continue;
            const float t = s0 != s1 ? s0 / (s0 - s1) : 1.0f;
            const Vec at = pS + t * (pE - pS);
            const Vec es = {e.startX, e.startY}, ee = {e.endX, e.endY};
            const Vec ed = ee - es;
            const float l = dot(ed, ed);
            const float u = l > 0.0f ? dot(at - es, ed) / l : -1.0f;
            if (u < 0.0f || u > 1.0f) continue;
            const float time = a.startFraction + (a.endFraction - a.startFraction) * t;
            if (time < 0.0f || time > 1.0f || time >= best) continue;
            best = time, bestEdge = k, bestVertex = j, bestPoint = at;
        }
    }
    if (bestEdge < 0) return;
    // An earlier car contact or wall vertex contact of a stands. An earlier wall edge contact
    // doesn't stop the car contact from being recorded; collisionResolve compares the two times.
    if (a.carTime < best || (a.foundWallVertex && a.wallTime < best)) return;
    a.foundCar = 1;
    a.carTime = best;
    a.contactTime = std::min(a.contactTime, best);
    a.carEdge = bestEdge;
    a.otherCar = b.index;
    a.otherVertex = bestVertex;
    // In a's local frame, so carImpulse can turn it into the world by a's heading once a has been
    // advanced.
    a.contactX = bestPoint.x;
    a.contactY = bestPoint.y;
    a.car = 1;
    if (bestEdge <= 2) a.front = 1;
    if (bestEdge >= 4 && bestEdge <= 6) a.rear = 1;
    b.car = 1;
    (bestVertex < 4 ? b.front : b.rear) = 1;
}

// --- impulses ------------------------------------------------------------------------------------

void carImpulse(CollisionWorld& w, CarCollisionRecord& a) {
    if (a.otherCar < 0 || a.otherCar >= w.count) return;
    CarCollisionRecord& b = w.records[a.otherCar];
    const CollisionEdge& edge = a.edge[a.carEdge];
    CollisionVertex& bv = b.vertex[a.otherVertex];
    // Points out of a, so closing speed along it is positive and j comes out negative: a is pushed
    // back and b gets the opposite.
    const Vec n = turn(a.start.heading, {edge.normalX, edge.normalY});
    const Vec rA = turn(a.start.heading, {a.contactX, a.contactY});
    const Vec rB = turn(b.start.heading, localOf(bv));
    const Vec vA = Vec{a.velocity[0], a.velocity[1]} + spin(a.yawRate, rA);
    const Vec vB = Vec{b.velocity[0], b.velocity[1]} + spin(b.yawRate, rB);
    const float cA = cross(rA, n), cB = cross(rB, n);
    const float denom = a.invMass + b.invMass + cA * cA * a.invInertia + cB * cB * b.invInertia;
    // Two cars of mass 1000 meeting centrally at a closing speed of 4 give a denominator of 0.002
    // and j = -3000. Each changes by 3, leaving them parting at 2, half the closing speed; the
    // strength grows by 3000 / 15000 = 0.2.
    const float j = denom != 0.0f ? -1.5f * dot(vA - vB, n) / denom : 0.0f;  // restitution 0.5
    a.strength += std::fabs(j) / 15000.0f;
    b.strength += std::fabs(j) / 15000.0f;
    // Close the gap the straight sweep leaves.
    const Vec edgeStart = centre(a.start) + turn(a.start.heading, {edge.startX, edge.startY});
    const float g = dot(centre(b.start) + rB - edgeStart, n);
    // Only a gap is closed here, half by each car. An overlap is left to the held contact, which
    // starts from the next round of heldCarContacts.
    if (g > 0.0f) {
        shiftStart(b, (-0.5f * g) * n);
        shiftStart(a, (0.5f * g) * n);
    }
    const Vec jn = j * n;
    a.velocity[0] += jn.x * a.invMass, a.velocity[1] += jn.y * a.invMass;
    a.yawRate += cross(rA, jn) * a.invInertia;
    b.velocity[0] -= jn.x * b.invMass, b.velocity[1] -= jn.y * b.invMass;
    b.yawRate -= cross(rB, jn) * b.invInertia;
    // The hold is kept on b's vertex and names a's edge, so heldCarContacts finds it when it
    // handles b.
    bv.flags |= 2u;
    bv.otherCar = a.index;
    bv.otherEdge = a.carEdge;
    report(a, 1, a.carEdge + 8, std::fabs(j));
    report(b, 1, a.otherVertex, std::fabs(j));
}

// The wall's impulse at r (from the centre) along n, with friction; restitution 0.05.
void wallImpulse(CarCollisionRecord& r, Vec arm, Vec n, int reportIndex) {
    // Works on the speed of the touching point, turning included. The sign of n doesn't matter
    // because it enters the impulse twice: vertex hits pass the wall's normal and edge hits the
    // car's own.
    const Vec vp = Vec{r.velocity[0], r.velocity[1]} + spin(r.yawRate, arm);
    const float c = cross(arm, n);
    const float denom = r.invMass + c * c * r.invInertia;
    // The wall has no inverse mass in the sum. A central hit at 10 with mass 1000 gives an impulse
    // of 10500, so the car leaves at 0.5 and its strength grows by 0.105.
    const float j = denom != 0.0f ? -1.05f * dot(vp, n) / denom : 0.0f;
    r.strength += std::fabs(j) / 100000.0f;
    report(r, 0, reportIndex, std::fabs(j));
    const Vec jn = j * n;
    const Vec vt = vp - dot(vp, n) * n;
    // Friction acts against the sliding along the wall and the vertical speed together, as one
    // three-part vector.
    const float u[3] = {-vt.x, -vt.y, -r.velocity[2]};
    const float ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    float f[3] = {0.0f, 0.0f, 0.0f};
    if (ul > 0.0f) {
        // Half the wall's impulse, but no more than would stop the sliding, so friction can't
        // drive the car backwards along the wall.
        const float size = std::min(r.mass * ul, 0.5f * std::sqrt(dot(jn, jn)));
        for (int k = 0; k < 3; ++k) f[k] = u[k] / ul * size;
    }
    r.velocity[0] += (jn.x + f[0]) * r.invMass;
    r.velocity[1] += (jn.y + f[1]) * r.invMass;
    const float vz = r.velocity[2] + f[2] * r.invMass;
    // The cap above already keeps friction from reversing the vertical speed; this catches a
    // change of sign from rounding and sets it to zero.
    r.velocity[2] = (vz > 0.0f && r.velocity[2] < 0.0f) || (vz < 0.0f && r.velocity[2] > 0.0f) ? 0.0f : vz;
    r.yawRate += cross(arm, jn) * r.invInertia;  // friction does not turn the car
}

void wallVertexImpulse(CollisionWorld& w, CarCollisionRecord& r) {
    CollisionVertex& v = r.vertex[r.wallVertex];
    const Vec d = {v.wallDirX, v.wallDirY};
    const Vec n = {-d.y, d.x};
    const Vec arm = turn(r.start.heading, localOf(v));
    const course::WallPoint* p0 = wallAt(w.road, v.wallPoint);
    // The impulse's report and friction come first; then the vertex is put back on the line.
    wallImpulse(r, arm, n, r.wallVertex);
    // Only a vertex behind the line is moved. The shift is to the start pose, from which the next
    // predict goes on.
    if (p0) {
        const float side = dot(startOf(v) - wallPoint(*p0), n);
        if (side < 0.0f) shiftStart(r, (-side) * n);
    }
    // From here heldWallContacts takes over this vertex, and the sweeps skip it until the flag is
    // cleared.
    v.flags |= 1u;
}

// No flag is set for an edge, so this contact isn't held: a later sweep finds it again only if the
// corner once more passes from outside the edge to inside.
void wallEdgeImpulse(CollisionWorld& w, CarCollisionRecord& r) {
    const course::WallPoint* p = wallAt(w.road, r.wallPoint);
    if (!p) return;
    const CollisionEdge& e = r.edge[r.wallEdge];
    const Vec n = turn(r.start.heading, {e.normalX, e.normalY});
    wallImpulse(r, wallPoint(*p) - centre(r.start), n, r.wallEdge + 8);
}

// --- tick end ------------------------------------------------------------------------------------

void stuckTurn(CarCollisionRecord& r, float lastContact) {
    // Lets a nearly stationary car that touches something at the very start of the tick turn by
    // its steering. lastContact is 1 when the tick had no contact, so a free car is never turned
    // here.
    if (std::fabs(r.velocity[0]) < 1.0f && std::fabs(r.velocity[1]) < 1.0f && lastContact < 0.1f) {
        const float steer = r.dynamics ? float(r.dynamics->steerPercent) : 0.0f;
        // Half steering with a step of 0.02 adds 0.5 * 20 * 0.02 = 0.2 to the yaw rate. The end
        // pose is then predicted again, so that the turn counts in this tick.
        r.yawRate += steer / 100.0f * 20.0f * r.stepTime;
        predict(r);
    }
}

struct PushOut {
    const CollisionWorld* world;
    CarCollisionRecord* car;
};

// Works on end poses, unlike the sweeps: it looks for a vertex behind a segment whose neighbour is
// on the road's side, and moves the whole car.
void pushOutAt(const course::WallPoint* point, void* user) {
    PushOut& s = *static_cast<PushOut*>(user);
    const CourseRoadView& road = s.world->road;
    CarCollisionRecord& r = *s.car;
    const int32_t i0 = wallIndexOf(road, point);
    const course::WallPoint* next = wallAt(road, wallNext(road, i0));
    if (!next) return;
    const Vec P0 = wallPoint(*point), P1 = wallPoint(*next);
    const Vec d = P1 - P0;
    const float dd = dot(d, d);
    if (dd <= 0.0f) return;
    const Vec dir = unitOr(d, {1.0f, 0.0f});
    const Vec nL = {-dir.y, dir.x};
    for (int i = 0; i < 8; ++i) {
        for (int test = 0; test < 2; ++test) {
            CollisionVertex& v = r.vertex[i];
            // A held vertex is left alone. This also ends the second test once the first has
            // pushed the vertex out and flagged it.
            if (v.flags) break;
            const CollisionVertex& nb = r.vertex[test == 0 ? (i + 7) % 8 : (i + 1) % 8];
            // Read afresh in each round, since a push in an earlier one has moved all the end
            // vertices.
            const Vec a = endOf(v), b = endOf(nb);
            const float sa = dot(a - P0, nL), sb = dot(b - P0, nL);
            if (!(sa < 0.0f && sb >= 0.0f)) continue;
            // The car's edge from the vertex to its neighbour must cross the segment.
            const float t = sa / (sa - sb);
            const Vec x = a + t * (b - a);
            const float along = dot(x - P0, d);
            if (along < 0.0f || along > dd) continue;
            const float u = dot(a - P0, d) / dd;
            const Vec en = unitOr({b.y - a.y, a.x - b.x}, {0.0f, 0.0f});
            // The vertex lies past an end of the segment, so it is the wall's end that sticks into
            // the car's edge. The car moves across that edge until the edge's line runs through
            // the end point.
            if (u < 0.0f) {
                shiftEnd(r, dot(P0 - a, en) * en);
            } else if (u > 1.0f) {
                shiftEnd(r, dot(P1 - a, en) * en);
            } else if (sa * sa > 0.25f) {
                const Vec foot = a - sa * nL;
                shiftEnd(r, (test == 0 ? P1 : P0) - foot);
            } else {
                // A shallow vertex is put straight back on the line and held, so the next tick
                // treats it as a touching corner.
                shiftEnd(r, (-sa) * nL);
                v.flags |= 1u;
                v.wallPoint = i0;
                v.wallDirX = dir.x, v.wallDirY = dir.y;
            }
        }
    }
}

void restPushOut(CollisionWorld& w, CarCollisionRecord& r) {
    // Needs the end vertices of the last predict. The box comes from the ends only, since nothing
    // is swept here.
    if (!w.road.valid()) return;
    float x0 = r.vertex[0].endX, x1 = x0, y0 = r.vertex[0].endY, y1 = y0;
    for (const auto& v : r.vertex) {
        x0 = std::min(x0, v.endX), x1 = std::max(x1, v.endX);
        y0 = std::min(y0, v.endY), y1 = std::max(y1, v.endY);
    }
    PushOut p{&w, &r};
    roadWalkWalls(w.road, pushOutAt, &p, r.gatheredSection, x0, -y1, x1, -y0);
}

// Fills the gathered copies only; the cars themselves change in scatterCarStates. The yaw rate is
// limited here, after all the impulses.
void writeBack(CarCollisionRecord& r) {
    r.gathered[0] = r.end.x;
    r.gathered[1] = r.end.y;
    r.gathered[2] = r.end.z;
    r.gathered[3] = r.velocity[0];
    r.gathered[4] = r.velocity[1];
    r.gathered[5] = r.velocity[2];
    r.gathered[7] = std::clamp(r.yawRate, -kYawRateLimit, kYawRateLimit);
    float h = r.end.heading;
    // Whole turns come off only once they add up to eight.
    const int turns = int((std::fabs(h) + kCollisionPi) / (2.0f * kCollisionPi));
    if (turns >= 8) h += (h < 0.0f ? 1.0f : -1.0f) * float(turns) * 2.0f * kCollisionPi;
    r.gathered[6] = h;
}

void strengthDisplay(CarCollisionRecord& r) {
    if (!r.dynamics) return;
    const float s = std::min(r.strength, 1.0f);
    // Written straight into the car, without passing through scatterCarStates.
    float& shown = r.dynamics->contactStrength;
    if (r.holdCount > 0) {
        --r.holdCount;
        // Only a contact stronger than the held one restarts the count, so steady light scraping
        // doesn't prolong an old hit. What is shown never falls during the hold; it goes to zero
        // when the count runs out.
        if (s > r.holdStrength) {
            r.holdCount = kHoldFrames;
            r.holdStrength = s;
            if (s > shown) shown = s;
        }
        if (r.holdCount == 0) shown = 0.0f;
    } else if (s > 0.0f) {
        shown = r.holdStrength = s;
        r.holdCount = kHoldFrames;
    }
}

void tickEnd(CollisionWorld& w, CarCollisionRecord& r, float lastContact) {
    // The order matters: the stuck turn predicts the end pose anew and would undo a push-out made
    // before it, and the pushed-out pose has to be in place before it is written back.
    stuckTurn(r, lastContact);
    restPushOut(w, r);
    writeBack(r);
    strengthDisplay(r);
}

}  // namespace

void collisionSetContactHook(CollisionContactFn hook) { gContactHook = hook; }

// Sets up every record, those past count without a car. The records keep pointers into cars, so
// that array must stay where it is for as long as the world is used.
void collisionWorldInit(CollisionWorld& world, CarDynamics* cars, int count, const CourseRoadView& road) {
    world.count = std::clamp(count, 0, kCollisionCars);
    world.road = road;
    for (int i = 0; i < kCollisionCars; ++i) initRecord(world.records[i], i < world.count && cars ? &cars[i] : nullptr, i);
}

// Adds cars without touching the records already in use, whose held contacts and car pointers
// stay. A smaller count changes nothing.
void collisionWorldGrow(CollisionWorld& world, CarDynamics* cars, int count) {
    const int n = std::clamp(count, 0, kCollisionCars);
    for (int i = world.count; i < n; ++i) initRecord(world.records[i], cars ? &cars[i] : nullptr, i);
    world.count = std::max(world.count, n);
}

void collisionCarReset(CollisionWorld& world, int i) {
    if (i < 0 || i >= kCollisionCars) return;
    // The pointer is saved first because initRecord clears the whole record before it stores the
    // car again.
    CarDynamics* car = world.records[i].dynamics;
    initRecord(world.records[i], car, i);
}

// Must run before each resolve, since tickStart reads only these copies for position, velocity and
// yaw. The road section is taken too, but never written back.
void gatherCarStates(CollisionWorld& world) {
    for (int i = 0; i < world.count; ++i) {
        CarCollisionRecord& r = world.records[i];
        if (!r.dynamics) continue;
        const CarDynamics& c = *r.dynamics;
        r.gathered[0] = c.position[0], r.gathered[1] = c.position[1], r.gathered[2] = c.position[2];
        r.gathered[3] = c.velocity[0], r.gathered[4] = c.velocity[1], r.gathered[5] = c.velocity[2];
        r.gathered[6] = c.yaw;
        r.gathered[7] = c.yawRate;
        r.gatheredSection = c.roadSection;
    }
}

void scatterCarStates(CollisionWorld& world) {
    for (int i = 0; i < world.count; ++i) {
        CarCollisionRecord& r = world.records[i];
        if (!r.dynamics) continue;
        CarDynamics& c = *r.dynamics;
        c.position[0] = r.gathered[0], c.position[1] = r.gathered[1], c.position[2] = r.gathered[2];
        c.velocity[0] = r.gathered[3], c.velocity[1] = r.gathered[4], c.velocity[2] = r.gathered[5];
        c.yaw = r.gathered[6];
        c.yawRate = r.gathered[7];
    }
}

// Handles one contact per pass, the earliest among all the cars, so a tick resolves at most two by
// impulse.
void collisionResolve(CollisionWorld& world) {
    const int n = world.count;
    for (int i = 0; i < n; ++i) {
        if (world.records[i].dynamics) tickStart(world.records[i]);
    }
    float lastContact = 1.0f;
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) {
                // Both orders of each pair are needed, as separate tests only the second car's
                // vertices against the first car's outline.
                if (a != b && world.records[a].dynamics && world.records[b].dynamics) separate(world, world.records[a], world.records[b]);
            }
        }
        for (int i = 0; i < n; ++i) {
            if (!world.records[i].dynamics) continue;
            heldCarContacts(world, world.records[i]);
            heldWallContacts(world, world.records[i]);
        }
        // A loop of its own, because the held contacts above can also shift cars that come earlier
        // in the list.
        for (int i = 0; i < n; ++i) {
            if (world.records[i].dynamics) predict(world.records[i]);
        }
        float best = kNone;
        int who = -1, what = 0;  // 1 a wall contact, 2 a car contact
        for (int i = 0; i < n; ++i) {
            CarCollisionRecord& r = world.records[i];
            if (!r.dynamics) continue;
            clearPass(r);
            wallSearch(world, r);
            for (int j = 0; j < n; ++j) {
                if (j != i && world.records[j].dynamics) carSearch(world, r, world.records[j]);
            }
        }
        for (int i = 0; i < n; ++i) {
            const CarCollisionRecord& r = world.records[i];
            // On a tie the contact looked at first stays: a wall before a car for the same record,
            // and the lower index among records.
            if ((r.foundWallVertex || r.foundWallEdge) && r.wallTime < best) best = r.wallTime, who = i, what = 1;
            if (r.foundCar && r.carTime < best) best = r.carTime, who = i, what = 2;
        }
        if (who < 0) break;
        // All the cars move on to the contact, not just the ones that touch, so that the next
        // pass's sweeps begin at one shared moment.
        for (int i = 0; i < n; ++i) {
            if (world.records[i].dynamics) advanceTo(world.records[i], best);
        }
        CarCollisionRecord& r = world.records[who];
        if (what == 2) {
            carImpulse(world, r);
        } else if (r.foundWallVertex) {
            wallVertexImpulse(world, r);
        } else {
            wallEdgeImpulse(world, r);
        }
        // Shared by all the cars: the stuck turn goes by the last contact of the tick, whichever
        // car had it.
        lastContact = best;
    }
    for (int i = 0; i < n; ++i) {
        if (world.records[i].dynamics) tickEnd(world, world.records[i], lastContact);
    }
}

// The same passes for a single car, with walls only searched for. Held car contacts are still
// corrected and may shift the other car's record, but only this car's gathered state is written
// back.
void collisionResolveAlone(CollisionWorld& world, int i) {
    if (i < 0 || i >= world.count || !world.records[i].dynamics) return;
    CarCollisionRecord& r = world.records[i];
    tickStart(r);
    float lastContact = 1.0f;
    for (int pass = 0; pass < 2; ++pass) {
        heldCarContacts(world, r);
        heldWallContacts(world, r);
        predict(r);
        clearPass(r);
        wallSearch(world, r);
        if (!r.foundWallVertex && !r.foundWallEdge) break;
        advanceTo(r, r.wallTime);
        if (r.foundWallVertex) {
            wallVertexImpulse(world, r);
        } else {
            wallEdgeImpulse(world, r);
        }
        lastContact = r.wallTime;
    }
    tickEnd(world, r, lastContact);
}

namespace {

// Lowest byte first whatever the machine's own order, so 0x0102 is stored as 02 01 00 00.
void putWord(uint8_t* at, uint32_t v) {
    for (int k = 0; k < 4; ++k) at[k] = uint8_t(v >> (8 * k));
}

uint32_t getWord(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void putFloat(uint8_t* at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putWord(at, v);
}

float getFloat(const uint8_t* at) {
    const uint32_t v = getWord(at);
    float f;
    std::memcpy(&f, &v, 4);
    // An infinity or NaN in a block becomes 0, so it can't spread into the poses.
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

void collisionSnapshotSave(const CollisionWorld& world, int i, uint8_t block[kCollisionSnapshotSize]) {
    std::memset(block, 0, kCollisionSnapshotSize);
    // The word before this stays 0 from the clearing, and collisionSnapshotLoad checks both. An
    // index out of range yields a block with just this header.
    putWord(block + 4, kCollisionSnapshotSize);
    if (i < 0 || i >= kCollisionCars) return;
    const CarCollisionRecord& r = world.records[i];
    for (int k = 0; k < 8; ++k) {
        const CollisionVertex& v = r.vertex[k];
        // Eight bytes of header, then 68 for each vertex: vertex 1 starts at 76 and the last ends
        // at 552. Load uses the same offsets, so the two must change together.
        uint8_t* at = block + 8 + 68 * k;
        const float f[8] = {v.localX, v.localY, v.dirX, v.dirY, v.startX, v.startY, v.endX, v.endY};
        for (int n = 0; n < 8; ++n) putFloat(at + 4 * n, f[n]);
        putWord(at + 32, v.flags);
        putWord(at + 36, v.hitFound);
        putFloat(at + 40, v.hitFraction);
        putWord(at + 44, uint32_t(v.wallPoint));
        putFloat(at + 48, v.wallDirX);
        putFloat(at + 52, v.wallDirY);
        putWord(at + 56, uint32_t(v.otherCar));
        putWord(at + 60, uint32_t(v.otherEdge));
        putWord(at + 64, 0);
    }
}

bool collisionSnapshotLoad(CollisionWorld& world, int i, const uint8_t block[kCollisionSnapshotSize]) {
    if (i < 0 || i >= kCollisionCars) return false;
    // A block with another header is refused before anything in the record has changed.
    if (getWord(block) != 0 || getWord(block + 4) != kCollisionSnapshotSize) return false;
    CarCollisionRecord& r = world.records[i];
    for (int k = 0; k < 8; ++k) {
        CollisionVertex& v = r.vertex[k];
        const uint8_t* at = block + 8 + 68 * k;
        // The outline is the car's own; only the positions and the contacts come back.
        v.startX = getFloat(at + 16), v.startY = getFloat(at + 20);
        v.endX = getFloat(at + 24), v.endY = getFloat(at + 28);
        // Only the wall and car bits are taken over.
        v.flags = getWord(at + 32) & 3u;
        // Search results aren't restored, as clearPass resets them before each search.
        v.hitFound = 0;
        v.hitFraction = kNone;
        v.wallPoint = int32_t(getWord(at + 44));
        const Vec d = unitOr({getFloat(at + 48), getFloat(at + 52)}, {1.0f, 0.0f});
        v.wallDirX = d.x, v.wallDirY = d.y;
        v.otherCar = int32_t(getWord(at + 56));
        v.otherEdge = int32_t(getWord(at + 60));
        // Checked against this world's road, so the road must be set before loading. A wall
        // contact whose point isn't there is dropped.
        if (!wallAt(world.road, v.wallPoint)) {
            v.wallPoint = -1;
            v.flags &= ~1u;
        }
        // Likewise the other car must be within the current count and not the car itself, so the
        // world should hold all its cars before a load.
        if (v.otherCar < 0 || v.otherCar >= world.count || v.otherCar == i || v.otherEdge < 0 || v.otherEdge > 7) {
            v.otherCar = v.otherEdge = -1;
            v.flags &= ~2u;
        }
    }
    // Makes the next tickStart go on from the end vertices just loaded instead of building new
    // ones from the pose.
    r.initialised = 1;
    return true;
}

// These marks describe the last resolve and are cleared in the next tickStart. An index outside
// the world's cars answers false.
bool collisionFrontContact(const CollisionWorld& w, int i) { return i >= 0 && i < w.count && w.records[i].front; }
bool collisionRearContact(const CollisionWorld& w, int i) { return i >= 0 && i < w.count && w.records[i].rear; }
bool collisionWallContact(const CollisionWorld& w, int i) { return i >= 0 && i < w.count && w.records[i].wall; }
bool collisionCarTouched(const CollisionWorld& w, int i) {
    return i >= 0 && i < w.count && (w.records[i].wall || w.records[i].car);
}

}  // namespace dynamics
