/*
 * Turns paths into key tables, byte vectors and pixels for the replacement loader. The two listing
 * functions keep just the names that parse as a texture key. Both writers fill a temporary file
 * beside the target and rename it over the target once complete, so a failed write leaves the old
 * file as it was. Decoding draws on an allowance counted for the process, with each thread's share
 * remembered by that thread, so the thread that reserved must also be the one that calls
 * texrepl_release_decode.
 */
#include "engine/rvg/textures/rvg_texrepl_files.h"

#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <atomic>
#include <cwchar>

#include "engine/texrepl/rvg_texrepl_cache.h"

namespace {

// 512, 16 and 192 MiB. Reads and writes go in pieces because ReadFile and WriteFile take a 32-bit
// count.
constexpr uint64_t kReadLimit = 0x20000000u, kPiece = 0x1000000u, kAllowance = 0xC000000u;

// Sum of what all threads hold; t_held is the calling thread's part of it, so the difference is
// what the others hold.
std::atomic<uint64_t> g_allowance{0};
thread_local uint64_t t_held = 0;

// The high half is widened before the shift: high 1 and low 0 give 4294967296.
uint64_t file_words(DWORD high, DWORD low) { return uint64_t(high) << 32 | low; }

template <class T>
void wic_release(T*& p) {
    // Null is accepted, so callers can release everything at the end however far their chain of
    // calls got.
    if (p) p->Release();
    p = nullptr;
}

// The calling thread's imaging factory, made on its first use and kept for the thread's life.
IWICImagingFactory* wic_factory() {
    thread_local IWICImagingFactory* factory = nullptr;
    thread_local bool tried = false;
    // A failed attempt is remembered too: later calls on this thread return null at once instead
    // of trying again.
    if (!tried) {
        tried = true;
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(&factory)))) {
            factory = nullptr;
        }
    }
    return factory;
}

// The thread id keeps two threads writing the same target apart, and staying in the target's
// folder lets the final rename happen on one volume. On thread 4660, a.png gives a.png.4660.tmp.
std::wstring temporary_path(const std::wstring& path) {
    wchar_t tail[32];
    std::swprintf(tail, 32, L".%lu.tmp", static_cast<unsigned long>(GetCurrentThreadId()));
    return path + tail;
}

}  // namespace

std::wstring texrepl_widen(const char* ansi) {
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    // With length -1 the count includes the terminator: 0 is a failure and 1 an empty string.
    // "abc" gives 4, and the resize below cuts the result back to 3.
    if (n <= 1) return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, out.data(), n);
    out.resize(size_t(n - 1));
    return out;
}

// Characters the ANSI code page lacks are replaced, so the result suits log lines but may not lead
// back to the same file.
std::string texrepl_narrow(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(size_t(n - 1));
    return out;
}

// Adds to the table what it finds in the folder and below, down to depth 64. A folder that cannot
// be opened adds nothing.
void texrepl_list_files(const std::wstring& folder, ReplacementTable* table, int depth) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> folders;
    do {
        const wchar_t* name = data.cFileName;
        if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Junctions and links to folders are never entered: the names stay inside the folder.
            if (depth < 64 && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) folders.push_back(name);
            continue;
        }
        const size_t length = std::wcslen(name);
        // wchar_t is 16 bits wide on Windows, so both types see the same UTF-16 units.
        const char16_t* name16 = reinterpret_cast<const char16_t*>(name);
        TextureKey key;
        ReplacementKind kind;
        if (!texrepl_key_parse(name16, length, &key) || !texrepl_kind_of(name16, length, &kind)) continue;
        auto it = table->find(key);
        // For one key the lower kind value wins, and on a tie the first found stays. A folder's
        // files come before its subfolders, so of equal kinds the one higher up is kept.
        if (it != table->end() && kind >= it->second.kind) continue;
        ReplacementFile& f = (*table)[key];
        f.path = folder + L"\\" + name;
        f.kind = kind;
        f.size = file_words(data.nFileSizeHigh, data.nFileSizeLow);
        f.writeTime = file_words(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Descending after FindClose keeps one search handle open at a time, however deep the tree.
    for (const std::wstring& sub : folders) texrepl_list_files(folder + L"\\" + sub, table, depth + 1);
}

