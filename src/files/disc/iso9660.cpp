/*
 * Reads the ISO 9660 file system of a disc image held in a file. Opening checks the volume
 * descriptor and keeps the root entry; finding a path starts there and reads one directory for
 * each component. Directories are loaded with the same entry reads that serve file data, which map
 * a byte range over an entry's extents and end in iso9660_read_sectors. Failures return false with
 * a message if the caller passed a place for one, and a failed open leaves the image closed.
 */
#include "files/disc/iso9660.h"

#include <cstring>

#include "base/text/util.h"
#include "files/disc/iso9660_file.h"

namespace {

// The descriptors start at sector 16, so an image needs at least 17 sectors to hold the first one.
constexpr uint64_t min_image_size = 17 * iso_block_size;
constexpr uint32_t first_descriptor = 16;
// Ends the search in an image whose descriptor list has neither a primary descriptor nor an end
// mark.
constexpr uint32_t descriptor_limit = 80;
// Directory sizes come from the image, so this bounds the memory one can claim.
constexpr uint64_t folder_limit = 16777216;
constexpr uint64_t whole_read_limit = 67108864;
// 33 fixed bytes and an identifier of at least one byte.
constexpr size_t record_minimum = 34;

bool iso_fail(std::wstring* error, std::wstring message) {
    if (error) *error = std::move(message);
    return false;
}

uint32_t iso_le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

const wchar_t* const not_an_image = L"this file is not a disc image (no ISO 9660 file system)";
const wchar_t* const dirs_damaged = L"the disc image's directories are damaged";

// One directory record as parsed. The length is the distance to the next record, and the raw
// identifier is kept because the cleaned name no longer tells the folder's own and parent records
// apart.
struct Record {
    IsoEntry entry;
    uint8_t flags = 0;
    uint8_t unit_size = 0;
    uint8_t gap = 0;
    std::string identifier;  // as recorded
    size_t length = 0;
};

// Parses the record at p with `available` bytes up to the end of its block or the folder's data.
bool parse_record(const uint8_t* p, size_t available, Record& out) {
    if (available < record_minimum) return false;
    size_t length = p[0];
    if (length < record_minimum || length > available) return false;
    size_t id_length = p[32];
    // The identifier must end inside its own record: a 34-byte record claiming a 2-byte identifier
    // would need 35 and is refused.
    if (33 + id_length > length) return false;
    out.length = length;
    out.flags = p[25];
    out.unit_size = p[26];
    out.gap = p[27];
    out.identifier.assign(reinterpret_cast<const char*>(p + 33), id_length);
    out.entry = IsoEntry{};
    out.entry.name = iso9660_clean_name(out.identifier);
    out.entry.folder = (out.flags & 2) != 0;
    // ISO 9660 stores these numbers in both byte orders, the little-endian copy first, so only
    // that half is read. A record describes one extent; iso9660_read_dir joins those of a larger
    // file.
    out.entry.extents.push_back({iso_le32(p + 2), iso_le32(p + 10)});
    out.entry.size = iso_le32(p + 10);
    return true;
}

// Names become paths in the launcher's install: one that could leave its folder (empty, "." or
// "..", a separator, a drive colon, a control byte) is damage, never a path.
bool name_is_safe(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == ':' || uint8_t(c) < 32) return false;
    }
    return true;
}

}  // namespace

IsoImage::~IsoImage() { iso9660_close(*this); }

