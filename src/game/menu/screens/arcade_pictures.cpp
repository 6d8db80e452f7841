// The arcade menu's moving and still pictures: the pages' background movies, the course and class
// pages' movies of their entries, and the course and class stills in their picture items.
#include "base/stdlib/game_printf.h"
#include "game/file/game_volume.h"
#include "game/menu/arcade/arcade_rules.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/screens/arcade_screen.h"
#include "game/menu/screens/menu_movie.h"
#include "game/menu/screens/mpeg_image.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

namespace {
// A move's movie waits this many frames without a pad event, so that stepping quickly through
// the entries does not restart the decoder at each step.
constexpr int kEntryMovieQuietFrames = 5;

// {file, width, height, field mode, the two play options}, by ArcadePageMovie.
constexpr MovieDescription kPageMovie[kPageMovies] = {
    {"stream/arcade_menu_full.pss", 640, 448, 1, 0, 0}, {"stream/level_menu_full.pss", 640, 448, 1, 0, 0},
    {"stream/laguna_full.pss", 640, 448, 1, 0, 0},      {"stream/laguna_full.pss", 640, 448, 1, 0, 0},
    {"stream/menu_bg2.pss", 320, 112, 0, 0, 0}};
}  // namespace

void ArcadeRender::draw(FrameBuffer* frame) {
    menuMovie().update();
    RenderBase::draw(frame);
}

void ArcadeControl::startMovie(ArcadePageMovie movie) {
    if (movie < 0 || movie >= kPageMovies) return;
    const MovieDescription& d = kPageMovie[movie];
    gamePrintf("menus: arcade movie %s (%d x %d, field mode %d)\n", d.name, int(d.width), int(d.height), int(d.fieldMode));
    menuMovie().start(d);
}

void ArcadeControl::entryMovieOpened() { entryMovieWait_ = 1; }

void ArcadeControl::entryMovieFrame(const char* name, bool padEvent) {
    if (padEvent) {
        entryMovieWait_ = kEntryMovieQuietFrames;
        return;
    }
    if (entryMovieWait_ < 0) return;
    if (entryMovieWait_ > 1) {
        --entryMovieWait_;
        return;
    }
    const char* path = courseMoviePath(name);
    FileEntry entry;
    if (!path || fsFindEntry(path, &entry) != 0 || !(entry.flags & kFileEntryFile)) {
        entryMovieWait_ = -1;
        return;
    }
    // A player busy with the movie before is asked again at the next frame.
    if (menuMovie().tryStart(path, 0, 0)) return;
    entryMovieWait_ = -1;
    gamePrintf("menus: arcade movie %s (the entry's own)\n", path);
}

void ArcadeControl::showStill(MpegImage* picture, int slot, const char* name) {
    if (!picture || !name) return;
    if (picture->load(slot, name)) return;
    Ipic still;
    picture->setPicture(stills_ && stills_->find(&still, name) ? &still : nullptr);
}

void ArcadeControl::openPictures() {
    uint32_t size = 0;
    // The launcher unpacks the archive into the PC's own stills (which come first), so a data
    // folder without it is no fault.
    const char* archive = "stream/course.ipic";
    if (menuFileExists(archive)) stillsBytes_ = readMenuFile(archive, &size);
    if (stillsBytes_) stills_ = new IpicArchive(stillsBytes_, size);
    MenuMovie& movie = menuMovie();
    movie.open(640, 448);
    movie.preload(kPageMovie[kMovieCars].name);
}

void ArcadeControl::closeMovie() {
    MenuMovie& movie = menuMovie();
    // The preloaded data may be what the movie is playing: it is freed once the movie has ended.
    movie.finish();
    movie.dropPreload();
    movie.stop();
}

void ArcadeControl::freeStills() {
    coursePicture = classPicture = nullptr;
    delete stills_;
    stills_ = nullptr;
    if (stillsBytes_) gameHeapFree(stillsBytes_);
    stillsBytes_ = nullptr;
}

}  // namespace kzqx_menu
