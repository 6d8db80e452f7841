// Windows half of the install lock: a file opened without sharing and deleted on close.
#include <windows.h>

#include "launcher/install/install_files.h"
#include "launcher/install/install_lock.h"

namespace install {

bool FolderLock::take(const std::wstring& lock_path, uint32_t& error) {
    release();
    if ((error = write_fault(lock_path)) != 0) return false;
    // A lock just let go is deleted on its close: until the system has done so an open is
    // refused as access denied, which a short wait tells from a folder that cannot be written.
    for (int attempt = 0;; ++attempt) {
        HANDLE file = CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<intptr_t>(file);
            path_ = lock_path;
            return true;
        }
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED || !is_file(lock_path) || attempt == 20) return false;
        Sleep(50);
    }
}

void FolderLock::release() {
    if (handle_ == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    path_.clear();
}

}  // namespace install
