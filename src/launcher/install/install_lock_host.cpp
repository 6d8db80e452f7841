// POSIX stand-in for the install lock: an advisory lock on the file, which is deleted when let go.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text/util.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_lock.h"

namespace install {

bool FolderLock::take(const std::wstring& lock_path, uint32_t& error) {
    release();
    if ((error = write_fault(lock_path)) != 0) return false;
    const std::string path = wide_to_utf8(lock_path);
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = last_error();
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? error_sharing_violation : last_error();
            ::close(fd);
            return false;
        }
        // The holder before may have deleted the file between this open and this lock: a lock
        // on a file no longer at the path holds nothing, so the path is opened again.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            handle_ = fd;
            path_ = lock_path;
            return true;
        }
        ::close(fd);
    }
}

void FolderLock::release() {
    if (handle_ == -1) return;
    ::unlink(wide_to_utf8(path_).c_str());
    ::close(int(handle_));
    handle_ = -1;
    path_.clear();
}

}  // namespace install
