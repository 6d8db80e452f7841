/*
 * Converts pack files in parallel. convert_all lists them, makes one result slot per pack and lets
 * the workers, the calling thread among them, draw indices from a shared atomic counter; it reads
 * the slots after joining the threads. For each pack, convert_pack checks the names, writes the
 * PNGs and reads them back, then builds a pack in memory from the folder and compares it with the
 * originals. Deleting the pack file comes last, so a failure on the way leaves it for another run.
 */
#include "launcher/run/image_packs.h"

#include <thread>

#include "base/log/log.h"
#include "base/text/util.h"
#include "launcher/install/install_files.h"
#include "launcher/run/image_pack_png.h"

namespace image_packs {

namespace {

constexpr uint32_t pack_file_limit = 268435456;
constexpr unsigned worker_limit = 8;

std::wstring number(int n) { return std::to_wstring(n); }

bool ends_with_nocase(const std::wstring& name, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    // The name must be longer than the tail: a file called just ".imgs" is no pack, so cutting the
    // tail off always leaves a folder name.
    if (name.size() <= n) return false;
    for (size_t i = 0; i < n; ++i) {
        wchar_t c = name[name.size() - n + i];
        // Only the name is folded, so the tail has to be passed in lower case.
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        if (c != wchar_t(tail[i])) return false;
    }
    return true;
}

std::wstring name_text(const std::string& name) { return utf8_to_wide(name); }

}  // namespace

bool read_file(const std::wstring& path, std::string& bytes) {
    return install::read_small_file(path, pack_file_limit, bytes) && !bytes.empty();
}

// Image names come out of the pack and become parts of a path, so separators, drive colons and the
// two dot names must not get through.
bool is_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Windows drops a trailing dot or blank from a file name, so "a." would land in the same file
    // as "a".
    if (name.back() == '.' || name.back() == ' ') return false;
    // Taken as unsigned, the bytes of UTF-8 letters are 128 or more and pass; as signed chars they
    // would be negative and count as control characters.
    for (unsigned char c : name) {
        if (c < 32) return false;
        for (char refused : {'<', '>', ':', '"', '/', '\\', '|', '?', '*'}) {
            if (c == uint8_t(refused)) return false;
        }
    }
    return true;
}

bool same_name(const std::string& a, const std::string& b) { return ascii_equal_nocase(a, b); }

// Rounds to the nearest step: 64 gives (16320 + 64) >> 7 = 128, and 1 gives 319 >> 7 = 2. Anything
// from 128 up becomes 255, so an alpha above 128 does not survive the way back.
uint8_t widen_alpha(uint32_t alpha) { return alpha >= 128 ? 255 : uint8_t((alpha * 255 + 64) >> 7); }

// Undoes widen_alpha exactly for 0 to 128: 128 gives 16511 / 255 = 64, and 2 gives 383 / 255 = 1.
// The read-back check in convert_pack depends on this, so the two formulas must be changed
// together.
uint32_t narrow_alpha(uint8_t alpha) { return (uint32_t(alpha) * 128 + 127) / 255; }

// The lowest byte of a pixel comes first, whatever the machine's byte order: 0x40332211 becomes 11
// 22 33 80 in hex, its alpha 0x40 widened to 0x80.
void to_png_pixels(const ImagePackPicture& picture, std::vector<uint8_t>& bytes) {
    bytes.resize(picture.pixels.size() * 4);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint32_t pixel = picture.pixels[i];
        bytes[i * 4] = uint8_t(pixel);
        bytes[i * 4 + 1] = uint8_t(pixel >> 8);
        bytes[i * 4 + 2] = uint8_t(pixel >> 16);
        bytes[i * 4 + 3] = widen_alpha(pixel >> 24);
    }
}

// The reverse of to_png_pixels. The decoded bytes stay in the caller's buffer, so they can be
// compared with what was written; the picture is only touched once the file has been read, decoded
// and found to have the right length.
bool read_png_back(Imaging& imaging, const std::wstring& path, const std::string& name, ImagePackPicture& picture,
                   std::vector<uint8_t>& bytes) {
    std::string file;
    uint32_t width = 0, height = 0;
    if (!read_file(path, file) || !imaging.decode_png(file, bytes, width, height)) return false;
    // The loop below reads four bytes for each pixel, so a buffer of another length is refused
    // here. The cast makes the product size_t, not 32-bit.
    if (bytes.size() != size_t(width) * height * 4) return false;
    picture = ImagePackPicture();
    picture.name = name;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * height);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint8_t* p = bytes.data() + i * 4;
        picture.pixels[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | narrow_alpha(p[3]) << 24;
    }
    return true;
}

