// The menus' movie player: one for the program. It drives the console's movie interface, picks
// the picture due at each field, holds the movie's sound to the pictures shown and hands the
// current picture to the movie items as a texture of the frame being drawn.
#pragma once

#include <cstdint>

#include "game/gl/frame_buffer.h"

class mpegif;

namespace kzqx_menu {

// {name, width, height, field mode, option 1, option 2}: a movie to start.
struct MovieDescription {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t fieldMode;
    int32_t option1;
    int32_t option2;
};

// Binds a picture the PC side holds at the game's 1024 x 1024 texture size, filtered and
// clamped: a host image at its block address, or the renderer's movie texture.
void bindHostPicture(uint32_t address, bool movieTexture);

class MenuMovie {
public:
    MenuMovie() = default;
    ~MenuMovie();
    MenuMovie(const MenuMovie&) = delete;
    MenuMovie& operator=(const MenuMovie&) = delete;

    void open(int width, int height);
    void setSize(int width, int height);
    void preload(const char* name);
    void dropPreload();
    // False without a decoder or while the interface is busy (then asked again a field later).
    bool tryStart(const char* name, int option1, int option2);
    void start(const MovieDescription& description);
    // Once a frame: takes the picture due and moves the sound window with it.
    void update();
    void bindFrame();
    void endDraw();
    void hold(bool on);
    void finish();
    void stop();
    float fieldOffset() const;

    bool hasFrame() const { return current_ != nullptr; }
    // The interface's status (4: no movie), 4 without a decoder.
    int query() const;
    // The movie picture's texture coordinates for a window's (u, v), in the bound texture's texels.
    float textureU(float u) const;
    float textureV(float v) const;

    FrameBuffer frame;
    int32_t bound = 0;
    bool cardFrame = false;  // the bound frame was decoded on the graphics card
    const uint8_t* held = nullptr;
    const uint8_t* current_ = nullptr;
    int32_t width = 0, height = 0, textureWidth = 0, textureHeight = 0;
    int32_t fieldMode = 0;
    int32_t frameCounter = -1;
    int32_t heldFlag = 0;
    mpegif* decoder = nullptr;
    int32_t fieldParity = 0;
    int64_t fieldClock = -1;
    bool preloaded = false;
    bool startedPreloaded = false;

private:
    void bindCardFrame();
    bool takeFrame();
    void setSoundWindow(int64_t start, int64_t end);
    void noFrame();
};

MenuMovie& menuMovie();

// Whether a frame rate counts as NTSC (not above 1, or within 0.5 of 29.97).
bool movieRateIsNtsc(double rate);
// The sound window of frame n at the NTSC rate, in microseconds.
void ntscSoundWindow(int64_t n, int64_t* start, int64_t* end);
// The frame due at field clock f of a movie at rate r, and the field parity that goes with it.
int64_t fieldClockFrame(int64_t clock, double rate, int32_t* parity);

}  // namespace kzqx_menu
