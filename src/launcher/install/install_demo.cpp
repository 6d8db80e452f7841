/*
 * Writes the launcher's demo replays into the "demo" folder of a data folder. For each replay it
 * gathers the target names: the replay's own, its variants already in the folder, and its variants
 * on the disc when those names are given. The same bytes go to each target through
 * write_file_via_part. The first replay that cannot be loaded or written ends the run with a
 * message; files written before that stay.
 */
#include "launcher/install/install_demo.h"

#include <cstring>

#include "base/log/log.h"
#include "base/text/util.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_names.h"

namespace install {

namespace {

// Ignores ASCII case, as is_variant does, so that one file spelled in two ways is not written
// twice.
bool among(const std::vector<std::wstring>& targets, const std::wstring& name) {
    for (const std::wstring& target : targets) {
        if (ascii_equal_nocase(target, name)) return true;
    }
    return false;
}

// "L0A0001_B" is a variant of "L0A0001"; "L0A00010" is not.
bool is_variant(const std::wstring& name, const std::wstring& replay) {
    // The two extra characters are the underscore and at least one more, which also keeps the
    // index in range: "L0A0001" has 7 characters, so "L0A0001_" with 8 is no variant.
    return name.size() >= replay.size() + 2 && name[replay.size()] == L'_' &&
           ascii_equal_nocase(name.substr(0, replay.size()), replay);
}

}  // namespace

bool write_demo_replays(const std::vector<std::wstring>& names, bool (*load)(const std::wstring&, DemoReplay&),
                        const std::wstring& data_folder, bool only_changed, int& count, std::wstring& message,
                        const std::vector<std::wstring>* disc_names, uint32_t* write_error) {
    count = 0;
    if (write_error) *write_error = 0;
    // Without replays the call succeeds and the demo folder is not even created.
    if (names.empty()) return true;
    std::wstring demo = join_path(data_folder, L"demo");
    if (!create_folders(demo)) {
        // Taken at once, before another system call can replace the code.
        const uint32_t code = last_error();
        if (write_error) *write_error = code;
        message = tr_format2(L"The folder %s could not be created: %s.", demo, windows_error_text(code));
        return false;
    }
    // Listed once, before anything is written, so the variants found are those that stood here
    // before this run.
    std::vector<FolderItem> present;
    list_folder(demo, present);
    int written_count = 0;
    for (const std::wstring& name : names) {
        DemoReplay replay;
        if (!load(name, replay) || replay.size == 0) {
            message = tr_format_wide(L"The demo replay %s is missing from the launcher.", name);
            return false;
        }
        // The plain name is a target whether or not the file exists yet; variants are added only
        // where the folder or the disc has them.
        std::vector<std::wstring> targets = {name};
        for (const FolderItem& item : present) {
            if (!item.folder && is_variant(item.name, name) && !among(targets, item.name)) targets.push_back(item.name);
        }
        if (disc_names) {
            for (const std::wstring& disc_name : *disc_names) {
                if (!is_variant(disc_name, name) || among(targets, disc_name)) continue;
                // The names come from the disc: one that would land outside the demo folder
                // or on a device is not written.
                if (!valid_name_component(wide_to_utf8(disc_name))) {
                    log_printf("disc: the demo replay name %s on the disc is not a file name here; not written",
                               wide_to_utf8(disc_name).c_str());
                    continue;
                }
                targets.push_back(disc_name);
            }
        }
        bool any = false;
        for (const std::wstring& target : targets) {
            std::wstring path = join_path(demo, target);
            if (only_changed) {
                std::string existing;
                // The replay's size is the read limit, as a longer file differs anyway. A file
                // that is missing or cannot be read counts as changed and is written.
                if (read_small_file(path, uint32_t(replay.size), existing) && existing.size() == replay.size &&
                    std::memcmp(existing.data(), replay.bytes, replay.size) == 0) {
                    continue;
                }
            }
            uint32_t error = 0;
            std::string bytes(static_cast<const char*>(replay.bytes), replay.size);
            if (!write_file_via_part(path, bytes, error)) {
                if (write_error) *write_error = error;
                message = tr_format2(L"Writing %s failed: %s.", path, windows_error_text(error));
                return false;
            }
            any = true;
        }
        // Counts replays, not files: rewriting both "L0A0001" and "L0A0001_B" adds one.
        if (any) ++written_count;
    }
    // Set only on full success; after a failure the count stays 0 even if some files were written.
    count = only_changed ? written_count : int(names.size());
    return true;
}

// The same with the replays the program itself carries. In the host build that list is empty, so
// this succeeds with a count of 0.
bool write_demo_replays(const std::wstring& data_folder, bool only_changed, int& count, std::wstring& message,
                        const std::vector<std::wstring>* disc_names, uint32_t* write_error) {
    return write_demo_replays(demo_replay_names(), load_demo_replay, data_folder, only_changed, count, message,
                              disc_names, write_error);
}

}  // namespace install
