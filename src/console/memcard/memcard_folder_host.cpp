// The host half: POSIX calls, lstat so that a symbolic link is never followed.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log/log.h"
#include "console/memcard/memcard_folder.h"

namespace {
// Works depth first, because rmdir only removes an empty directory. The folder must end in a
// slash, as entry names are appended directly. A failure is logged and remembered while the loop
// goes on with the remaining entries.
bool empty_dir(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        log_printf("memcard: cannot list %s (%s)\n", folder.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) continue;  // gone meanwhile
        if (S_ISDIR(info.st_mode)) {
            // The recursive call stands left of the && so that it runs even when an earlier entry
            // has failed.
            ok = empty_dir(path + "/") && ok;
            if (rmdir(path.c_str()) != 0) {
                log_printf("memcard: cannot remove %s (%s)\n", path.c_str(), std::strerror(errno));
                ok = false;
            }
        } else if (unlink(path.c_str()) != 0) {  // files and links alike: the link, not its target
            log_printf("memcard: cannot delete %s (%s)\n", path.c_str(), std::strerror(errno));
            ok = false;
        }
    }
    closedir(dir);
    return ok;
}
}  // namespace

bool memcard_list_folder(const std::string& folder, std::vector<memcard_os_entry>* out) {
    out->clear();
    std::string root = folder;
    if (root.empty()) return false;
    if (root.back() != '/') root += '/';
    DIR* dir = opendir(root.c_str());
    if (!dir) return false;
    while (dirent* entry = readdir(dir)) {
        memcard_os_entry e;
        e.name = entry->d_name;
        if (e.name == "." || e.name == "..") continue;
        struct stat info;
        // An entry that vanished between readdir and lstat is left out and does not fail the
        // listing.
        if (lstat((root + e.name).c_str(), &info) != 0) continue;
        e.link = S_ISLNK(info.st_mode);
        struct stat target;
        // A link to a directory is reported as both folder and link, so the folder scan can offer
        // it while the cluster count skips it. A dangling link is no folder, and any link has size
        // 0.
        e.folder = S_ISDIR(info.st_mode) || (e.link && stat((root + e.name).c_str(), &target) == 0 && S_ISDIR(target.st_mode));
        e.size = S_ISREG(info.st_mode) ? uint64_t(info.st_size) : 0;
        out->push_back(e);
    }
    closedir(dir);
    return true;
}

bool memcard_empty_folder(const std::string& folder) {
    std::string root = folder;
    // An empty name has to stop here: the next line would turn it into "/", the root of the file
    // system.
    if (root.empty()) return false;
    if (root.back() != '/') root += '/';
    return empty_dir(root);
}

// The order matters: fsync only sees what fflush has already handed from the C library's buffer to
// the system.
bool memcard_flush_file(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool memcard_replace_file(const std::string& from, const std::string& to) {
    // rename replaces an existing target in one step, but only within one file system; across two
    // it fails and the old file stays.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    log_printf("memcard: cannot put %s in place of %s (%s)\n", from.c_str(), to.c_str(), std::strerror(errno));
    return false;
}

int memcard_path_kind(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return lstat(path.c_str(), &info) == 0 ? 1 : 0;  // a dangling link
    return S_ISDIR(info.st_mode) ? 2 : 1;
}
bool memcard_make_folder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }
bool memcard_remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }
bool memcard_remove_folder(const std::string& path) { return rmdir(path.c_str()) == 0; }
bool memcard_move(const std::string& from, const std::string& to) {
    struct stat info;
    // rename would replace an existing file, so the target is looked up first. lstat makes a
    // dangling link count as taken too.
    if (lstat(to.c_str(), &info) == 0) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool memcard_set_times(const std::string& path, const int64_t*, const int64_t* modified_utc) {
    // No creation time here to set.
    if (!modified_utc) return true;
    struct utimbuf times;
    // utime sets both stamps at once, so the access time gets the modified time as well.
    times.actime = time_t(*modified_utc);
    times.modtime = time_t(*modified_utc);
    return utime(path.c_str(), &times) == 0;
}