void texrepl_list_dumps(const std::wstring& folder, std::unordered_set<TextureKey>* keys) {
    WIN32_FIND_DATAW data;
    // The pattern is appended with no separator, so the folder must end in a backslash, unlike the
    // one given to texrepl_list_files.
    HANDLE find = FindFirstFileExW((folder + L"*.png").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        TextureKey key;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            texrepl_key_parse(reinterpret_cast<const char16_t*>(data.cFileName), std::wcslen(data.cFileName), &key)) {
            keys->insert(key);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

bool texrepl_read_file(const std::wstring& path, std::vector<uint8_t>* out, uint32_t limit) {
    out->clear();
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // The size test looks at the whole file even when a limit is given: a 600 MiB file fails
    // though 148 bytes were asked for. An empty file succeeds with an empty vector.
    bool ok = GetFileSizeEx(h, &size) && uint64_t(size.QuadPart) < kReadLimit;
    if (ok) {
        uint64_t want = uint64_t(size.QuadPart);
        if (limit) want = std::min<uint64_t>(want, limit);
        out->resize(size_t(want));
        uint64_t at = 0;
        while (ok && at < want) {
            DWORD got = 0;
            const DWORD piece = DWORD(std::min(want - at, kPiece));
            // Zero bytes before the end means the file shrank since its size was taken; that
            // counts as failure, and the partial data is cleared.
            ok = ReadFile(h, out->data() + at, piece, &got, nullptr) && got != 0;
            at += got;
        }
    }
    CloseHandle(h);
    if (!ok) out->clear();
    return ok;
}

// Takes two parts so that a header and its data can be written without first being joined in one
// buffer.
bool texrepl_write_file(const std::wstring& path, const void* first, size_t first_bytes, const void* second,
                        size_t second_bytes) {
    const std::wstring temp = temporary_path(path);
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    const void* parts[2] = {first, second};
    const size_t sizes[2] = {first_bytes, second_bytes};
    for (int i = 0; i < 2 && ok; ++i) {
        const uint8_t* p = static_cast<const uint8_t*>(parts[i]);
        size_t left = sizes[i];
        while (ok && left) {
            DWORD wrote = 0;
            const DWORD piece = DWORD(std::min<uint64_t>(left, kPiece));
            ok = WriteFile(h, p, piece, &wrote, nullptr) && wrote != 0;
            p += wrote;
            left -= wrote;
        }
    }
    // The handle was opened without sharing, so it must be closed before the rename can succeed.
    CloseHandle(h);
    if (ok && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileW(temp.c_str());
    return false;
}

bool texrepl_cache_read(const std::wstring& path, uint64_t size, uint64_t write_time, ReplacementTexture* texture) {
    std::vector<uint8_t> bytes;
    return texrepl_read_file(path, &bytes, 0) && texrepl_cache_accept(&bytes, size, write_time, texture);
}

bool texrepl_cache_write(const std::wstring& path, uint64_t size, uint64_t write_time, const ReplacementTexture& texture) {
    uint8_t header[kPreCacheHeaderBytes];
    texrepl_cache_header(texture, size, write_time, header);
    // Writing starts at dataOffset, so whatever lies ahead of it in the texture's buffer stays out
    // of the file.
    return texrepl_write_file(path, header, sizeof header, texture.data.data() + texture.dataOffset,
                              texture.data.size() - texture.dataOffset);
}

void texrepl_make_folders(const std::wstring& path) {
    for (size_t i = 3; i < path.size(); ++i) {
        if (path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
}

void texrepl_reserve_decode(uint64_t bytes) {
    for (int tries = 0; tries < 30000; ++tries) {
        const uint64_t count = g_allowance.load();
        const bool others = count > t_held;
        // A thread goes ahead when nobody else holds anything, so one image above the allowance
        // cannot wait forever: 8192 by 8192 reserves 640 MiB. After 30000 sleeps of 2 ms, at least
        // a minute, it proceeds regardless.
        if (!others || count + bytes <= kAllowance) break;
        Sleep(2);
    }
    g_allowance += bytes;
    t_held += bytes;
}

void texrepl_release_decode() {
    g_allowance -= t_held;
    t_held = 0;
}

// Use the image only when this returns true, as it may already be resized when the copy fails. The
// reservation outlives the call and is the caller's to release.
bool texrepl_image_decode(const ReplacementFile& file, RgbaImage* image) {
    IWICImagingFactory* factory = wic_factory();
    if (!factory) return false;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    bool ok = false;
    UINT width = 0, height = 0;
    if (SUCCEEDED(factory->CreateDecoderFromFilename(file.path.c_str(), nullptr, GENERIC_READ,
                                                     WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(converter->GetSize(&width, &height)) && width > 0 && height > 0 && width <= 8192 && height <= 8192) {
        // Reserves 10 bytes a texel although the RGBA pixels take 4: 1024 by 1024 reserves 10 MiB.
        texrepl_reserve_decode(uint64_t(width) * height * 10);
        image->width = width;
        image->height = height;
        image->pixels.resize(size_t(width) * height * 4);
        ok = SUCCEEDED(converter->CopyPixels(nullptr, width * 4, UINT(image->pixels.size()), image->pixels.data()));
    }
    wic_release(converter);
    wic_release(frame);
    wic_release(decoder);
    return ok;
}

bool texrepl_png_write(const std::wstring& path, const uint32_t* pixels, uint32_t width, uint32_t height) {
    IWICImagingFactory* factory = wic_factory();
    if (!factory) return false;
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        const uint32_t v = pixels[i], a = v >> 24;
        // The source has red in its lowest byte and the encoder is given blue first, so bytes 0
        // and 2 change places.
        bgra[4 * i] = uint8_t(v >> 16);
        bgra[4 * i + 1] = uint8_t(v >> 8);
        bgra[4 * i + 2] = uint8_t(v);
        // Source alpha counts 128 as opaque: 64 becomes 128, 127 becomes 254, and 128 or more
        // becomes 255.
        bgra[4 * i + 3] = uint8_t(a >= 128 ? 255 : a * 2);
    }
    const std::wstring temp = temporary_path(path);
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // Records that the temporary file exists, so the failure path knows whether there is one to
    // delete.
    bool opened = false, ok = false;
    if (SUCCEEDED(factory->CreateStream(&stream)) &&
        (opened = SUCCEEDED(stream->InitializeFromFilename(temp.c_str(), GENERIC_WRITE))) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
        IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
        SUCCEEDED(frame->WritePixels(height, width * 4, UINT(bgra.size()), bgra.data())) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit())) {
        ok = true;
    }
    // The stream keeps the temporary file open, so it is released before the rename.
    wic_release(frame);
    wic_release(encoder);
    wic_release(stream);
    if (ok && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    if (opened) DeleteFileW(temp.c_str());
    return false;
}