// Walks the tree depth first. `relative` is empty or ends in a separator, which is why names can
// simply be appended. A hidden folder is skipped with everything in it, and a folder that cannot
// be listed adds nothing.
void list_packs(const std::wstring& data_folder, const std::wstring& relative, std::vector<std::wstring>& packs) {
    std::vector<install::FolderItem> items;
    if (!install::list_folder(install::join_path(data_folder, relative), items)) return;
    for (const install::FolderItem& item : items) {
        if (item.hidden) continue;
        if (item.folder) {
            list_packs(data_folder, relative + item.name + path_separator, packs);
        } else if (ends_with_nocase(item.name, ".imgs")) {
            packs.push_back(relative + item.name);
        }
    }
}

bool has_packs(const std::wstring& data_folder) {
    std::vector<std::wstring> packs;
    list_packs(data_folder, std::wstring(), packs);
    return !packs.empty();
}

// Returns false with a message at the first problem. The counters are added to as the work goes
// on, so they can be above zero even for a pack that failed.
bool convert_pack(Imaging& imaging, const std::wstring& data_folder, const std::wstring& pack, int& pictures,
                  int& kept, std::wstring& message) {
    const std::wstring pack_file = install::join_path(data_folder, pack);
    std::string bytes;
    if (!read_file(pack_file, bytes)) {
        message = tr_wide(L"it could not be read");
        return false;
    }
    std::vector<ImagePackPicture> originals;
    std::string error;
    if (!image_pack_read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), originals, &error)) {
        message = utf8_to_wide(error);
        return false;
    }
    // The decoded pictures are all that is needed from here on.
    bytes.clear();
    // All names are checked before anything is written, so a pack with a bad name leaves no
    // half-filled folder.
    for (size_t i = 0; i < originals.size(); ++i) {
        const std::string& name = originals[i].name;
        if (!is_file_name(name)) {
            message = tr_fill(L"the image name \"%s\" is no file's name", {name_text(name)});
            return false;
        }
        // Windows file names ignore case: "Logo" and "logo" would share one PNG, and the second
        // would be taken for a file already there.
        for (size_t j = 0; j < i; ++j) {
            if (same_name(originals[j].name, name)) {
                message = tr_fill(L"two images are named %s (but for their case)", {name_text(name)});
                return false;
            }
        }
    }
    // Cuts the five characters of ".imgs", so "menu.imgs" goes into the folder "menu" beside it.
    const std::wstring folder = pack_file.substr(0, pack_file.size() - 5);
    if (install::is_file(folder)) {
        message = tr_wide(L"a file has the folder's name");
        return false;
    }
    if (!create_folders(folder)) {
        message = tr_fill(L"the folder could not be created: %s", {windows_error_text(install::last_error())});
        return false;
    }

    // Marks the pictures written in this run. Their pixels must match the original at the end,
    // while those of a PNG that was already there may differ.
    std::vector<bool> written(originals.size(), false);
    std::vector<ImagePackPicture> written_pictures;
    std::vector<uint8_t> png, back;
    for (size_t i = 0; i < originals.size(); ++i) {
        const ImagePackPicture& picture = originals[i];
        const std::wstring path = install::join_path(folder, name_text(picture.name) + L".png");
        // A PNG already there is never overwritten, whether it was edited or comes from an earlier
        // run that stopped. It still takes part in the build below.
        if (install::is_file(path)) {
            ++kept;
            continue;
        }
        to_png_pixels(picture, png);
        if (!imaging.write_png(path, png.data(), picture.width, picture.height)) {
            message = tr_fill(L"%s.png could not be written", {name_text(picture.name)});
            return false;
        }
        ImagePackPicture read;
        // Both forms are compared: the raw bytes show that the PNG kept its data, and the packed
        // pixels that the alpha conversion lost nothing. An original alpha of 200, for example,
        // comes back as 128 and fails here.
        if (!read_png_back(imaging, path, picture.name, read, back) || back != png || read.width != picture.width ||
            read.height != picture.height || read.pixels != picture.pixels) {
            // Without the deletion the next run would find this PNG, count it as kept and no
            // longer compare its pixels.
            install::delete_file(path);
            message = tr_fill(L"%s.png does not read back the same", {name_text(picture.name)});
            return false;
        }
        written[i] = true;
        // Kept in memory so that the build below need not decode the same file again.
        written_pictures.push_back(std::move(read));
        ++pictures;
    }

    // The folder as the game builds it: every PNG file in it, with the pack pictures' sizes.
    std::vector<install::FolderItem> items;
    install::list_folder(folder, items);
    std::vector<bool> taken(written_pictures.size(), false);
    std::vector<ImagePackPicture> from_folder;
    for (const install::FolderItem& item : items) {
        if (item.hidden || item.folder || !ends_with_nocase(item.name, ".png")) continue;
        const std::string stem = wide_to_utf8(item.name.substr(0, item.name.size() - 4));
        ImagePackPicture picture;
        bool found = false;
        // A picture written in this run is taken from memory, once at most. Every other PNG, kept
        // or added by the user, is decoded from the file.
        for (size_t j = 0; j < written_pictures.size() && !found; ++j) {
            if (!taken[j] && same_name(written_pictures[j].name, stem)) {
                taken[j] = true;
                picture = written_pictures[j];
                found = true;
            }
        }
        // One unreadable PNG fails the whole pack, even if it belongs to none of the pack's
        // images, because the build takes in every visible PNG of the folder.
        if (!found && !read_png_back(imaging, install::join_path(folder, item.name), stem, picture, back)) {
            message = tr_fill(L"%s is not a PNG the game can read", {item.name});
            return false;
        }
        // The draw size comes from the original, not from the PNG: a kept 256x256 file for a 64x64
        // image is still drawn at 64x64. A PNG without an original gets no draw size here.
        for (const ImagePackPicture& original : originals) {
            if (same_name(original.name, stem)) {
                picture.drawWidth = original.width;
                picture.drawHeight = original.height;
            }
        }
        from_folder.push_back(std::move(picture));
    }
    std::vector<uint8_t> rebuilt_pack;
    std::vector<ImagePackPicture> rebuilt;
    // Building and reading back in memory tests the folder's contents through the pack format
    // itself; nothing of this pack goes to disk.
    if (!image_pack_build(std::move(from_folder), rebuilt_pack, &error) ||
        !image_pack_read(rebuilt_pack.data(), rebuilt_pack.size(), rebuilt, &error)) {
        message = tr_fill(L"the game's pack from the folder: %s", {utf8_to_wide(error)});
        return false;
    }
    for (size_t i = 0; i < originals.size(); ++i) {
        const ImagePackPicture& original = originals[i];
        const ImagePackPicture* match = nullptr;
        for (const ImagePackPicture& candidate : rebuilt) {
            if (same_name(candidate.name, original.name)) {
                match = &candidate;
                break;
            }
        }
        if (!match) {
            message = tr_fill(L"%s is missing from the game's pack", {name_text(original.name)});
            return false;
        }
        // Size and pixels are only compared for pictures written in this run; the draw size below
        // must hold for kept ones too.
        if (written[i] && (match->width != original.width || match->height != original.height ||
                           match->pixels != original.pixels)) {
            message = tr_fill(L"%s differs in the game's pack", {name_text(original.name)});
            return false;
        }
        if (match->drawWidth != original.width || match->drawHeight != original.height) {
            message = tr_fill(L"%s's draw size differs in the game's pack", {name_text(original.name)});
            return false;
        }
    }

    // Written before the pack is deleted, as the original sizes are taken from the pack. An
    // existing sizes.txt is left alone.
    const std::wstring sizes = install::join_path(folder, L"sizes.txt");
    if (!install::is_file(sizes) && !write_file_atomic(sizes, image_pack_write_sizes(originals))) {
        message = tr_fill(L"%s could not be written", {L"sizes.txt"});
        return false;
    }
    // The only step that destroys the source, so every check has to stay above it. If it fails,
    // the folder is complete and the next run finds its PNGs as already there.
    if (!install::delete_file(pack_file)) {
        message = tr_fill(L"it could not be deleted: %s", {windows_error_text(install::last_error())});
        return false;
    }
    return true;
}

