// The host half of the save folders' file-system calls (POSIX), for the portable tests.
#include <sys/stat.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "base/text/util.h"
#include "game/database/codepage.h"
#include "launcher/saves/save_card.h"

namespace save_card {

namespace {
// Serves the Files interface with POSIX and std::filesystem calls, and supplies the text and time
// conversions that go with it. Callers get the one HostFiles object from system_files(); it has no
// fields, so a call depends on nothing but its arguments and the disk. Wide paths are turned into
// UTF-8 for each call, and methods with an error argument report errno-style numbers. File times
// travel as 100 ns ticks since 1601: list() makes them here by adding 11644473600 seconds to the
// Unix time, and format_saved_time() takes the same amount off again.
uint64_t file_time_of(const struct stat& st) {
    return (uint64_t(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(st.st_mtim.tv_nsec) / 100;
}

class HostFiles final : public Files {
public:
    bool list(const std::wstring& folder, std::vector<DirEntry>& out, uint32_t& error) override {
        out.clear();
        std::error_code ec;
        std::filesystem::directory_iterator it(wide_to_utf8(folder), ec);
        if (ec) {
            error = uint32_t(ec.value());
            return false;
        }
        for (const auto& item : it) {
            DirEntry e;
            e.name = utf8_to_wide(item.path().filename().string());
            struct stat st {};
            // lstat looks at the entry itself, so a link shows up as a link. An entry that cannot
            // be examined is left out without failing the list.
            if (lstat(item.path().c_str(), &st) != 0) continue;
            e.link = S_ISLNK(st.st_mode);
            struct stat target {};
            // A link is followed once more: one to a folder counts as a folder, a dangling one
            // keeps folder false and link true.
            e.folder = e.link ? (stat(item.path().c_str(), &target) == 0 && S_ISDIR(target.st_mode)) : S_ISDIR(st.st_mode);
            e.read_only = (st.st_mode & S_IWUSR) == 0;
            e.size = e.folder ? 0 : uint64_t(st.st_size);
            e.write_time = file_time_of(st);
            out.push_back(std::move(e));
        }
        return true;
    }
    // stat follows links here, so a dangling link gives 0 although list() reports it.
    int kind(const std::wstring& path) override {
        struct stat st {};
        if (stat(wide_to_utf8(path).c_str(), &st) != 0) return 0;
        return S_ISDIR(st.st_mode) ? 2 : 1;
    }
    bool read_head(const std::wstring& path, size_t limit, std::vector<uint8_t>& out) override {
        out.clear();
        // On POSIX fopen can succeed on a folder, so anything that is a folder is turned away
        // first.
        if (kind(path) != 1) return false;
        std::FILE* f = std::fopen(wide_to_utf8(path).c_str(), "rb");
        if (!f) return false;
        // Sized to the limit for the read, then cut to what arrived: limit 100 on a 30-byte file
        // leaves 30 bytes.
        out.resize(limit);
        const size_t got = std::fread(out.data(), 1, limit, f);
        out.resize(got);
        std::fclose(f);
        return true;
    }
    uint64_t file_size(const std::wstring& path) override {
        struct stat st {};
        return stat(wide_to_utf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    }
    bool make_folder(const std::wstring& path, uint32_t& error) override {
        if (mkdir(wide_to_utf8(path).c_str(), 0777) == 0) return true;
        error = uint32_t(errno);
        return false;
    }
    bool copy_file(const std::wstring& from, const std::wstring& to, uint32_t& error) override {
        std::error_code ec;
        std::filesystem::copy_file(wide_to_utf8(from), wide_to_utf8(to), std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            error = uint32_t(ec.value());
            return false;
        }
        return true;
    }
    bool clear_read_only(const std::wstring& path, uint32_t& error) override {
        struct stat st {};
        const std::string p = wide_to_utf8(path);
        if (lstat(p.c_str(), &st) != 0 || chmod(p.c_str(), st.st_mode | S_IWUSR) != 0) {
            error = uint32_t(errno);
            return false;
        }
        return true;
    }
    bool remove_file(const std::wstring& path, uint32_t& error) override {
        if (std::remove(wide_to_utf8(path).c_str()) == 0) return true;
        error = uint32_t(errno);
        return false;
    }
    bool remove_folder(const std::wstring& path, uint32_t& error) override {
        const std::string p = wide_to_utf8(path);
        struct stat st {};
        // rmdir refuses a link, so a link is unlinked and its target left alone. If lstat itself
        // fails, rmdir is still tried and sets the errno reported below.
        if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (unlink(p.c_str()) == 0) return true;
        } else if (rmdir(p.c_str()) == 0) {
            return true;
        }
        error = uint32_t(errno);
        return false;
    }
    bool move(const std::wstring& from, const std::wstring& to, uint32_t& error) override {
        struct stat st {};
        // rename() would replace an existing file or empty folder without a word. Refusing first
        // gives callers a move that needs a free destination.
        if (lstat(wide_to_utf8(to).c_str(), &st) == 0) {
            error = EEXIST;
            return false;
        }
        if (std::rename(wide_to_utf8(from).c_str(), wide_to_utf8(to).c_str()) == 0) return true;
        error = uint32_t(errno);
        return false;
    }
    bool copy_folder_times(const std::wstring& from, const std::wstring& to) override {
        struct stat st {};
        if (stat(wide_to_utf8(from).c_str(), &st) != 0) return false;
        // utimensat takes the access time first and the write time second.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        return utimensat(AT_FDCWD, wide_to_utf8(to).c_str(), times, 0) == 0;
    }
};
}  // namespace

Files& system_files() {
    static HostFiles files;
    return files;
}

std::wstring shift_jis_to_wide(const std::string& bytes) {
    // The host has no code page 932: ASCII and half-width katakana as they are, the JIS X 0208
    // rows through EUC-JP's table.
    std::string euc;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t c1 = uint8_t(bytes[i]);
        if (c1 < 0x80) {
            euc += char(c1);
        } else if (c1 >= 0xA1 && c1 <= 0xDF) {
            euc += '\x8E';
            euc += char(c1);
        } else if (((c1 >= 0x81 && c1 <= 0x9F) || (c1 >= 0xE0 && c1 <= 0xEF)) && i + 1 < bytes.size()) {
            const uint8_t c2 = uint8_t(bytes[++i]);
            // Each lead byte covers two rows of 94 cells; leads from 0xE0 close the gap left by
            // the katakana range. Bytes 82 A0: lead index 1 gives row 3, the trail is past 0x9E so
            // row 4, cell 2, and EUC-JP A4 A2.
            const int lead = c1 >= 0xE0 ? c1 - 0x40 : c1;
            int row = (lead - 0x81) * 2 + 1, cell;
            if (c2 >= 0x9F && c2 <= 0xFC) {
                ++row;
                cell = c2 - 0x9E;
            } else if (c2 >= 0x40 && c2 <= 0x9E && c2 != 0x7F) {
                // 0x7F is no trail byte, so cells after it shift down by one: 0x7E is cell 63 and
                // 0x80 is cell 64.
                cell = c2 - 0x40 + 1 - (c2 > 0x7F ? 1 : 0);
            } else {
                euc += '?';
                continue;
            }
            euc += char(row + 0xA0);
            euc += char(cell + 0xA0);
        } else {
            euc += '?';
        }
    }
    std::u16string wide;
    if (!codepage_to_wide(kCodePageEucJp, euc, false, wide)) return std::wstring();
    return std::wstring(wide.begin(), wide.end());
}

std::string wide_to_ansi_text(const std::wstring& text) { return wide_to_utf8(text); }
std::wstring ansi_text_to_wide(const std::string& text) { return utf8_to_wide(text); }

std::wstring format_saved_time(uint64_t file_time) {
    // Times before 1970 end here too; the unsigned subtraction below would wrap for them.
    if (file_time == 0 || file_time < 11644473600ull * 10000000ull) return L"";
    const time_t seconds = time_t(file_time / 10000000ull - 11644473600ull);
    struct tm local {};
    if (!localtime_r(&seconds, &local)) return L"";
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return L"";
    return utf8_to_wide(text);
}

}  // namespace save_card
