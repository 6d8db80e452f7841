// POSIX stand-in for the installer's file helpers, so the portable units run in the host tests.
// Windows error codes are reported where the retry policy tells them apart.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/text/util.h"
#include "files/disc/iso9660_file.h"
#include "launcher/install/install_files.h"

namespace {

// The choice of code steers move_with_retry: errors mapped to access denied or sharing violation
// are tried again, all others end the move at once.
uint32_t windows_code(int e) {
    switch (e) {
    case ENOENT: case ENOTDIR: return error_path_not_found;
    case EACCES: case EPERM: return error_access_denied;
    case EBUSY: case ETXTBSY: return error_sharing_violation;
    case EEXIST: case ENOTEMPTY: return 183;  // already exists
    case ENOSPC: case EDQUOT: return error_disk_full;
    case EROFS: return error_write_protect;
    case ENAMETOOLONG: return error_name_too_long;
    default: return 31;  // a device error
    }
}

std::string narrow(const std::wstring& path) { return wide_to_utf8(path); }

}  // namespace

// stat follows links, so a link to a folder counts as a folder here.
bool is_directory(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && stat(narrow(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace install {

// Everything that exists and is no folder counts, while a link whose target is gone does not,
// because stat fails on it.
bool is_file(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && stat(narrow(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The items are cleared first, so a folder that cannot be opened leaves an empty list. The hidden
// mark is always false here, and a link to a folder is listed as a folder.
bool list_folder(const std::wstring& folder, std::vector<FolderItem>& items) {
    items.clear();
    DIR* dir = opendir(narrow(folder).c_str());
    if (!dir) return false;
    while (dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        items.push_back({utf8_to_wide(name), is_directory(join_path(folder, utf8_to_wide(name))), false});
    }
    closedir(dir);
    return true;
}

std::wstring full_path(const std::wstring& path, size_t room) {
    if (path.empty()) return path;
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(narrow(path), error);
    if (error) return path;
    // Resolves "." and ".." by text alone, without asking the disk: "/a/b/../c" becomes "/a/c".
    std::string text = full.lexically_normal().string();
    // Room includes a terminator and is measured here in UTF-8 bytes, so 1040 admits at most 1039.
    if (text.size() + 1 > room) return path;
    return utf8_to_wide(text);
}

intptr_t create_new_file(const std::wstring& path, uint32_t& error) {
    // Asked before the open, so a simulated failure creates no file and leaves an existing one as
    // it was.
    if (const uint32_t fault = write_fault(path)) {
        error = fault;
        return new_file_none;
    }
    // O_TRUNC empties a file that already exists under the name.
    const int fd = ::open(narrow(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) error = windows_code(errno);
    return fd < 0 ? new_file_none : intptr_t(fd);
}

// write may take fewer bytes than it was given, so the loop advances by what was accepted. A
// length of 2.5 MiB goes out as 1, 1 and 0.5 MiB if each call takes its whole piece; a length of
// zero succeeds without a call.
bool append_to_file(intptr_t file, const void* bytes, size_t length, uint32_t& error) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        ssize_t n = ::write(int(file), at, length < write_piece_bytes ? length : write_piece_bytes);
        if (n <= 0) {
            // A write that returns 0 does not set errno, so a fixed code stands in for it.
            error = n == 0 ? 29 : windows_code(errno);
            return false;
        }
        at += n;
        length -= size_t(n);
    }
    return true;
}

bool flush_new_file(intptr_t file, uint32_t& error) {
    if (::fsync(int(file)) == 0) return true;
    error = windows_code(errno);
    return false;
}

// No flush per unpacked file, as the Windows half: the data reaches the disk through the cache,
// and only the folder moves are write-through.
bool close_new_file(intptr_t file, uint32_t& error) {
    if (::close(int(file)) == 0) return true;
    error = windows_code(errno);
    return false;
}

// Succeeds only with the whole content: a file over the limit, anything but a regular file, or a
// short read gives false and empty bytes. An empty file is a success, so callers must go by the
// result and not by whether bytes is empty.
bool read_small_file(const std::wstring& path, uint32_t limit, std::string& bytes) {
    bytes.clear();
    int fd = ::open(narrow(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The size is compared before the buffer is made, so the limit also bounds the memory used.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit;
    if (ok && st.st_size > 0) {
        bytes.resize(size_t(st.st_size));
        ok = ::read(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    ::close(fd);
    if (!ok) bytes.clear();
    return ok;
}

// POSIX has no sharing modes to ask for: an open file can be renamed over or unlinked by others.
// The error code is dropped.
bool open_shared_for_reading(const std::wstring& path, intptr_t& handle) {
    uint32_t error = 0;
    return image_file_open(path, handle, error);
}

bool move_path(const std::wstring& from, const std::wstring& to, bool replace, uint32_t& error) {
    std::string target = narrow(to);
    struct stat st {};
    // rename would silently replace an existing file, so the target is looked for first. lstat
    // also sees a link whose target is gone, which stat would report as missing.
    if (!replace && lstat(target.c_str(), &st) == 0) {
        error = 183;
        return false;
    }
    if (std::rename(narrow(from).c_str(), target.c_str()) == 0) return true;
    error = windows_code(errno);
    return false;
}

// Also false when there was nothing to delete.
bool delete_file(const std::wstring& path) { return ::unlink(narrow(path).c_str()) == 0; }

// Failures on single items are not reported on the way; whatever remains makes the final rmdir
// fail, since it removes only an empty folder.
bool remove_tree(const std::wstring& folder) {
    std::vector<FolderItem> items;
    if (list_folder(folder, items)) {
        for (const FolderItem& item : items) {
            std::wstring path = join_path(folder, item.name);
            struct stat st {};
            // A link is removed itself, never followed.
            if (lstat(narrow(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                remove_tree(path);
            } else {
                ::unlink(narrow(path).c_str());
            }
        }
    }
    return ::rmdir(narrow(folder).c_str()) == 0;
}

// errno is kept per thread and changed by later calls, so this must be asked directly after the
// call that failed.
uint32_t last_error() { return windows_code(errno); }

// A steady clock does not jump when the system time is set, so the retry limit holds; only
// differences between two readings mean anything.
uint64_t tick_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count());
}

bool system_free_space(const std::wstring& folder, uint64_t& free) {
    struct statvfs st {};
    if (statvfs(narrow(folder).c_str(), &st) != 0) return false;
    // f_bavail leaves out blocks reserved for the superuser, and it counts in units of f_frsize:
    // 1000 blocks of 4096 bytes give 4096000. Widening first keeps the product in 64 bits.
    free = uint64_t(st.f_bavail) * st.f_frsize;
    return true;
}

void sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace install
