// One install at a time into a data folder. An install holds "<data folder>.lock" open without
// sharing while it fills and replaces that folder; a second install, in this launcher or in
// another one, cannot open it and is refused. The file is deleted when it is let go, and the
// system lets it go when the process ends however it ends, so a killed install never leaves the
// folder locked.
#pragma once

#include <cstdint>
#include <string>

namespace install {

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False with the system's code: error_sharing_violation while another holds the lock.
    bool take(const std::wstring& lock_path, uint32_t& error);
    void release();
    bool held() const { return handle_ != -1; }

private:
    intptr_t handle_ = -1;
    std::wstring path_;
};

// "<data folder>.lock", beside the data folder.
inline std::wstring lock_path_of(const std::wstring& data_folder) { return data_folder + L".lock"; }

}  // namespace install
