#include "game/menu/screens/menu_movie.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "engine/movie/decode/movie_decoder.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_texture.h"
#include "game/menu/framework/menu_view.h"
#include "game/movie/movie_stream.h"
#include "game/movie/mpegif.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace kzqx_menu {

namespace {

constexpr int kStartWaitFields = 120;
constexpr int kPreloadLimit = 0x500000;
constexpr int64_t kNoLimit = INT64_MAX;
char g_preloadName[512] = {};

int powerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n && p < 1024) p <<= 1;
    return p;
}

// Uploads are recorded by reference and run after the frame is handed over: the pictures sent
// live in buffers of the game heap that are taken in turn, so a buffer is not written again
// while a frame that reads it may still be waiting.
constexpr int kUploadBuffers = 3;
uint32_t* g_upload[kUploadBuffers] = {};
uint32_t g_uploadPixels = 0;
int g_uploadNext = 0;

uint32_t* uploadBuffer(uint32_t pixels) {
    if (pixels > g_uploadPixels) {
        for (auto*& b : g_upload) {
            gameHeapFree(b);
            b = nullptr;
        }
        for (auto*& b : g_upload) b = static_cast<uint32_t*>(gameHeapMemalign(64, size_t(pixels) * 4));
        g_uploadPixels = pixels;
        for (auto* b : g_upload)
            if (!b) g_uploadPixels = 0;
    }
    if (!g_uploadPixels) return nullptr;
    g_uploadNext = (g_uploadNext + 1) % kUploadBuffers;
    return g_upload[g_uploadNext];
}

}  // namespace

// Within half a frame a second of 29.97 a movie is taken as NTSC and paced by the field parity.
bool movieRateIsNtsc(double rate) { return rate <= 1.0 || (rate > 29.97002997002997 - 0.5 && rate < 29.97002997002997 + 0.5); }

void ntscSoundWindow(int64_t n, int64_t* start, int64_t* end) {
    const int64_t q = n * 2000000000 / 59933;
    *start = q < 16685 ? q : q - 16685;
    *end = (n + 1) * 2000000000 / 59933 + 16685;
}

int64_t fieldClockFrame(int64_t clock, double rate, int32_t* parity) {
    const auto m = int64_t(double(clock) * 2.0 * rate * 1001.0 / 60000.0);
    *parity = (m % 2 == 0) ? 1 : 0;
    return m / 2;
}

MenuMovie& menuMovie() {
    static MenuMovie movie;
    return movie;
}

MenuMovie::~MenuMovie() { stop(); }

void MenuMovie::open(int w, int h) {
    if (!decoder) decoder = new mpegif(1, 4, 10, 11, w, h);
    fieldMode = 1;
    setSize(w, h);
    frameCounter = -1;
    heldFlag = 0;
    fieldParity = 0;
}

void MenuMovie::setSize(int w, int h) {
    width = w;
    height = h;
    textureWidth = powerOfTwoAtLeast(w);
    textureHeight = powerOfTwoAtLeast(fieldMode == 1 ? h / 2 : h);
}

void MenuMovie::preload(const char* name) {
    if (!decoder || !name) return;
    decoder->preload(name, kPreloadLimit);
    std::strncpy(g_preloadName, name, sizeof g_preloadName - 1);
    preloaded = true;
}

void MenuMovie::dropPreload() {
    if (!decoder) return;
    decoder->free_preload();
    g_preloadName[0] = 0;
    preloaded = false;
}

bool MenuMovie::tryStart(const char* name, int option1, int option2) {
    if (!decoder || !name) return false;
    startedPreloaded = preloaded && std::strcmp(name, g_preloadName) == 0;
    const int answer = decoder->start(name, option1 != 0, option2, 1);
    held = current_ = nullptr;
    fieldClock = -1;
    return answer != 0;
}

void MenuMovie::start(const MovieDescription& d) {
    frameCounter = -1;
    fieldMode = d.fieldMode;
    setSize(d.width, d.height);
    if (!decoder) return;
    while (tryStart(d.name, d.option1, d.option2)) waitFields(1);
    int w = 0, h = 0;
    for (int field = 0; decoder->picture_size(&w, &h) != 0; ++field) {
        // A movie the data lacks (the interface logged it) gives no picture: no wait for one. The
        // movie thread of a found one has set its status by the second field.
        if (field >= 2 && decoder->status() == 4) return;
        if (field >= kStartWaitFields) {
            gamePrintf("menus: movie %s: no frame after %d vsyncs\n", d.name, kStartWaitFields);
            return;
        }
        waitFields(1);
    }
}

void MenuMovie::setSoundWindow(int64_t start, int64_t end) { movie_sound_sync(start, end); }

bool MenuMovie::takeFrame() {
    if (held) decoder->release_picture();
    held = nullptr;
    const uint8_t* frame = decoder->current_picture();
    if (!frame) return false;
    held = current_ = frame;
    movie_gpu_frame_release(frame);
    return true;
}

void MenuMovie::noFrame() {
    if (frameCounter >= 0 && decoder->command(4, nullptr) != 4) setSoundWindow(0, kNoLimit);
}

