// POSIX stand-in: the modification time stands for the creation time (a file written later is
// newer, and a move keeps it, as a move keeps a creation time).
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/text/util.h"
#include "launcher/convert/convert_files.h"

namespace convert_files {

uint64_t creation_time(const std::wstring& path) {
    struct stat st {};
    if (stat(wide_to_utf8(path).c_str(), &st) != 0) return 0;
    return uint64_t(st.st_mtim.tv_sec) * 10000000u + uint64_t(st.st_mtim.tv_nsec) / 100u;
}

bool copy_file(const std::wstring& from, const std::wstring& to) {
    std::error_code ec;
    bool ok = std::filesystem::copy_file(wide_to_utf8(from), wide_to_utf8(to),
                                         std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) errno = ec.value();
    return ok && !ec;
}

}  // namespace convert_files
