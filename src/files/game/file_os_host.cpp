// Host half of the file-system calls: POSIX files, a backslash in a path taken as a separator.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text/util.h"
#include "files/game/file_os.h"
#include "files/settings/ini_file.h"

namespace {

// The swap works byte by byte on the UTF-8 text because a backslash byte cannot occur inside a
// multi-byte UTF-8 character. `data\a.bin` becomes `data/a.bin`.
std::string native(const std::wstring& path) {
    std::string out = wide_to_utf8(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

// Callers compare the result with the os_error constants, so a failed errno must pass through here
// first. An errno without a case of its own keeps its number.
uint32_t windows_code(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return os_error_not_found;
    case EACCES:
    case EPERM:
    case EISDIR: return os_error_access_denied;
    default: return uint32_t(error);
    }
}

}  // namespace

// The share flag has no name because it is ignored: a POSIX open has no sharing mode. The
// descriptor itself becomes the os_file.
os_file os_open_read(const std::wstring& path, bool, uint32_t* error) {
    int fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = windows_code(errno);
        return os_no_file;
    }
    struct stat st {};
    // POSIX lets a folder be opened read-only, so the open above succeeds for one and the kind has
    // to be checked on the descriptor.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // The system refuses to open a folder as a file with "access denied".
        ::close(fd);
        *error = os_error_access_denied;
        return os_no_file;
    }
    *error = 0;
    return os_file(fd);
}

os_file os_create(const std::wstring& path, uint32_t* error) {
    int fd = ::open(native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = windows_code(errno);
        return os_no_file;
    }
    *error = 0;
    return os_file(fd);
}

int64_t os_read_at(os_file file, uint64_t offset, void* buffer, uint32_t count) {
    // pread takes its offset as an argument and leaves the descriptor's position alone, so readers
    // of one handle do not move each other's place.
    ssize_t n = ::pread(int(file), buffer, count, off_t(offset));
    return n < 0 ? -1 : int64_t(n);
}

int64_t os_write_at(os_file file, uint64_t offset, const void* buffer, uint32_t count) {
    ssize_t n = ::pwrite(int(file), buffer, count, off_t(offset));
    return n < 0 ? -1 : int64_t(n);
}

bool os_size(os_file file, uint64_t* size) {
    struct stat st {};
    if (::fstat(int(file), &st) != 0) return false;
    *size = uint64_t(st.st_size);
    return true;
}

void os_close(os_file file) {
    if (file != os_no_file) ::close(int(file));
}

os_kind os_kind_of(const std::wstring& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder and a broken link as none.
    if (::stat(native(path).c_str(), &st) != 0) return os_kind::none;
    return S_ISDIR(st.st_mode) ? os_kind::folder : os_kind::file;
}

bool os_list(const std::wstring& folder, const std::function<void(const os_entry&)>& each, uint32_t* error) {
    std::wstring base = folder;
    // Accepts the wildcard form that the Windows listing needs: `data\*` is cut to `data`, since
    // opendir takes the folder itself. A path without the ending is used unchanged.
    if (base.size() >= 2 && base.compare(base.size() - 2, 2, L"\\*") == 0) base.resize(base.size() - 2);
    std::string path = native(base);
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        *error = windows_code(errno);
        return false;
    }
    while (dirent* d = ::readdir(dir)) {
        os_entry entry;
        entry.name = utf8_to_wide(d->d_name);
        struct stat st {};
        const std::string at = path + "/" + d->d_name;
        // lstat looks at the link itself. The stat after it overwrites st with the target's data,
        // so the link test has to come first.
        if (::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) entry.link = true;
        // An entry whose target cannot be read, such as a broken link, is left out of the listing.
        if (::stat(at.c_str(), &st) != 0) continue;
        entry.folder = S_ISDIR(st.st_mode);
        entry.size = entry.folder ? 0 : uint64_t(st.st_size);
        each(entry);
    }
    ::closedir(dir);
    *error = 0;
    return true;
}

std::string os_wide_to_ansi(const std::wstring& text, bool* whole) {
    // Latin-1 stands in for the ANSI code page, as in the text helpers.
    std::string out;
    *whole = true;
    for (wchar_t c : text) {
        // The cast makes a negative wchar_t a large number, so it also becomes '?' where wchar_t
        // is signed.
        if (uint32_t(c) > 0xFF) {
            out.push_back('?');
            *whole = false;
        } else {
            out.push_back(char(uint8_t(c)));
        }
    }
    return out;
}

std::wstring os_ini_read(const std::string& ini_path, const wchar_t* section, const wchar_t* key,
                         const wchar_t* fallback, int size) {
    std::string path = ini_path;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    // The limit counts bytes here, and a UTF-8 character takes up to four, hence size * 4. The cut
    // to characters follows after the conversion.
    std::string text = ini_read_string(path.c_str(), wide_to_utf8(section).c_str(), wide_to_utf8(key).c_str(),
                                       wide_to_utf8(fallback).c_str(), size * 4);
    std::wstring out = utf8_or_ansi_to_wide(text);
    // One place is kept for the terminator a caller's buffer would hold: with size 5, "abcdef"
    // comes back as "abcd". A size of 0 or less skips the cut.
    if (size > 0 && out.size() > size_t(size - 1)) out.resize(size_t(size - 1));
    return out;
}
