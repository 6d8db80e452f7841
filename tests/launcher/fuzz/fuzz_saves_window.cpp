// Fuzz target: a save folder as the launcher's Saves window reads it: its icon.sys (title and
// icon name), its "thumbnail" summary and the 3D icon model icon.sys names, drawn at the window's
// sizes. The input is a save: two little-endian 16-bit lengths, then that many bytes of icon.sys,
// that many of thumbnail, and the rest is the icon model. A picture drawn fills exactly its size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "launcher/saves/save_card.h"

namespace {

const std::wstring k_card = L"C:\\saves\\card";
const std::wstring k_save = k_card + L"\\BASLUS-21000KZ8";

// One card with one save folder, held in memory; any file of the save other than icon.sys and
// thumbnail is the icon model.
class SaveFiles : public save_card::Files {
public:
    std::vector<uint8_t> icon_sys, thumbnail, icon;

    bool list(const std::wstring& folder, std::vector<save_card::DirEntry>& out, uint32_t& error) override {
        out.clear();
        error = 0;
        if (folder == k_card) {
            save_card::DirEntry save;
            save.name = L"BASLUS-21000KZ8";
            save.folder = true;
            save.write_time = 133000000000000000ull;
            out.push_back(save);
            return true;
        }
        if (folder != k_save) return error = 3, false;
        for (const auto& [name, bytes] : std::map<std::wstring, const std::vector<uint8_t>*>{
                 {L"icon.sys", &icon_sys}, {L"thumbnail", &thumbnail}, {L"icon.ico", &icon}}) {
            save_card::DirEntry file;
            file.name = name;
            file.size = bytes->size();
            out.push_back(file);
        }
        return true;
    }
    int kind(const std::wstring& path) override { return path == k_card || path == k_save ? 2 : 1; }
    bool read_head(const std::wstring& path, size_t limit, std::vector<uint8_t>& out) override {
        if (path.rfind(k_save + L"\\", 0) != 0) return false;
        const std::wstring name = path.substr(k_save.size() + 1);
        const std::vector<uint8_t>& bytes = name == L"icon.sys" ? icon_sys : name == L"thumbnail" ? thumbnail : icon;
        out.assign(bytes.begin(), bytes.begin() + std::min(limit, bytes.size()));
        return true;
    }
    uint64_t file_size(const std::wstring& path) override {
        std::vector<uint8_t> bytes;
        return read_head(path, SIZE_MAX, bytes) ? bytes.size() : 0;
    }
    bool make_folder(const std::wstring&, uint32_t& error) override { return error = 5, false; }
    bool copy_file(const std::wstring&, const std::wstring&, uint32_t& error) override { return error = 5, false; }
    bool clear_read_only(const std::wstring&, uint32_t& error) override { return error = 5, false; }
    bool remove_file(const std::wstring&, uint32_t& error) override { return error = 5, false; }
    bool remove_folder(const std::wstring&, uint32_t& error) override { return error = 5, false; }
    bool move(const std::wstring&, const std::wstring&, uint32_t& error) override { return error = 5, false; }
    bool copy_folder_times(const std::wstring&, const std::wstring&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    const size_t sys_size = size_t(data[0]) | size_t(data[1]) << 8, thumb_size = size_t(data[2]) | size_t(data[3]) << 8;
    if (4 + sys_size + thumb_size > size) return 0;
    SaveFiles files;
    files.icon_sys.assign(data + 4, data + 4 + sys_size);
    files.thumbnail.assign(data + 4 + sys_size, data + 4 + sys_size + thumb_size);
    files.icon.assign(data + 4 + sys_size + thumb_size, data + size);
    const save_card::CardContents card = save_card::scan_card(files, k_card);
    if (!card.exists || card.saves.size() != 1) std::abort();
    const save_card::SaveEntry& entry = card.saves[0];
    (void)save_card::save_title(entry);
    (void)save_card::describe_save(entry);
    (void)save_card::game_data_summary(entry);
    for (int side : {32, 64}) {
        if (const std::vector<uint32_t>* picture = save_card::icon_bitmap(files, entry, k_card, side)) {
            if (picture->size() != size_t(side) * side) std::abort();
        }
        std::vector<uint32_t> drawn;
        if (save_card::render_icon(files.icon, &files.icon_sys, side, &drawn) && drawn.size() != size_t(side) * side)
            std::abort();
    }
    return 0;
}
