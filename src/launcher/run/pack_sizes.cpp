/*
 * Finds the pack folders that hold PNG files but no sizes.txt and writes that file for them, first
 * from the packs of the disc image named in the install marker, then from the PNG headers. The
 * list of folders is the shared state: list_folders_without_sizes fills it with paths relative to
 * the data folder, write_from_volume removes what it has written, and write_sizes_from_disc passes
 * the remainder to write_from_pictures. SourceVolume must be opened before a pack is read from it;
 * its reader hides whether the volume lies in a disc image or is a file of its own.
 */
#include "launcher/run/pack_sizes.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "base/data/inflate.h"
#include "base/log/log.h"
#include "base/text/util.h"
#include "engine/image_pack/image_pack.h"
#include "files/disc/iso9660.h"
#include "files/disc/iso9660_file.h"
#include "files/disc/volume.h"
#include "launcher/install/install_disc.h"
#include "launcher/install/install_files.h"
#include "launcher/run/image_packs.h"

namespace image_packs {

namespace {

// Compared with a folder's whole name, without regard to case. A folder with another name gets no
// sizes.txt here, even when it holds PNG files.
constexpr const wchar_t* pack_folder_names[] = {L"display", L"disp", L"disp_us", L"test",
                                                L"opening", L"arcade", L"arcade_menu"};
// A pack on the disc is read whole; none comes near this.
constexpr uint32_t stored_pack_limit = 268435456;

// The name must be longer than the tail: this keeps the subtraction from wrapping and refuses a
// file called just ".png", which would leave an empty picture name.
bool ends_with_nocase(std::wstring_view name, std::wstring_view tail) {
    return name.size() > tail.size() && ascii_equal_nocase(name.substr(name.size() - tail.size()), tail);
}

bool is_pack_folder_name(const std::wstring& name) {
    for (const wchar_t* pack : pack_folder_names) {
        if (ascii_equal_nocase(name, pack)) return true;
    }
    return false;
}

// The PNG files of a folder, in listing order; false when it cannot be listed.
bool list_pngs(const std::wstring& folder, std::vector<std::wstring>& names) {
    std::vector<install::FolderItem> items;
    if (!install::list_folder(folder, items)) return false;
    for (const install::FolderItem& item : items) {
        if (!item.folder && ends_with_nocase(item.name, L".png")) names.push_back(item.name);
    }
    return true;
}

// A folder that cannot be listed counts as one without PNG files, so it is not put on the list.
bool has_png(const std::wstring& folder) {
    std::vector<std::wstring> names;
    return list_pngs(folder, names) && !names.empty();
}

// The mere presence of sizes.txt takes a folder off later searches, so a half-written file would
// stay in use; hence the atomic write.
bool write_sizes(const std::wstring& folder, const std::vector<ImagePackPicture>& pictures) {
    return write_file_atomic(install::join_path(folder, L"sizes.txt"), image_pack_write_sizes(pictures));
}

// The volume the data folder was installed from: a disc image holding the game's volume, or a
// loose volume file. Closes what it opened.
class SourceVolume {
public:
    // Only a loose volume file sets file_; with a disc image it keeps image_file_none and there is
    // nothing to close here.
    ~SourceVolume() {
        if (file_ != image_file_none) image_file_close(file_);
    }

    bool open(const std::wstring& source) {
        std::wstring error;
        install::DiscInfo info;
        bool not_engine = false;
        // The image's volume is looked up only after the ISO file system has opened. If either
        // step fails, the same path is tried as a loose volume, and the table of contents read
        // below decides whether it really is one.
        if (iso9660_open(image_, source, &error) && install::open_disc_image(image_, info, error, not_engine)) {
            reader_ = install::image_volume_reader(image_, info.volume_entry);
            size_ = info.volume_entry.size;
        } else {
            uint32_t code = 0;
            // When the open succeeds but the size cannot be had, file_ stays set and the
            // destructor closes it.
            if (!image_file_open(source, file_, code) || !image_file_size(file_, size_, code)) return false;
            reader_ = install::file_volume_reader(file_);
        }
        return volume_read_toc(reader_, size_, files_, nullptr);
    }

    const std::vector<VolumeFile>& files() const { return files_; }

