// The stills' system half: file stamps and reads, the cache folders, and the first pictures of
// the MP4 movies made through Media Foundation and written through the imaging component.
#include <windows.h>

#include <string>
#include <vector>

#include "base/log/log.h"
#include "devices/screenshot/png_file.h"
#include "engine/movie/mp4/mp4_audio.h"
#include "engine/movie/mp4/mp4_video.h"
#include "engine/movie/stills/stills.h"
#include "files/settings/paths.h"

namespace {

// Converts from the ANSI code page, as the narrow paths here go to the ANSI file functions. The
// length -1 makes n count the closing zero, which the last resize removes: "abc" gives n = 4 and a
// string of 3. Text that cannot be converted gives an empty string.
std::wstring wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    out.resize(size_t(n - 1));
    return out;
}

// Deletes the movie's cache files other than the one just written.
void stills_delete_stale(const StillSource& source) {
    // The search returns bare file names, so the folder is cut from the prefix to build full paths
    // again.
    const size_t slash = source.cache_prefix.find_last_of('\\');
    if (slash == std::string::npos) return;
    const std::string folder = source.cache_prefix.substr(0, slash + 1);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((source.cache_prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // In a do-while loop, continue still runs the condition, so the search moves on past a
        // folder.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string path = folder + found.cFileName;
        // Compared without regard to case, as Windows file names are; otherwise a difference in
        // case alone would delete the new picture.
        if (lstrcmpiA(path.c_str(), source.cache_file.c_str()) != 0) DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

}  // namespace

// Joins the two 32-bit halves of the size and of the file time. On failure the outputs are left
// unset.
bool stills_file_stamp(const std::string& path, uint64_t* size, uint64_t* write_time) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    *size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    *write_time = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

void stills_make_cache_folders() {
    const std::string cache = std::string(paths_exe_folder()) + "cache\\";
    // CreateDirectoryA makes one level at a time, so the parent comes first. Folders that already
    // exist make the calls fail, which does no harm here.
    CreateDirectoryA(cache.c_str(), nullptr);
    CreateDirectoryA((cache + "movie_frames\\").c_str(), nullptr);
}

// Runs the full decoder and drops the pixels, so a cache file that it refuses is made again by
// stills_init.
bool stills_png_readable(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    return png_decode(bytes.data(), bytes.size(), &pixels, &width, &height, nullptr);
}

bool stills_read_file(const std::string& path, std::vector<uint8_t>* bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 1 && uint64_t(size.QuadPart) <= kStillFileLimit;
    if (ok) {
        // kStillFileLimit is 256 MB, so the size fits the DWORD that ReadFile takes.
        bytes->resize(size_t(size.QuadPart));
        DWORD read = 0;
        // A read shorter than the file counts as a failure, and the clear below then leaves no
        // partial bytes with the caller.
        ok = ReadFile(file, bytes->data(), DWORD(bytes->size()), &read, nullptr) && read == bytes->size();
    }
    CloseHandle(file);
    if (!ok) bytes->clear();
    return ok;
}

void stills_codec_ready(const std::vector<uint8_t>* still) {
    // Loaded for the rest of the run, and run once, so that the first menu picture does not wait
    // for the imaging component to start.
    LoadLibraryA("windowscodecs.dll");
    if (still) stills_png_readable(*still);
}

// Runs on several threads at once, each with its own reader and Media Foundation scope. A failure
// leaves no new cache file, which stills_init notices when it loads the picture again.
void stills_save_first_picture(const StillSource& source) {
    media_foundation_scope mf;
    media_foundation_start(&mf);
    mp4_video_reader reader;
    int64_t time = 0;
    const uint8_t* bgrx = nullptr;
    if (mf.available && mp4_open_video(&reader, source.path.c_str()) && mp4_read_frame(&reader, &time, &bgrx)) {
        const size_t pixels = size_t(reader.visible_width) * size_t(reader.visible_height);
        std::vector<uint8_t> rgba(pixels * 4);
        // Swaps blue and red and makes the pixel opaque, as the fourth source byte is not alpha:
        // 10 20 30 00 becomes 30 20 10 FF.
        for (size_t i = 0; i < pixels; ++i) {
            rgba[i * 4 + 0] = bgrx[i * 4 + 2];
            rgba[i * 4 + 1] = bgrx[i * 4 + 1];
            rgba[i * 4 + 2] = bgrx[i * 4 + 0];
            rgba[i * 4 + 3] = 255;
        }
        if (png_write_file(wide(source.cache_file).c_str(), rgba.data(), reader.visible_width, reader.visible_height,
                           reader.pixel_aspect, false)) {
            // Older files go only after the new one is written, so a failed write deletes nothing.
            stills_delete_stale(source);
            log_printf("stills: first picture of %s saved as %s\n", source.path.c_str(), source.cache_file.c_str());
        } else {
            log_printf("stills: %s could not be written\n", source.cache_file.c_str());
        }
    }
    // The reader is closed before Media Foundation stops, and both calls are reached when opening
    // or reading failed too.
    mp4_video_close(&reader);
    media_foundation_stop(&mf);
}
