/*
 * Brings decoded movie frames from a ring of shared textures into one private texture that draws
 * sample. Setting the slots only stores the handles and raises a generation; the next update or
 * bind notices it, releases the old objects and opens the new ones. Publishing names a slot and
 * frame, and the next bind hands that copy to the device table. The slot's busy count is raised
 * before the hand-over and lowered by rvg_movie_copy_run, so the two must stay paired.
 */
#include "engine/rvg/textures/rvg_movie.h"

#include <atomic>
#include <mutex>

#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_texture_bind.h"

namespace {

struct Movie {
    std::mutex lock;  // the slots' set-up and their opening
    int count = 0, width = 0, height = 0;
    void* handles[kRvgMovieSlots] = {};
    void* textures[kRvgMovieSlots] = {};
    void* mutexes[kRvgMovieSlots] = {};
    std::atomic<uint32_t> frames[kRvgMovieSlots] = {};
    std::atomic<int32_t> busy[kRvgMovieSlots] = {};
    std::atomic<int32_t> generation{0};
    int32_t opened = 0;  // the generation last opened
    void* shown = nullptr;
    void* view = nullptr;
    // The slot is in the low 8 bits and the frame above them, so one load reads a matching pair;
    // slot 3 with frame 100 is 25603. 0 means nothing is published.
    std::atomic<uint64_t> published{0};
    uint64_t last_shown = 0;
};

Movie& movie() {
    static Movie m;
    return m;
}

const RvgMovieDevice* g_device = nullptr;
// Kept apart from the pointer because null is a valid choice of device and must not cause another
// look-up.
bool g_device_chosen = false;

const RvgMovieDevice* device() {
    if (!g_device_chosen) {
        g_device = rvg_movie_platform_device();
        g_device_chosen = true;
    }
    return g_device;
}

bool valid(int slot) { return slot >= 0 && slot < kRvgMovieSlots; }

void releaseObject(void*& object) {
    if (object && device()) device()->release(object);
    object = nullptr;
}

}  // namespace

void rvg_movie_device_set(const RvgMovieDevice* d) {
    g_device = d;
    g_device_chosen = true;
}

void rvg_movie_slots_set(void* const* handles, int count, int width, int height) {
    Movie& m = movie();
    std::lock_guard hold(m.lock);
    m.count = count < 0 ? 0 : count > kRvgMovieSlots ? kRvgMovieSlots : count;
    m.width = width;
    m.height = height;
    for (int s = 0; s < kRvgMovieSlots; ++s) {
        m.handles[s] = handles && s < m.count ? handles[s] : nullptr;
        // Frame 0 makes a copy still queued for the old set fail its frame check in
        // rvg_movie_copy_run.
        m.frames[s].store(0);
    }
    m.published.store(0);
    m.generation.fetch_add(1);
}

void rvg_movie_frame_number(int slot, uint32_t frame) {
    if (valid(slot)) movie().frames[slot].store(frame);
}

void rvg_movie_frame_publish(int slot, uint32_t frame) {
    if (valid(slot) && frame != 0) movie().published.store(uint64_t(slot) | uint64_t(frame) << 8);
}

bool rvg_movie_slot_busy(int slot) { return valid(slot) && movie().busy[slot].load() != 0; }

// Takes no lock, since rvg_movie_update calls it while holding the mutex, which cannot be taken
// twice.
void rvg_movie_release_all() {
    Movie& m = movie();
    for (int s = 0; s < kRvgMovieSlots; ++s) {
        releaseObject(m.mutexes[s]);
        releaseObject(m.textures[s]);
    }
    releaseObject(m.view);
    releaseObject(m.shown);
    m.last_shown = 0;
}

void rvg_movie_update() {
    Movie& m = movie();
    if (m.generation.load() == m.opened) return;
    std::lock_guard hold(m.lock);
    // Recorded before anything is opened, so a set that fails is not tried again at each draw,
    // only when new slots are set.
    m.opened = m.generation.load();
    rvg_movie_release_all();
    const RvgMovieDevice* d = device();
    if (!d || m.count == 0) return;
    for (int s = 0; s < m.count; ++s) {
        if (!m.handles[s] || !d->open(m.handles[s], &m.textures[s], &m.mutexes[s])) {
            rvg_log_once("rvg-movie-open", "rvg: a movie's shared texture does not open here");
            rvg_movie_release_all();
            return;
        }
    }
    if (!d->make_shown(m.textures[0], &m.shown, &m.view)) {
        rvg_log_once("rvg-movie-shown", "rvg: no texture for a %dx%d movie", m.width, m.height);
        rvg_movie_release_all();
    }
}

bool rvg_movie_bind(RvgTextureLookup* out) {
    rvg_movie_update();
    Movie& m = movie();
    if (!m.view) return false;
    const uint64_t p = m.published.load();
    if (p != 0 && p != m.last_shown) {
        const int s = int(p & 0xFF);
        if (s < kRvgMovieSlots && m.textures[s]) {
            // Raised first because the device may run the copy at once, and the copy lowers it.
            m.busy[s].fetch_add(1);
            device()->copy(s, uint32_t(p >> 8), m.shown, m.textures[s], m.mutexes[s]);
        }
        m.last_shown = p;
    }
    *out = RvgTextureLookup{};
    out->view = m.view;
    out->region[2] = 1024;
    out->region[3] = 1024;
    return true;
}

void rvg_movie_copy_run(int slot, uint32_t frame, void* shown, void* texture, void* mutex) {
    if (!valid(slot)) return;
    Movie& m = movie();
    const RvgMovieDevice* d = device();
    // The frame is compared again because the decoder may have taken the slot back while the copy
    // waited. In that case, or on a timeout, the shown texture keeps its earlier picture.
    if (d && m.frames[slot].load() == frame && d->acquire(mutex, 20)) {
        d->copy_resource(shown, texture);
        d->unlock(mutex);
    }
    m.busy[slot].fetch_sub(1);
}