// The smallest of the three bounds, but at least 1, since hardware_concurrency may return 0: 16
// threads and 3 packs give 3 workers, 16 threads and 20 packs give 8.
unsigned worker_count(unsigned hardware_threads, size_t packs) {
    size_t n = hardware_threads < worker_limit ? hardware_threads : worker_limit;
    if (packs < n) n = packs;
    return n < 1 ? 1 : unsigned(n);
}

// Each worker has its own Imaging, so no context is shared between threads.
void worker(WorkerContext context) {
    Imaging imaging;
    // fetch_add hands each index to one worker only, so every result slot has a single writer and
    // needs no lock. The counter runs past the end, once for each worker, and that ends the loops.
    for (uint32_t index = context.next->fetch_add(1); index < context.packs->size();
         index = context.next->fetch_add(1)) {
        PackResult& result = (*context.results)[index];
        result.converted = convert_pack(imaging, *context.data_folder, (*context.packs)[index], result.pictures,
                                        result.kept, result.message);
    }
}

// The copied context still points at the caller's variables, so the caller must join the threads
// before those go out of scope.
void start_worker(const WorkerContext& context, std::vector<std::thread>& threads) { threads.emplace_back(worker, context); }

bool write_file_atomic(const std::wstring& path, const std::string& bytes) {
    uint32_t error = 0;
    return install::write_file_via_part(path, bytes, error);
}