// Drops the version suffix and then one trailing dot: "GAME.DAT;1" becomes "GAME.DAT" and
// "README.;1" becomes "README".
std::string iso9660_clean_name(std::string_view recorded) {
    std::string name(recorded.substr(0, recorded.find(';')));
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

bool iso9660_names_equal(std::string_view a, std::string_view b) { return ascii_equal_nocase(a, b); }

void iso9660_close(IsoImage& image) {
    image_file_close(image.file);
    image.file = image_file_none;
    image.path.clear();
    image.file_size = 0;
    image.volume_blocks = 0;
    image.volume_id.clear();
    image.root = IsoEntry{};
}

bool iso9660_open(IsoImage& image, const std::wstring& path, std::wstring* error) {
    // Releases the file of an earlier open, whose handle would otherwise be overwritten and lost.
    iso9660_close(image);
    uint32_t code = 0;
    if (!image_file_open(path, image.file, code)) {
        image.file = image_file_none;
        return iso_fail(error, tr_format_wide(L"the file could not be opened (%s)", windows_error_text(code)));
    }
    image.path = path;
    auto close_with = [&](std::wstring message) {
        iso9660_close(image);
        return iso_fail(error, std::move(message));
    };
    if (!image_file_size(image.file, image.file_size, code)) {
        return close_with(tr_format_wide(L"the file could not be read (%s)", windows_error_text(code)));
    }
    if (image.file_size < min_image_size) return close_with(tr_wide(not_an_image));

    uint8_t block[iso_block_size];
    bool found = false;
    // Looks for the primary volume descriptor, type 1. Other types, such as boot records, are
    // passed over; type 255 ends the list, so meeting it first means there is no primary one.
    for (uint32_t b = first_descriptor; b < descriptor_limit; ++b) {
        if (image.file_size < uint64_t(b + 1) * iso_block_size) return close_with(tr_wide(not_an_image));
        std::wstring message;
        if (!iso9660_read_sectors(image, uint64_t(b) * iso_block_size, block, iso_block_size, &message)) {
            return close_with(message);
        }
        if (std::memcmp(block + 1, "CD001", 5) != 0 || block[0] == 255) return close_with(tr_wide(not_an_image));
        if (block[0] == 1) {
            found = true;
            break;
        }
    }
    if (!found) return close_with(tr_wide(not_an_image));
    // Block numbers are turned into positions by multiplying with iso_block_size throughout, so an
    // image with another logical block size would be read at the wrong places.
    if ((uint32_t(block[128]) | uint32_t(block[129]) << 8) != iso_block_size) {
        return close_with(tr_wide(L"this disc image uses an unsupported sector size (not a DVD image)"));
    }
    image.volume_blocks = iso_le32(block + 80);
    std::string id(reinterpret_cast<const char*>(block + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\0')) id.pop_back();
    image.volume_id = id;

    Record root;
    // The descriptor embeds the root's own directory record, exactly 34 bytes long. Its identifier
    // is a single zero byte and not a name, so the name is cleared below.
    if (!parse_record(block + 156, record_minimum, root) || !root.entry.folder) {
        return close_with(tr_wide(L"the disc image's root directory is damaged"));
    }
    root.entry.name.clear();
    image.root = root.entry;
    return true;
}

bool iso9660_read_dir(const IsoImage& image, const IsoEntry& folder, std::vector<IsoEntry>& entries,
                      std::wstring* error) {
    entries.clear();
    // The size is checked before iso9660_read_all reserves memory for it.
    if (!folder.folder || folder.size > folder_limit) return iso_fail(error, tr_wide(dirs_damaged));
    std::string data;
    if (!iso9660_read_all(image, folder, data, error)) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    size_t p = 0;
    uint8_t previous_flags = 0;
    while (p < data.size()) {
        // Records do not cross a block boundary, so e, the end of the current block or of the
        // data, limits the parser. A zero length byte means the rest of the block is padding, and
        // the walk goes on at e.
        size_t e = (p / iso_block_size) * iso_block_size + iso_block_size;
        if (e > data.size()) e = data.size();
        if (bytes[p] == 0) {
            p = e;
            continue;
        }
        Record record;
        if (!parse_record(bytes + p, e - p, record)) {
            entries.clear();
            return iso_fail(error, tr_wide(dirs_damaged));
        }
        // iso9660_read takes an extent as one unbroken run of bytes, which an interleaved file is
        // not.
        if (record.unit_size != 0 || record.gap != 0) {
            entries.clear();
            return iso_fail(error, tr_format_wide(L"the disc image has an interleaved file (%s), which is not supported",
                                              utf8_to_wide(record.entry.name)));
        }
        // The folder itself and its parent are recorded as a single byte 0 or 1. They are skipped
        // before the name check, which would refuse them as control bytes.
        bool own_or_parent = record.identifier.size() == 1 && (record.identifier[0] == 0 || record.identifier[0] == 1);
        if (!own_or_parent) {
            if (!name_is_safe(record.entry.name)) {
                entries.clear();
                return iso_fail(error, tr_wide(dirs_damaged));
            }
            // Flag 0x80 says the file goes on in the next record. Two records of one name with
            // 1000 and 500 bytes, the first flagged, become one entry with two extents and a size
            // of 1500.
            if ((previous_flags & 0x80) && !entries.empty() &&
                iso9660_names_equal(record.entry.name, entries.back().name)) {
                entries.back().extents.push_back(record.entry.extents.front());
                entries.back().size += record.entry.size;
            } else {
                entries.push_back(std::move(record.entry));
            }
        }
        previous_flags = record.flags;
        p += record.length;
    }
    return true;
}

// Repeated, leading and trailing separators are ignored, so an empty path gives the root. The
// entry is written only on success.
bool iso9660_find(const IsoImage& image, const std::string& path, IsoEntry& entry, std::wstring* error) {
    IsoEntry current = image.root;
    auto not_found = [&] {
        return iso_fail(error, utf8_to_wide(path) + L" was not found on the disc");
    };
    size_t i = 0;
    std::vector<IsoEntry> list;
    for (;;) {
        while (i < path.size() && (path[i] == '/' || path[i] == '\\')) ++i;
        if (i >= path.size()) break;
        size_t end = path.find_first_of("/\\", i);
        if (end == std::string::npos) end = path.size();
        std::string component = iso9660_clean_name(std::string_view(path).substr(i, end - i));
        // Another component follows, so what was found so far must be a folder.
        if (!current.folder) return not_found();
        if (!iso9660_read_dir(image, current, list, error)) return false;
        const IsoEntry* match = nullptr;
        for (const IsoEntry& candidate : list) {
            if (iso9660_names_equal(candidate.name, component)) {
                match = &candidate;
                break;
            }
        }
        if (!match) return not_found();
        // Copied, because match points into the list that the next iso9660_read_dir clears.
        current = *match;
        i = end;
    }
    entry = std::move(current);
    return true;
}

// Skips the extents that lie wholly before the offset, then copies from each until the length is
// met. With extents of 1000 and 500 bytes, offset 900 and length 300 take 100 bytes from the first
// and 200 from the start of the second.
bool iso9660_read(const IsoImage& image, const IsoEntry& entry, uint64_t offset, void* buffer, uint32_t length,
                  std::wstring* error) {
    // The length is compared first so that the subtraction cannot wrap.
    if (length > entry.size || offset > entry.size - length) {
        return iso_fail(error, tr_format_wide(L"read past the end of %s", utf8_to_wide(entry.name)));
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t left = length;
    for (const IsoExtent& extent : entry.extents) {
        if (left == 0) break;
        if (offset >= extent.length) {
            offset -= extent.length;
            continue;
        }
        uint64_t available = extent.length - offset;
        uint32_t n = available < left ? uint32_t(available) : left;
        if (!iso9660_read_sectors(image, uint64_t(extent.block) * iso_block_size + offset, out, n, error)) return false;
        out += n;
        left -= n;
        // Only the first extent read starts part way in; the following ones are read from their
        // beginning.
        offset = 0;
    }
    return true;
}

bool iso9660_read_all(const IsoImage& image, const IsoEntry& entry, std::string& bytes, std::wstring* error) {
    // This limit also keeps the size within the 32-bit length passed to iso9660_read.
    if (entry.size > whole_read_limit) {
        return iso_fail(error, tr_format_wide(L"%s is too large to read at once", utf8_to_wide(entry.name)));
    }
    bytes.assign(size_t(entry.size), '\0');
    if (bytes.empty()) return true;
    return iso9660_read(image, entry, 0, bytes.data(), uint32_t(bytes.size()), error);
}

// Position and length are in bytes and need not fall on sector boundaries. Short reads are
// continued until the whole length has arrived.
bool iso9660_read_sectors(const IsoImage& image, uint64_t position, void* buffer, uint32_t length,
                          std::wstring* error) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        uint32_t got = 0, code = 0;
        int result = image_file_read_at(image.file, position + done, out + done, length - done, got, code);
        // A successful read of no bytes counts as the end of the file; without that test the loop
        // would never finish.
        if (result == 0 || (result > 0 && got == 0)) return iso_fail(error, tr_wide(L"it ends too early (is the image complete?)"));
        if (result < 0) return iso_fail(error, windows_error_text(code));
        done += got;
    }
    return true;
}

// Compares the extents with the real file size, which shows a truncated image without reading it.
// An extent ending exactly at the end of the file is inside.
bool iso9660_entry_inside(const IsoImage& image, const IsoEntry& entry) {
    for (const IsoExtent& extent : entry.extents) {
        if (uint64_t(extent.block) * iso_block_size + extent.length > image.file_size) return false;
    }
    return true;
}