    // The pack stored as that file, unpacked and read; false on any failure.
    bool read_pack(const VolumeFile& file, std::vector<ImagePackPicture>& pictures) const {
        // Widened before the multiplication, so that a high block position does not overflow 32
        // bits.
        const uint64_t at = uint64_t(file.position) * volume_block_size;
        // The order matters: once at is known not to exceed size_, size_ - at cannot wrap.
        // Comparing the remainder with the stored size also avoids a sum that could overflow. The
        // limit is tested before the buffer is allocated.
        if (file.stored_size == 0 || file.stored_size > stored_pack_limit || at > size_ || size_ - at < file.stored_size) {
            return false;
        }
        std::vector<uint8_t> stored(file.stored_size);
        if (!reader_(at, stored.data(), file.stored_size)) return false;
        std::vector<uint8_t> unpacked;
        if (file.packed) {
            if (!gzip_check(stored.data(), stored.size(), unpacked, nullptr)) return false;
        } else {
            // The swap hands the buffer over without copying, so both branches leave the pack's
            // bytes in unpacked.
            unpacked.swap(stored);
        }
        return image_pack_read(unpacked.data(), unpacked.size(), pictures, nullptr);
    }

private:
    IsoImage image_;
    intptr_t file_ = image_file_none;
    uint64_t size_ = 0;
    VolumeReader reader_;
    std::vector<VolumeFile> files_;
};

// The folder key of a volume path ending in ".imgs": the path without it, with separators.
std::wstring pack_key(const std::string& path) {
    // The result has the form of the entries made by list_folders_without_sizes:
    // "race/US/display.imgs" loses its 5 last characters and, with a backslash as separator,
    // becomes "race\US\display\". The caller must have checked the ending.
    std::wstring key = utf8_to_wide(path.substr(0, path.size() - 5));
    std::replace(key.begin(), key.end(), L'/', path_separator);
    return key + path_separator;
}

// Writes the sizes of the folders from their packs on the disc; each one written leaves the list.
int write_from_volume(const std::wstring& root, const SourceVolume& volume, std::vector<std::wstring>& folders) {
    int written = 0;
    for (const VolumeFile& file : volume.files()) {
        // The length test comes first, as size() - 5 would wrap for a shorter path, and a path of
        // just ".imgs" has no folder name.
        if (file.path.size() <= 5 || !ascii_equal_nocase(file.path.substr(file.path.size() - 5), ".imgs")) continue;
        const std::wstring key = pack_key(file.path);
        auto folder = std::find_if(folders.begin(), folders.end(), [&](const std::wstring& f) { return ascii_equal_nocase(f, key); });
        if (folder == folders.end()) continue;
        std::vector<ImagePackPicture> pictures;
        // On a failure to read or to write, the folder stays on the list, so that
        // write_from_pictures gets its turn with it.
        if (!volume.read_pack(file, pictures) || !write_sizes(root + *folder, pictures)) continue;
        log_printf("pack sizes: %ssizes.txt from the disc's %s\n", wide_to_utf8(*folder).c_str(), file.path.c_str());
        // The log line above uses the iterator, so the erase has to come after it. The loop runs
        // over the volume's files, not over this list, and each search starts afresh, so erasing
        // here disturbs neither.
        folders.erase(folder);
        ++written;
    }
    return written;
}

// Writes the sizes of a folder from its PNG files as they are; false when it cannot.
bool write_from_pictures(const std::wstring& root, const std::wstring& folder) {
    std::vector<std::wstring> names;
    if (!list_pngs(root + folder, names) || names.empty()) return false;
    std::vector<ImagePackPicture> pictures;
    for (const std::wstring& name : names) {
        ImagePackPicture picture;
        png_size(root + folder + name, picture.width, picture.height);
        // png_size leaves 0 when the header cannot be read; such a file gets no line in sizes.txt,
        // and the other pictures are still written.
        if (picture.width == 0) continue;
        // Drops the 4 characters of ".png", whatever their case: "Speed.PNG" gives "Speed".
        // list_pngs has made sure that something remains.
        picture.name = wide_to_utf8(name.substr(0, name.size() - 4));
        pictures.push_back(std::move(picture));
    }
    // Sorted by the bytes of the UTF-8 name, so the file does not depend on the order in which the
    // folder was listed.
    std::sort(pictures.begin(), pictures.end(),
              [](const ImagePackPicture& a, const ImagePackPicture& b) { return a.name < b.name; });
    if (!write_sizes(root + folder, pictures)) return false;
    log_printf("pack sizes: %ssizes.txt from its %u PNG files as they are\n", wide_to_utf8(folder).c_str(),
               unsigned(pictures.size()));
    return true;
}

}  // namespace

void list_folders_without_sizes(const std::wstring& data_folder, const std::wstring& relative, int depth,
                                std::vector<std::wstring>& folders) {
    // The paths below are made by plain concatenation, so root has to end in a separator.
    const std::wstring root = install::join_path(data_folder, std::wstring());
    std::vector<install::FolderItem> items;
    if (!install::list_folder(root + relative, items)) return;
    for (const install::FolderItem& item : items) {
        if (!item.folder) continue;
        const std::wstring folder = relative + item.name + path_separator;
        // The name is compared first, which spares the disk accesses for other folders. A folder
        // with a pack's name that already has its sizes.txt, or has no PNG files, falls to the
        // branch below and is searched like an ordinary one.
        if (is_pack_folder_name(item.name) && has_png(root + folder) && !install::is_file(root + folder + L"sizes.txt")) {
            folders.push_back(folder);
        } else if (depth > 0) {
            // With a depth of 2 at the top, "race" is tested at 2, "race\US" at 1 and
            // "race\US\display" at 0, where the descent ends.
            list_folders_without_sizes(data_folder, folder, depth - 1, folders);
        }
    }
}

bool has_folders_without_sizes(const std::wstring& data_folder) {
    std::vector<std::wstring> folders;
    // Must use the same starting folder and depth as write_sizes_from_disc, or the two would
    // disagree on whether there is work.
    list_folders_without_sizes(data_folder, std::wstring(), 2, folders);
    return !folders.empty();
}

std::string marker_source(const std::string& marker) {
    std::string source;
    size_t start = 0;
    while (start < marker.size()) {
        size_t end = marker.find('\n', start);
        // The last line may lack its newline; start then passes the end of the text and the loop
        // stops.
        if (end == std::string::npos) end = marker.size();
        std::string line = marker.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        // Trailing blanks are already gone, so a line holding just "source " has become "source",
        // does not match and leaves an earlier value standing. Otherwise a later line replaces an
        // earlier one.
        if (line.compare(0, 7, "source ") == 0) source = line.substr(7);
        start = end + 1;
    }
    return source;
}

bool write_sizes_from_disc(const std::wstring& data_folder, std::wstring& report) {
    report.clear();
    std::vector<std::wstring> folders;
    list_folders_without_sizes(data_folder, std::wstring(), 2, folders);
    if (folders.empty()) return true;
    const std::wstring root = install::join_path(data_folder, std::wstring());

    std::string marker;
    const std::wstring source =
        read_file(root + L"kz8pc_install.txt", marker) ? utf8_to_wide(marker_source(marker)) : std::wstring();
    // Stays empty when the disc image was read but lacked a usable pack for some folder. Otherwise
    // it starts with a space, because it is inserted straight after "as they are now".
    std::wstring reason;
    int from_disc = 0;
    if (source.empty()) {
        reason = L" " + tr_wide(L"(its install does not name the disc image it came from)");
    } else {
        auto volume = std::make_unique<SourceVolume>();
        if (volume->open(source)) {
            from_disc = write_from_volume(root, *volume, folders);
        } else {
            reason = L" " + tr_fill(L"(the disc image it was installed from, %s, could not be read)", {source});
            log_printf("pack sizes: the disc image %s could not be read\n", wide_to_utf8(source).c_str());
        }
    }
    int from_pictures = 0;
    // Runs over what write_from_volume left, or over the full list when there was no source to
    // read. Each true adds 1 to the count.
    for (const std::wstring& folder : folders) from_pictures += write_from_pictures(root, folder);

    const std::wstring sizes_note = L"<pack>\\sizes.txt: a picture of another size is drawn at it";
    if (from_disc > 0) {
        // The note becomes part of the format itself, so a percent sign in it could be taken for a
        // placeholder.
        report = tr_fill(from_disc == 1 ? L"The HUD pictures' sizes (" + sizes_note + L") read from the disc image for %d pack folder."
                                        : L"The HUD pictures' sizes (" + sizes_note + L") read from the disc image for %d pack folders.",
                         {std::to_wstring(from_disc)});
    }
    if (from_pictures > 0) {
        const std::wstring second =
            tr_fill(from_pictures == 1 ? L"For %d pack folder the sizes are the pictures' as they are now%s: a picture "
                                         L"already resized needs its line in sizes.txt set to the original's."
                                       : L"For %d pack folders the sizes are the pictures' as they are now%s: a picture "
                                         L"already resized needs its line in sizes.txt set to the original's.",
                    {std::to_wstring(from_pictures), reason});
        report += report.empty() ? second : L" " + second;
    }
    // False sends the report to the caller's list of things left, although files were written:
    // sizes taken from pictures may need correcting by hand.
    return from_pictures == 0;
}

// Reads the first 24 bytes: 8 of signature, 4 of chunk length, the type IHDR at 12, then width at
// 16 and height at 20. The sizes are cleared first, so each early return leaves 0 x 0.
void png_size(const std::wstring& path, uint32_t& width, uint32_t& height) {
    width = height = 0;
    intptr_t file = image_file_none;
    uint32_t error = 0, got = 0;
    if (!image_file_open(path, file, error)) return;
    uint8_t head[24];
    uint32_t total = 0;
    // A read may deliver fewer bytes than asked for, so reading goes on from total until the
    // header is full, a read fails or the file ends.
    while (total < sizeof head && image_file_read_at(file, total, head + total, sizeof head - total, got, error) == 1 &&
           got > 0) {
        total += got;
    }
    image_file_close(file);
    if (total < sizeof head || head[1] != 'P' || head[2] != 'N' || head[3] != 'G' || head[12] != 'I' ||
        head[13] != 'H' || head[14] != 'D' || head[15] != 'R') {
        return;
    }
    auto big_endian = [&](int at) {
        // The casts keep the shifts unsigned, as a byte of 0x80 or more shifted by 24 would not
        // fit an int. The bytes 00 00 02 80 give 640.
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 | head[at + 3];
    };
    width = big_endian(16);
    height = big_endian(20);
}

}  // namespace image_packs