bool convert_all(const std::wstring& data_folder, std::wstring& report) {
    report.clear();
    std::vector<std::wstring> packs;
    list_packs(data_folder, std::wstring(), packs);
    if (packs.empty()) return true;
    // Sized before the threads start and not resized after, as the workers hold references into
    // it.
    std::vector<PackResult> results(packs.size());
    std::atomic<uint32_t> next{0};
    const WorkerContext context{&next, &packs, &results, &data_folder};
    const unsigned n = worker_count(std::thread::hardware_concurrency(), packs.size());
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is a worker too: for n = 4, three threads are
    // started.
    for (unsigned i = 1; i < n; ++i) start_worker(context, threads);
    worker(context);
    // The results may only be read after the joins; until then workers can still be writing them.
    for (std::thread& thread : threads) thread.join();

    int pictures = 0, kept = 0, converted = 0;
    std::wstring left;
    // Goes by the listing's order, so the report does not depend on which worker finished first.
    for (size_t i = 0; i < packs.size(); ++i) {
        pictures += results[i].pictures;
        kept += results[i].kept;
        if (results[i].converted) {
            ++converted;
        } else {
            left += L"\n        " + tr_fill(L"%s: %s; it is kept", {packs[i], results[i].message});
            log_printf("image packs: %s left as it was: %s\n", wide_to_utf8(packs[i]).c_str(),
                       wide_to_utf8(results[i].message).c_str());
        }
    }
    if (converted > 0) {
        const std::wstring pack_count = tr_fill(converted == 1 ? L"%d pack" : L"%d packs", {number(converted)});
        const std::wstring picture_count = tr_fill(pictures == 1 ? L"%d picture" : L"%d pictures", {number(pictures)});
        report = kept != 0 ? tr_fill(L"Image packs written as folders of PNG files (<pack>\\<image>.png): %s, %s, %d "
                                  L"already there kept; the .imgs files deleted.",
                                  {pack_count, picture_count, number(kept)})
                           : tr_fill(L"Image packs written as folders of PNG files (<pack>\\<image>.png): %s, %s; the "
                                  L".imgs files deleted.",
                                  {pack_count, picture_count});
    }
    // The heading depends on whether a paragraph about converted packs comes before it.
    if (!left.empty()) report += report.empty() ? tr_wide(L"Image packs left as they were:") + left
                                                : L" " + tr_wide(L"Left as they were:") + left;
    return left.empty();
}

}  // namespace image_packs
