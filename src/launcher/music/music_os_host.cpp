// POSIX stand-ins: Latin-1 is the host's ANSI code page, and a name starting with "." is hidden.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text/util.h"
#include "launcher/install/install_files.h"
#include "launcher/music/music_os.h"

namespace music {

namespace {
// Callers get the same kind of error numbers as from the Windows half; an errno without its own
// case becomes 31.
uint32_t code_of(int e) { return e == ENOENT ? 3 : e == EACCES ? 5 : e == ENOSPC ? 112 : 31; }
}  // namespace

bool output_file_create(const std::wstring& path, intptr_t& handle, uint32_t& error) {
    // A nonzero result becomes the error, and the return comes before open, so O_TRUNC has not
    // emptied an existing file.
    if (const uint32_t fault = install::write_fault(path)) {
        error = fault;
        return false;
    }
    const int fd = ::open(wide_to_utf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = code_of(errno);
        return false;
    }
    handle = fd;
    return true;
}

bool output_file_write(intptr_t handle, const void* bytes, uint32_t length, uint32_t& error) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    // write may take only part of the bytes: if 60 of 100 go out, the pointer moves on by 60 and
    // 40 remain. A length of 0 succeeds without a call.
    while (length > 0) {
        const ssize_t n = ::write(int(handle), at, length);
        if (n <= 0) {
            // A write of 0 bytes does not set errno, so that case has a fixed code.
            error = n == 0 ? 39 : code_of(errno);
            return false;
        }
        at += n;
        length -= uint32_t(n);
    }
    return true;
}

bool output_file_flush(intptr_t handle, uint32_t& error) {
    if (::fsync(int(handle)) == 0) return true;
    error = code_of(errno);
    return false;
}

bool output_file_close(intptr_t handle, uint32_t& error) {
    if (::close(int(handle)) == 0) return true;
    error = code_of(errno);
    return false;
}

bool wide_to_ansi(const std::wstring& text, std::string& out) {
    out.clear();
    bool exact = true;
    for (wchar_t c : text) {
        // The first 256 code points are single Latin-1 bytes: 233 is kept, while 322 becomes "?"
        // and makes the result false, though the rest is still converted.
        if (uint32_t(c) > 255) {
            out.push_back('?');
            exact = false;
        } else {
            out.push_back(char(uint8_t(c)));
        }
    }
    return exact;
}

bool list_for_walk(const std::wstring& folder, std::vector<WalkEntry>& entries) {
    entries.clear();
    const std::string base = wide_to_utf8(folder);
    DIR* dir = opendir(base.c_str());
    if (!dir) return false;
    while (dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Base and name are joined as they are, so the folder must end in a separator. lstat does
        // not follow a link, which lets the test below skip links to folders.
        if (lstat((base + name).c_str(), &st) != 0) continue;
        WalkEntry e;
        e.name = utf8_to_wide(name);
        e.folder = S_ISDIR(st.st_mode);
        e.skipped = name[0] == '.' || S_ISLNK(st.st_mode);
        entries.push_back(e);
    }
    closedir(dir);
    return true;
}

}  // namespace music
