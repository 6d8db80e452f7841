/*
 * Builds an image pack in memory from a folder of PNGs laid over the pictures of an existing pack
 * file, with draw sizes from sizes.txt. The loading function reads all input into a job, hands it
 * to the scheduler's native call, then prints the job's messages and copies the pack to the game
 * heap. The job function decodes and merges using just what the job carries, and leaves its
 * results and messages there. A separate reader gets the draw size back out of a finished picture
 * set.
 */
#include "game/file/image_pack_load.h"

#include <chrono>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "devices/screenshot/png_pixels.h"
#include "files/game/data_file.h"
#include "files/game/game_file.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "kernel/game_heap.h"
#include "kernel/sched.h"

namespace {

// Only the text's letters are folded, so the tail must be given in lower case.
bool ends_nocase(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// Folds ASCII letters alone; other bytes must match exactly.
bool equal_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

void run_job(void* job) { image_pack_build_job(static_cast<ImagePackJob*>(job)); }

}  // namespace

// Called for each name in the folder, with the name list as its user pointer. Five characters at
// least means something stands before ".png", so cutting the extension later leaves a name.
void image_pack_collect_png(const char* name, void* names) {
    const std::string text = name ? name : "";
    if (text.size() >= 5 && ends_nocase(text, ".png")) static_cast<std::vector<std::string>*>(names)->push_back(text);
}

// The order matters: old pictures first, PNGs over them, listed sizes last. A PNG that cannot be
// used leaves a message and is skipped, so one bad picture does not stop the pack.
void image_pack_build_job(ImagePackJob* job) {
    ImagePackDecoder decoder;
    std::vector<ImagePackPicture> pictures;
    if (!job->oldPack.empty()) {
        std::string error;
        if (image_pack_read(reinterpret_cast<const uint8_t*>(job->oldPack.data()), job->oldPack.size(), pictures,
                            &error)) {
            job->kept = int(pictures.size());
        } else {
            job->messages.push_back("the pack file is not read: " + error);
            // A failed read may have added some pictures already; the pack is then built from the
            // PNGs alone.
            pictures.clear();
        }
    }
    for (const ImagePackPng& png : job->pngs) {
        // The size is taken from the file's header before anything is decoded: a picture too
        // large for a pack costs no time or memory.
        uint32_t headerWidth = 0, headerHeight = 0;
        const bool header = png_header_size(png.bytes.data(), png.bytes.size(), &headerWidth, &headerHeight);
        if (header && (headerWidth > kImagePackSideLimit || headerHeight > kImagePackSideLimit)) {
            job->messages.push_back(png.name + ".png is left out: " + std::to_string(headerWidth) + " x " +
                                    std::to_string(headerHeight) + " is larger than " +
                                    std::to_string(kImagePackSideLimit) + " pixels a side");
            continue;
        }
        std::vector<uint8_t> rgba;
        int32_t w = 0, h = 0;
        // Without a readable header the decoder is not tried, so the size limit cannot be passed
        // by unmeasured.
        if (!header || !decoder.decode(png.bytes, &rgba, &w, &h)) {
            job->messages.push_back(png.name + ".png is left out: not a PNG the game can read");
            continue;
        }
        if (png.name.size() > kImagePackNameLimit) {
            job->messages.push_back(png.name + ".png is left out: its name is longer than " +
                                    std::to_string(kImagePackNameLimit) + " characters");
            continue;
        }
        ImagePackPicture picture;
        picture.name = png.name;
        picture.width = uint32_t(w);
        picture.height = uint32_t(h);
        picture.pixels.resize(size_t(w) * size_t(h));
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            const uint8_t* p = &rgba[4 * i];
            // Alpha goes from 0..255 to 0..128, where 128 is opaque on the PS2. With the rounding
            // 255 gives 128, 128 gives 64 and 1 gives 1, so a faint pixel does not vanish.
            const uint32_t alpha = (uint32_t(p[3]) * 128 + 127) / 255;
            // Red sits in the lowest byte and alpha in the highest.
            picture.pixels[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | alpha << 24;
        }
        ImagePackPicture* same = nullptr;
        for (ImagePackPicture& old : pictures)
            if (!same && equal_nocase(old.name, picture.name)) same = &old;
        if (same) {
            // Drawn where the picture it replaces was drawn, at that picture's own size, and
            // under its spelling: the game looks its pictures up by exact name.
            picture.name = same->name;
            // A 256 x 256 PNG over a 64 x 64 picture is still drawn at 64 x 64, with the finer
            // pixels.
            picture.drawWidth = same->width;
            picture.drawHeight = same->height;
            *same = std::move(picture);
            // A replaced picture moves from one count to the other: ten old pictures with three
            // replaced and two new PNGs end as 7 kept and 5 from PNGs.
            --job->kept;
        } else {
            pictures.push_back(std::move(picture));
        }
        ++job->fromPng;
    }
    // Applied after the merge, so a line also reaches pictures kept from the old pack and
    // overrides the size taken from a replaced one.
    const std::vector<PictureSize> sizes = image_pack_read_sizes(job->sizes);
    for (ImagePackPicture& picture : pictures) {
        for (const PictureSize& line : sizes) {
            if (!equal_nocase(line.name, picture.name)) continue;
            picture.drawWidth = line.width;
            picture.drawHeight = line.height;
            // Counted only if the listed size differs from the pixel size; the break then makes
            // the first matching line win.
            if (line.width != picture.width || line.height != picture.height) ++job->drawnAtListedSize;
            break;
        }
    }
    std::string error;
    // The pictures are moved into the builder, so the list must not be read after this.
    job->built = image_pack_build(std::move(pictures), job->pack, &error);
    if (!job->built) job->messages.push_back("the pack could not be built: " + error);
}

// Gives a game heap block that the caller owns, its length in *size, or null with *size at 0. Null
// covers a path not ending in ".imgs", a folder without PNGs, a failed build and a full heap.
void* image_pack_load(const char* path, uint32_t* size) {
    if (size) *size = 0;
    const std::string given = path ? path : "";
    if (given.size() < 6 || !ends_nocase(given, ".imgs")) return nullptr;
    // "menu/icons.imgs" gives "menu/icons", which names both the PNG folder and the place of
    // sizes.txt.
    const std::string base = given.substr(0, given.size() - 5);
    std::vector<std::string> names;
    game_file_list_folder(("host:data/" + base).c_str(), image_pack_collect_png, &names);
    // With no PNGs no pack is built here, even if the pack file exists.
    if (names.empty()) return nullptr;

    const auto started = std::chrono::steady_clock::now();
    ImagePackJob job;
    for (const std::string& name : names) {
        std::string bytes;
        // An unreadable PNG is reported and left out; the others still go in.
        if (data_file_read((base + "/" + name).c_str(), bytes)) {
            job.pngs.push_back({name.substr(0, name.size() - 4), std::move(bytes)});
        } else {
            gamePrintf("PC: image pack %s: %s could not be read\n", base.c_str(), name.c_str());
        }
    }
    // Both files are optional, so the results go unchecked: an empty old pack is skipped by the
    // job, and empty sizes are mentioned in the summary.
    data_file_read(given.c_str(), job.oldPack);
    data_file_read((base + "/sizes.txt").c_str(), job.sizes);
    // The job lives on this stack and is read on the next line, so the call has to last until the
    // job is finished.
    sched_run_native_call(run_job, &job);
    for (const std::string& message : job.messages) gamePrintf("PC: image pack %s: %s\n", base.c_str(), message.c_str());
    if (!job.built) return nullptr;

    // The pack in the job is destroyed on return, so the caller gets a copy, aligned to 16 bytes.
    void* block = gameHeapMemalign(16, job.pack.size());
    if (!block) {
        gamePrintf("PC: image pack %s: no memory for %u bytes\n", base.c_str(), unsigned(job.pack.size()));
        return nullptr;
    }
    std::memcpy(block, job.pack.data(), job.pack.size());
    gamePrintf("PC: image pack %s: %d pictures from %s/*.png", base.c_str(), job.fromPng, base.c_str());
    if (job.kept > 0) gamePrintf(", %d from %s", job.kept, given.c_str());
    if (job.drawnAtListedSize > 0) gamePrintf(", %d drawn at their %s size, not their PNG's", job.drawnAtListedSize, "sizes.txt");
    if (job.sizes.empty()) gamePrintf(", no %s (each picture drawn at its PNG's size)", "sizes.txt");
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    gamePrintf(" (%ld ms)\n", int64_t(ms));
    if (size) *size = uint32_t(job.pack.size());
    return block;
}

// The set must be at least 48 bytes long. Its draw size counts only when the "PCdz" mark follows
// it and neither side is 0; otherwise the texture's own size is used.
void image_pack_picture_size(const void* set, int* width, int* height) {
    const auto* bytes = static_cast<const uint8_t*>(set);
    uint16_t w = 0, h = 0;
    std::memcpy(&w, bytes + 40, 2);
    std::memcpy(&h, bytes + 42, 2);
    if (std::memcmp(bytes + 44, "PCdz", 4) == 0 && w != 0 && h != 0) {
        *width = w;
        *height = h;
        return;
    }
    RvgTexRecord record{};
    // The clamp value holds the last column from bit 14 and the last row from bit 34, ten bits
    // each, hence the + 1: a field of 255 means 256 pixels, and 1024 is the largest size.
    texture_set_record(set, 0, &record);
    *width = int((record.clamp >> 14) & 0x3FF) + 1;
    *height = int((record.clamp >> 34) & 0x3FF) + 1;
}
