// Files and names of the music code: reading whole files, writing through a ".part" file, the
// read callbacks of the probe, and the encodings of the list's names.
#include <algorithm>
#include <cwctype>

#include "base/text/util.h"
#include "files/disc/iso9660_file.h"
#include "launcher/install/disc_files.h"
#include "launcher/install/install_files.h"
#include "launcher/music/music.h"
#include "launcher/music/music_os.h"

namespace music {

// Reads and writes files for the music code and turns the names in a music list into wide paths. A
// write goes to a side file that is flushed, closed and only then moved over the target, while a
// read hands back either the whole file or nothing. The two read callbacks share one contract, so
// the same probe can work on a local file or on an entry of a disc image. No state is kept between
// calls.
std::wstring bgm_folder(const std::wstring& data_folder) {
    std::wstring out = data_folder;
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += path_separator;
    // An empty folder gets a separator as well, which makes the result a rooted path and not a
    // relative one.
    if (out.empty()) out += path_separator;
    return out + L"bgm" + path_separator;
}

std::string ascii_lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // Tested by range and not with tolower, so the keys do not change with the C locale.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

bool read_whole_file(const std::wstring& path, std::vector<uint8_t>& bytes, uint32_t& error) {
    bytes.clear();
    error = 0;
    intptr_t handle = image_file_none;
    if (!image_file_open(path, handle, error)) return false;
    uint64_t size = 0;
    bool ok = image_file_size(handle, size, error);
    // The limit also lets the remaining size below fit the 32-bit length of a read.
    if (ok && size >= 0x80000000ull) {
        error = 8;  // not enough memory: a file this large is not music the launcher reads
        ok = false;
    }
    if (ok) {
        bytes.resize(size_t(size));
        uint64_t at = 0;
        while (ok && at < size) {
            uint32_t got = 0;
            const int r = image_file_read_at(handle, at, bytes.data() + at, uint32_t(size - at), got, error);
            if (r <= 0) {
                // The file became shorter after its size was taken. For a negative result the code
                // set by the read itself is kept.
                if (r == 0) error = 38;  // the end of the file came early
                ok = false;
            }
            at += got;
        }
    }
    image_file_close(handle);
    // Callers do not get half a file; an empty file, though, succeeds with no bytes.
    if (!ok) bytes.clear();
    return ok;
}

bool write_file_via_part(const std::wstring& path, const std::vector<Piece>& pieces, uint32_t& error) {
    const std::wstring part = path + L".part";
    intptr_t handle = image_file_none;
    if (!output_file_create(part, handle, error)) return false;
    bool ok = true;
    for (const Piece& piece : pieces) {
        const auto* at = static_cast<const uint8_t*>(piece.first);
        size_t left = piece.second;
        while (ok && left > 0) {
            // A piece of 40 MiB goes out as 16, 16 and 8 MiB, each length well within 32 bits.
            const size_t n = std::min(left, write_piece_limit);
            ok = output_file_write(handle, at, uint32_t(n), error);
            at += n;
            left -= n;
        }
        if (!ok) break;
    }
    // On the disk before it replaces the old file: a power cut after the move must not leave the
    // name holding an empty file (for a converted song, with its .ads deleted after the move).
    if (ok) ok = output_file_flush(handle, error);
    // The handle is closed even after a failure. The separate code keeps a failing close from
    // hiding the error that came first.
    uint32_t close_error = 0;
    if (!output_file_close(handle, close_error) && ok) {
        error = close_error;
        ok = false;
    }
    // Moved only once closed, so the path names either the old file or the complete new one. A
    // failed move also falls through to the delete below.
    if (ok && !install::move_path(part, path, true, error)) ok = false;
    if (!ok) install::delete_file(part);
    return ok;
}

int read_file_at(void* context, uint32_t offset, void* buffer, uint32_t length) {
    const intptr_t handle = *static_cast<intptr_t*>(context);
    uint32_t got = 0, error = 0;
    const int r = image_file_read_at(handle, offset, buffer, length, got, error);
    if (r < 0) return -1;
    if (r == 0) return 0;
    return int(got);
}

int read_disc_entry(void* context, uint32_t offset, void* buffer, uint32_t length) {
    const auto* reader = static_cast<const DiscEntryReader*>(context);
    // Checked before the subtraction, which would otherwise wrap. In an entry of 100 bytes, asking
    // for 40 at offset 90 gives 10.
    if (offset >= reader->entry->size) return 0;
    const uint32_t n = std::min(length, reader->entry->size - offset);
    // The count is returned as an int in which -1 means an error, so it must not pass the largest
    // positive value.
    if (n > 0x7FFFFFFFu) return -1;
    if (!reader->disc->read(*reader->entry, offset, buffer, n)) return -1;
    return int(n);
}

std::wstring track_name_to_wide(const std::string& file) {
    if (spu2::path_is_absolute(file)) {
        // A full path may be in either encoding, so the bytes are checked before they are read as
        // UTF-8. A plain ASCII path comes out the same both ways.
        if (utf8_valid(file)) {
            const std::wstring wide = utf8_to_wide(file);
            if (!wide.empty()) return wide;
        }
    }
    return ansi_to_wide(file);
}

std::wstring track_path(const std::wstring& bgm, const std::string& file) {
    if (spu2::path_is_absolute(file)) return track_name_to_wide(file);
    // The name is simply appended, so bgm has to end in a separator, as bgm_folder makes it.
    return bgm + ansi_to_wide(file);
}

bool to_ansi(const std::wstring& text, std::string& out) { return wide_to_ansi(text, out); }

std::wstring from_ansi(const std::string& text) { return ansi_to_wide(text); }

std::wstring full_path(const std::wstring& path) { return install::full_path(path, 520); }

namespace {
wchar_t folded(wchar_t c) { return wchar_t(std::towlower(wint_t(c))); }
}  // namespace

bool less_without_case(const std::wstring& a, const std::wstring& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](wchar_t x, wchar_t y) { return folded(x) < folded(y); });
}

bool equal_without_case(const std::wstring& a, const std::wstring& b) {
    // Folding maps one character to one, so names of different lengths cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (folded(a[i]) != folded(b[i])) return false;
    }
    return true;
}

std::wstring fill_format(const std::wstring& english, const std::vector<std::wstring>& arguments) {
    const std::wstring format = tr_wide(english);
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // "%s" and "%d" are treated alike and filled by position, so a translation has to keep
        // their order. A placeholder without an argument stays as text: "%s: %d" with only "a"
        // gives "a: %d". Inserted text is not scanned again, so a "%s" in a file name does no
        // harm.
        if (format[i] == L'%' && i + 1 < format.size() && (format[i + 1] == L's' || format[i + 1] == L'd') &&
            next < arguments.size()) {
            out += arguments[next++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace music