void MenuMovie::update() {
    if (!decoder || heldFlag) return;
    const double rate = movie_frame_rate();
    if (movieRateIsNtsc(rate) || frameCounter < 0) {
        const bool take = fieldParity == 0;
        fieldParity ^= 1;
        if (!take) return;
        if (!takeFrame()) {
            noFrame();
            return;
        }
        const int64_t n = frameCounter++;
        if (n >= 0) {
            int64_t start = 0, end = 0;
            ntscSoundWindow(n, &start, &end);
            setSoundWindow(start, end);
        }
        return;
    }
    if (fieldClock < 0) fieldClock = 2 * int64_t(frameCounter);
    ++fieldClock;
    const int64_t due = fieldClockFrame(fieldClock, rate, &fieldParity);
    if (due <= frameCounter) return;
    if (!takeFrame()) {
        noFrame();
        return;
    }
    const auto t = double(frameCounter++);
    const double half = 500000.0 / rate, at = t * 1000000.0 / rate;
    setSoundWindow(int64_t(at < half ? at : at - half), int64_t((t + 1) * 1000000.0 / rate + half));
}

void bindHostPicture(uint32_t address, bool movieTexture) {
    rvgFlushState();
    rvgTexFlush();
    rvgTexImage(0, address, 0, 0);
    rvgTexSize(1024, 1024);
    rvgTexClampRegion(0, 0, 1023);
    rvgTexClampRegion(1, 0, 1023);
    rvgTexParameter(4, 1);
    rvgTexParameter(5, 1);
    rvgTexParameter(1, 0);
    rvgTexParameter(7, 0);
    if (movieTexture) rvgTexParameter(0, 0);
    rvgTexParameter(2, 1);
    rvgTexParameter(3, 1);
}

// A frame decoded on the graphics card is drawn from the renderer's movie texture, named by
// the last block with buffer width and format 0.
void MenuMovie::bindCardFrame() {
    bindHostPicture(0xfffc0, true);
    cardFrame = true;
    bound = 1;
}

void MenuMovie::bindFrame() {
    if (!current_) return;
    if (movie_gpu_frame_draw(current_, fieldParity == 0 ? 1 : 0)) {
        bindCardFrame();
        return;
    }
    if (movie_is_mp4() && fieldMode != 1) {
        fieldMode = 1;
        setSize(width, height);
    }
    int w = 0, h = 0;
    if (decoder && decoder->picture_size(&w, &h) == 0 && w > 0 && h > 0 && (w != width || h != height)) {
        gamePrintf("PC: menu movie: %d x %d pictures (asked %d x %d)\n", w, h, width, height);
        setSize(w, h);
    }
    const int columns = width / 16, rows = height / 16;
    if (columns <= 0 || rows <= 0) return;
    // Field mode shows one of the two fields the decoder stacks one above the other: the upper
    // on odd fields, the lower on even ones.
    const bool field = fieldMode == 1;
    const int firstRow = field ? (fieldParity == 1 ? 0 : rows / 2) : 0;
    const int shownRows = field ? rows / 2 : rows;
    if (shownRows <= 0) return;
    frame.releaseVram();
    frame.psm = 0;
    frame.width = width;
    frame.height = shownRows * 16;
    frame.allocate("menu movie");
    if (frame.address < 0) return;
    const int stride = (width + 63) & ~63;
    uint32_t* pixels = uploadBuffer(uint32_t(stride) * uint32_t(frame.height));
    if (!pixels) return;
    for (int bx = 0; bx < columns; ++bx) {
        for (int by = 0; by < shownRows; ++by) {
            const uint8_t* block = current_ + (size_t(bx) * size_t(rows) + size_t(firstRow + by)) * 1024;
            for (int y = 0; y < 16; ++y)
                std::memcpy(pixels + size_t(by * 16 + y) * size_t(stride) + size_t(bx) * 16, block + y * 64, 64);
        }
    }
    rvgTexUpload(uint32_t(frame.address), 0, uint32_t(stride), 0, 0, width, frame.height, pixels);
    frame.bindAsTexture();
    rvgTexParameter(2, 1);
    rvgTexParameter(3, 1);
    bound = 1;
}

float MenuMovie::textureU(float u) const { return cardFrame ? u * 1024.0f : u * float((frame.width + 63) & ~63); }

float MenuMovie::textureV(float v) const {
    return cardFrame ? v * 1024.0f : v * float(frame.height) + fieldOffset();
}

void MenuMovie::endDraw() {
    if (decoder) frame.releaseVram();
    if (cardFrame) rvgTexParameter(0, 1);
    cardFrame = false;
    bound = 0;
}

void MenuMovie::hold(bool on) {
    heldFlag = on ? 1 : 0;
    if (!on) return;
    held = current_ = nullptr;
    mpegif_stop_pictures();
}

int MenuMovie::query() const { return decoder ? decoder->command(4, nullptr) : 4; }

void MenuMovie::finish() {
    movie_sound_sync(0, kNoLimit);
    if (!decoder) return;
    // A stop is taken only while pictures flow. A once movie whose data is all read no longer
    // counts as flowing and ends only when its pictures are taken: one is let go each field
    // until it ends (else its decode thread would wait for a free slot for ever).
    held = current_ = nullptr;
    while (decoder->command(3, nullptr) != 0) {
        decoder->release_picture();
        waitFields(1);
    }
    for (int s = decoder->status(); s != 1 && s != 4; s = decoder->status()) waitFields(1);
    while (decoder->status() != 4) waitFields(1);
}

void MenuMovie::stop() {
    held = current_ = nullptr;
    if (!decoder) return;
    KernelInterruptsOff lock;
    delete decoder;
    decoder = nullptr;
}

float MenuMovie::fieldOffset() const {
    if (fieldMode != 1 || movie_is_mp4()) return 0.0f;
    return fieldParity == 0 ? -0.25f : 0.25f;
}

}  // namespace kzqx_menu
