#include "launcher/run/install_run.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/data/inflate.h"
#include "base/log/log.h"
#include "base/text/util.h"
#include "files/disc/iso9660_file.h"
#include "launcher/convert/convert_databases.h"
#include "launcher/convert/convert_gameconf.h"
#include "launcher/install/install_demo.h"
#include "launcher/install/install_disc.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_lock.h"
#include "launcher/install/install_marker.h"
#include "launcher/install/install_names.h"
#include "launcher/music/music.h"
#include "launcher/run/image_packs.h"
#include "launcher/run/install_unpack.h"
#include "launcher/run/stills.h"

namespace install {
namespace {
constexpr uint64_t spare_bytes = 67108864;  // room kept free beyond the files themselves
constexpr uint32_t cnf_limit = 4096;
constexpr uint32_t engine_limit = 67108864;

std::mutex g_free_space_lock;
FreeSpaceQuery g_free_space;

std::wstring native_path(const std::string& volume_path) {
    std::wstring wide = utf8_or_ansi_to_wide(volume_path);
    std::replace(wide.begin(), wide.end(), L'/', path_separator);
    return wide;
}

bool run_ends_with_nocase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && ascii_equal_nocase(std::string_view(text).substr(text.size() - tail.size()), tail);
}

bool is_streamed_music(const std::string& path) {
    return path.size() > 8 && ascii_equal_nocase(std::string_view(path).substr(0, 4), "bgm/") && run_ends_with_nocase(path, ".ads");
}

std::wstring cancelled(const std::wstring& staging, std::wstring& message) {
    remove_tree(staging);
    message = tr_wide(L"The installation was cancelled.");
    return message;
}

std::wstring system_text() { return windows_error_text(last_error()); }

bool held_by_another_program(uint32_t code) { return code == error_sharing_violation || code == error_access_denied; }

// The chosen folder cannot take the game files: it names the folder as the user gave it, why in
// plain words, and what to do. `need` is what the game files take (0: not known yet).
std::wstring cannot_install_into(const std::wstring& chosen, const std::wstring& root, uint32_t code, uint64_t need = 0) {
    std::wstring bare = root;
    while (!bare.empty() && (bare.back() == L'\\' || bare.back() == L'/')) bare.pop_back();
    std::wstring reason,
        advice = tr_wide(L"Choose a folder you can write to, for example one in your Documents folder, and install again.");
    if (!bare.empty() && is_file(bare)) {
        reason = tr_wide(L"it is a file, not a folder");
    } else if (code == error_access_denied) {
        reason = tr_wide(L"Windows does not allow writing there");
    } else if (code == error_path_not_found) {
        reason = tr_wide(L"a part of its path is a file or a drive that is not there");
    } else if (code == error_disk_full || code == error_handle_disk_full) {
        reason = tr_wide(L"the disk is full");
        advice = need > 0 ? tr_format_wide(L"The game files need %s: free that much space on the disk, or choose a folder on "
                                           L"another disk, and install again.",
                                           format_size(need))
                          : tr_wide(L"Free some space on the disk, or choose a folder on another disk, and install again.");
    } else if (code == error_write_protect) {
        reason = tr_wide(L"the disk is write-protected");
    } else if (code == error_not_ready) {
        reason = tr_wide(L"the drive is not ready (a disk taken out?)");
        advice = tr_wide(L"Put the disk back, or choose another folder, and install again.");
    } else if (code == error_sharing_violation || code == error_lock_violation) {
        reason = tr_wide(L"another program holds a file there (an antivirus scan, an Explorer window?)");
        advice = tr_wide(L"Wait a moment, or close that program, and install again.");
    } else if (code == error_name_too_long) {
        reason = tr_wide(L"its path is too long for the game files");
        advice = tr_wide(L"Choose a folder with a shorter path, for example C:\\Games, and install again.");
    } else {
        reason = windows_error_text(code);
    }
    return tr_format2(L"The game files cannot be installed into %s: %s.", chosen.empty() ? root : chosen, reason) +
           L"\n\n" + advice;
}

// A write into the staging folder failed: the user's folder is named, never the staging
// folder's internal name; the file and the system's own text go to the log.
std::wstring write_failed(const std::wstring& chosen, const std::wstring& root, const std::wstring& path, uint32_t code,
                          uint64_t need) {
    log_printf("install: writing %s failed: %s (error %u)\n", wide_to_utf8(path).c_str(),
               wide_to_utf8(windows_error_text(code)).c_str(), unsigned(code));
    return cannot_install_into(chosen, root, code, need);
}

// The files under `old_root` with no file of the same path under `new_root`: those an
// installation into `new_root` did not write (paths relative to the roots). A folder of the new
// files in a file's place does not count as its file.
void files_not_written(const std::wstring& old_root, const std::wstring& new_root, const std::wstring& relative,
                       std::vector<std::wstring>& out) {
    std::vector<FolderItem> items;
    if (!list_folder(join_path(old_root, relative), items)) return;
    for (const FolderItem& item : items) {
        const std::wstring inside = relative.empty() ? item.name : relative + path_separator + item.name;
        if (item.folder) {
            files_not_written(old_root, new_root, inside, out);
        } else if (!is_file(join_path(new_root, inside))) {
            out.push_back(inside);
        }
    }
}

// Moves the files the installation did not write from the replaced folder into the new one,
// or, where the new files are in the way, into `backup`. False when one could be moved nowhere.
bool keep_files(const std::wstring& previous, const std::wstring& data, const std::wstring& backup,
                const std::vector<std::wstring>& files, std::vector<std::wstring>& backed_up) {
    bool all = true;
    for (const std::wstring& file : files) {
        const std::wstring from = join_path(previous, file);
        uint32_t error = 0;
        bool moved = false;
        for (const std::wstring& root : {data, backup}) {
            const std::wstring to = join_path(root, file);
            if (create_folders(to.substr(0, to.find_last_of(path_separator))) && move_path(from, to, false, error)) {
                if (root == backup) backed_up.push_back(file);
                moved = true;
                break;
            }
        }
        all = all && moved;
    }
    return all;
}

std::wstring joined(const std::vector<std::wstring>& names) {
    std::wstring out;
    for (const std::wstring& name : names) out += (out.empty() ? L"" : L", ") + name;
    return out;
}

// Moves the user's files out of the replaced folder into the data folder (or its ".kept" folder
// where new files have their names), deletes the replaced folder once it holds nothing of the
// user's, and says where the files went.
std::wstring settle_kept_files(const std::wstring& previous, const std::wstring& data, const std::vector<std::wstring>& own,
                              const wchar_t* kept_format) {
    if (own.empty()) {
        remove_tree(previous);
        return std::wstring();
    }
    const std::wstring backup = data + L".kept";
    std::vector<std::wstring> backed_up;
    std::wstring text;
    if (keep_files(previous, data, backup, own, backed_up)) {
        remove_tree(previous);
        text = tr_format2(kept_format, data, joined(own));
        if (!backed_up.empty()) {
            text += L" " + tr_format2(L"These are in %s, as new files have their names: %s.", backup, joined(backed_up));
        }
    } else {
        // Whatever could not be moved stays in the replaced folder, which is kept under its name.
        const std::wstring aside = data + L".replaced";
        uint32_t ignored = 0;
        if (is_directory(aside)) remove_tree(aside);
        move_path(previous, aside, false, ignored);
        text = tr_format_wide(L"Some of your files could not be moved; the replaced folder is kept as %s.", aside);
    }
    log_printf("install: %s\n", wide_to_utf8(text).c_str());
    return text;
}

// "Another installation is running" in the words of what the user can do about it.
std::wstring another_install_running(const std::wstring& data) {
    return tr_format_wide(L"Another installation into %s is running, in this launcher or in another one. This one is "
                          L"stopped and has changed nothing: let the other one finish.",
                          data);
}
}  // namespace

void set_free_space_query(FreeSpaceQuery query) {
    std::lock_guard<std::mutex> lock(g_free_space_lock);
    g_free_space = std::move(query);
}

bool free_space(const std::wstring& folder, uint64_t& free) {
    FreeSpaceQuery query;
    {
        std::lock_guard<std::mutex> lock(g_free_space_lock);
        query = g_free_space;
    }
    return query ? query(folder, free) : system_free_space(folder, free);
}

bool restore_previous_folder(const std::wstring& data_folder, std::wstring& note) {
    note.clear();
    const std::wstring previous = data_folder + L".old";
    if (!is_directory(previous)) return true;
    if (is_directory(data_folder)) {
        // Stopped after the new folder was put in place, before the user's own files were moved
        // out of the replaced one: they are moved now, before anything deletes that folder.
        std::vector<std::wstring> own;
        files_not_written(previous, data_folder, std::wstring(), own);
        note = settle_kept_files(previous, data_folder, own,
                                 L"An earlier installation stopped before it moved your files out of the folder it "
                                 L"replaced; they are back in %s: %s.");
        return true;
    }
    uint32_t error = 0;
    if (move_path(previous, data_folder, false, error)) {
        log_printf("install: %s was restored from the folder an interrupted run had moved aside\n",
                   wide_to_utf8(data_folder).c_str());
        return true;
    }
    return false;
}

std::wstring restore_previous_folders(const std::wstring& root_folder) {
    const std::wstring root = full_folder_path(root_folder);
    std::vector<FolderItem> items;
    if (!list_folder(root, items)) return std::wstring();
    std::wstring notes;
    for (const FolderItem& item : items) {
        const size_t n = item.name.size();
        if (!item.folder || n <= 9 || !ascii_equal_nocase(item.name.substr(0, 5), L"data_") ||
            !ascii_equal_nocase(item.name.substr(n - 4), L".old")) {
            continue;
        }
        const std::wstring data = root + item.name.substr(0, n - 4);
        FolderLock lock;
        uint32_t code = 0;
        std::wstring note;
        if (!lock.take(lock_path_of(data), code) || !restore_previous_folder(data, note) || note.empty()) continue;
        notes += (notes.empty() ? L"" : L"\n\n") + note;
    }
    return notes;
}

int unpack_game_files(const VolumeSource& source, uint64_t volume_size, const std::wstring& root_folder,
                      const std::wstring& data_folder_name, const std::wstring& source_path, const std::string& marker_text,
                      const std::string& text_language, bool playable, Listener& listener, std::wstring& message) {
    const std::wstring root = full_folder_path(root_folder);
    if (!create_folders(root)) {
        message = cannot_install_into(root_folder, root, last_error());
        return result_failed;
    }
    const std::wstring data = root + data_folder_name;
    const std::wstring staging = data + L".part";
    const std::wstring previous = data + L".old";
    // One install at a time fills and replaces a data folder; taking the lock is also the first
    // write into the chosen folder, so a folder that cannot be written is named as such before
    // anything is said of its free space.
    FolderLock lock;
    uint32_t code = 0;
    if (!lock.take(lock_path_of(data), code)) {
        message = code == error_sharing_violation ? another_install_running(data) : cannot_install_into(root_folder, root, code);
        return result_failed;
    }

    listener.status(tr_wide(L"Reading the list of game files..."));
    std::vector<VolumeFile> files;
    std::wstring error;
    if (!volume_read_toc(source.read, volume_size, files, &error)) {
        message = tr_format_wide(L"The game files could not be listed (%s). Make a new image of the disc.", error);
        return result_failed;
    }
    // Every name must stay inside the data folder: a hostile or damaged volume is refused before
    // anything is written.
    for (const VolumeFile& file : files) {
        if (!valid_relative_path(file.path)) {
            log_printf("install: the volume names a file that cannot be written safely: %.200s\n", file.path.c_str());
            message = tr_format_wide(L"The game file list holds a name that cannot be a file name (%s). Make a new image "
                                     L"of the disc.",
                                     utf8_or_ansi_to_wide(file.path));
            return result_failed;
        }
    }
    const bool unified = volume_has_courses(files);
    const std::string region = volume_region_code(text_language);
    std::stable_sort(files.begin(), files.end(),
                     [](const VolumeFile& a, const VolumeFile& b) { return a.position < b.position; });

    uint64_t total = 0, music_bytes = 0;
    for (const VolumeFile& file : files) {
        total += file.size;
        if (is_streamed_music(file.path)) music_bytes += file.size;
    }
    const uint64_t need = total + (playable ? music::wav_size_of_ads(music_bytes) : 0) + spare_bytes;
    uint64_t free = 0;
    if (free_space(root, free) && need > free) {
        message = tr_wide(L"There is not enough free disk space in %s: the game files need %s, and %s is free.");
        const std::wstring values[3] = {root, format_size(need), format_size(free)};
        for (const std::wstring& value : values) {
            size_t at = message.find(L"%s");
            if (at != std::wstring::npos) message.replace(at, 2, value);
        }
        message += L"\n\n" + tr_wide(L"Free some space on the disk, or choose a folder on another disk, and install again.");
        return result_failed;
    }

    // An earlier run stopped while the folders were being swapped left the old files aside, or
    // the user's own files in the replaced folder: both are put back first.
    std::wstring recovered;
    if (!restore_previous_folder(data, recovered)) {
        message = tr_format2(L"The installed game files in %s could not be replaced: %s.", data, system_text());
        return result_failed;
    }
    if (is_directory(staging)) remove_tree(staging);
    if (is_directory(previous)) remove_tree(previous);
    if (!create_folders(staging)) {
        message = write_failed(root_folder, root, staging, last_error(), need);
        return result_failed;
    }

    listener.status(tr_wide(L"Unpacking the game files..."));
    listener.progress(0, total);
    // The folders first, in the volume's order: the files up to the first that cannot have its
    // folder are written by the workers while this thread takes their outcomes in that order
    // and makes every check below, as for one thread.
    std::vector<std::wstring> paths;
    paths.reserve(files.size());
    std::wstring made_folder, folder_message;
    std::string installed_path;
    for (const VolumeFile& file : files) {
        volume_course_path(installed_path, file, unified, region);
        const std::wstring path = staging + path_separator + native_path(installed_path);
        const std::wstring folder = path.substr(0, path.find_last_of(path_separator));
        if (folder != made_folder) {
            if (!create_folders(folder)) {
                folder_message = write_failed(root_folder, root, folder, last_error(), need);
                break;
            }
            made_folder = folder;
        }
        paths.push_back(path);
    }
    uint64_t done = 0;
    UnpackRun unpacking(source, files, paths, paths.size(), unpack_limits());
    auto give_up = [&](std::wstring text) {
        unpacking.stop();
        message = std::move(text);
        remove_tree(staging);
        return result_failed;
    };
    for (size_t i = 0; i < files.size(); ++i) {
        const VolumeFile& file = files[i];
        if (listener.cancel_requested()) {
            unpacking.stop();
            cancelled(staging, message);
            return result_cancelled;
        }
        if (i == paths.size()) return give_up(folder_message);
        const UnpackedFile& got = unpacking.wait(i);
        if (!got.read) {
            return give_up(tr_format_wide(L"The disc image could not be read (%s).", utf8_or_ansi_to_wide(file.path)));
        }
        if (file.packed && (!got.unpacked || got.length != file.size)) {
            std::wstring inflate_error = got.error;
            if (got.unpacked || inflate_error.empty()) inflate_error = tr_wide(L"wrong size");
            return give_up(tr_format2(L"The game file %s could not be unpacked (%s). Make a new image of the disc.",
                                      utf8_or_ansi_to_wide(file.path), inflate_error));
        }
        if (!got.written) return give_up(write_failed(root_folder, root, paths[i], got.write_error, need));
        done += file.size;
        listener.progress(done, total);
    }
    unpacking.stop();

    std::wstring summaries[5];
    int replays = 0;
    if (playable) {
        listener.status(tr_wide(L"Converting the music to WAV..."));
        if (music::convert_disc_music(staging, listener, summaries[0]) == 1) {
            cancelled(staging, message);
            return result_cancelled;
        }
        listener.status(tr_wide(L"Writing the game configs as databases..."));
        gameconf::convert_all(staging, summaries[1], nullptr, nullptr, nullptr);
        listener.status(tr_wide(L"Writing the database folder as databases..."));
        databases::convert_all(staging, summaries[2], nullptr, nullptr, nullptr);
        listener.status(tr_wide(L"Writing the arcade menus' stills as PNG files..."));
        stills::write_stills(staging, summaries[3]);
        listener.status(tr_wide(L"Writing the image packs as PNG files..."));
        image_packs::convert_all(staging, summaries[4]);
        listener.status(tr_wide(L"Writing the demo replays..."));
        uint32_t replay_error = 0;
        if (!write_demo_replays(staging, false, replays, message, nullptr, &replay_error)) {
            if (replay_error != 0) message = write_failed(root_folder, root, join_path(staging, L"demo"), replay_error, need);
            remove_tree(staging);
            return result_failed;
        }
    }

    // The song list the user edited in the installed folder replaces the disc's, with the disc's
    // race songs it does not name added: a reinstall never loses a title or a tempo.
    std::wstring list_note;
    if (is_directory(data) && !music::keep_edited_list(data, staging, list_note, code)) {
        message = write_failed(root_folder, root, music::bgm_folder(data) + L"ads.txt", code, need);
        remove_tree(staging);
        return result_failed;
    }

    std::string marker = marker_text;
    marker += "files " + std::to_string(files.size()) + "\r\n";
    marker += "bytes " + std::to_string(total) + "\r\n";
    marker += "source " + wide_to_utf8(source_path) + "\r\n";
    if (!write_marker(staging, marker, code)) {
        message = write_failed(root_folder, root, join_path(staging, L"kz8pc_install.txt"), code, need);
        remove_tree(staging);
        return result_failed;
    }

    // Files the user put into the installed folder are kept: asked about (the window) or named
    // (the console) first, then moved into the new folder.
    std::vector<std::wstring> own;
    if (is_directory(data)) files_not_written(data, staging, std::wstring(), own);
    if (!own.empty() && !listener.replace_keeping(data, own)) {
        cancelled(staging, message);
        return result_cancelled;
    }

    listener.status(tr_wide(L"Putting the game files in place..."));
    code = 0;
    if (is_directory(data) && !move_with_retry(data, previous, &listener, code)) {
        message = tr_format2(L"The installed game files in %s could not be replaced: %s.", data, windows_error_text(code));
        if (held_by_another_program(code)) message += L"\n\n" + tr_wide(L"If the game is running, close it and install again.");
        remove_tree(staging);
        return result_failed;
    }
    if (!move_with_retry(staging, data, &listener, code)) {
        uint32_t ignored = 0;
        if (is_directory(previous)) move_path(previous, data, false, ignored);
        message = tr_format2(L"The game files could not be put in place as %s: %s.", data, windows_error_text(code));
        if (held_by_another_program(code)) {
            message += L"\n\n" + tr_format_wide(L"Another program kept a file of %s open (an antivirus scan of the new "
                                                L"files, the search indexer, an Explorer window in it). Install again.",
                                                staging);
        }
        return result_failed;
    }
    // A stop from here on leaves the user's files in the replaced folder, which the next run
    // (or the launcher's next start) moves into the data folder before it deletes anything.
    std::wstring kept_text;
    if (is_directory(previous)) {
        kept_text = settle_kept_files(previous, data, own, L"Your files in %s that the installation did not write are kept: %s.");
    }

    if (data_folder_state(root, data_folder_name) != folder_installed) {
        message = tr_format_wide(L"The installed game files in %s could not be checked. Install again.", data);
        return result_failed;
    }
    message = tr_wide(L"Installed %d game files (%s) in %s.");
    const std::wstring values[3] = {std::to_wstring(files.size()), format_size(total), data};
    for (size_t k = 0; k < 3; ++k) {
        size_t at = message.find(k == 0 ? L"%d" : L"%s");
        if (at != std::wstring::npos) message.replace(at, 2, values[k]);
    }
    if (unified) message += L" " + tr_format_wide(L"Its courses are in courses\\%s (the unified structure).", utf8_to_wide(region));
    for (const std::wstring& summary : summaries) {
        if (!summary.empty()) message += L" " + summary;
    }
    if (replays > 0) {
        std::wstring text = tr_wide(L"%d demo replays (the licence tests', the arcade time trials') written over the disc's.");
        size_t at = text.find(L"%d");
        if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(replays));
        message += L" " + text;
    }
    if (!list_note.empty()) message += L"\n\n" + list_note;
    if (!kept_text.empty()) message += L"\n\n" + kept_text;
    if (!recovered.empty()) message += L"\n\n" + recovered;
    return result_done;
}

int install_from_image(const std::wstring& image_path, const std::wstring& root_folder, Listener& listener,
                       std::wstring& message) {
    listener.status(tr_wide(L"Checking the disc image..."));
    if (refuse_folder_as_image(image_path, message)) return result_failed;
    IsoImage image;
    std::wstring error;
    if (!iso9660_open(image, image_path, &error)) {
        message = tr_format_wide(L"The disc image could not be used: %s.", error);
        return result_failed;
    }
    DiscInfo info;
    bool not_engine = false;
    if (!open_disc_image(image, info, message, not_engine)) return not_engine ? result_not_playable : result_failed;
    std::string engine;
    if (!iso9660_read_all(image, info.engine_entry, engine, nullptr)) engine.clear();
    const DatabaseNames names = database_names(engine, info.engine_subfolder.empty() ? info.boot_file : std::string());
    listener.status(tr_format_wide(info.release == release_data_only ? L"Extracting %s..." : L"Installing %s...",
                                   info.display_title));
    const std::string marker = marker_text(info.display_title, info.boot_file, names, "unpacked from its volume");
    return unpack_game_files(image_volume_source(image, info.volume_entry), info.volume_entry.size, root_folder,
                             info.data_folder_name, image_path, marker, names.language, info.release != release_data_only,
                             listener, message);
}

int install_from_volume(const std::wstring& volume_path, const std::wstring& root_folder, Listener& listener,
                        std::wstring& message) {
    listener.status(tr_wide(L"Checking kz8.vol..."));
    intptr_t handle = image_file_none;
    uint32_t code = 0;
    uint64_t size = 0;
    if (!image_file_open(volume_path, handle, code) || !image_file_size(handle, size, code)) {
        if (handle != image_file_none) image_file_close(handle);
        message = tr_format2(L"The file %s could not be opened: %s.", volume_path, windows_error_text(code));
        return result_failed;
    }
    const size_t cut = volume_path.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? std::wstring() : volume_path.substr(0, cut + 1);

    std::string boot_file, cnf, value;
    if (read_small_file(folder + L"SYSTEM.CNF", cnf_limit, cnf) && cnf_value(cnf, "BOOT2", value)) {
        boot_file = boot_file_name(value);
    }
    std::wstring title = L"Veloran 3 Q-Line (USA, SCUS-40611)";
    int32_t release = release_usa;
    DatabaseNames names;
    names.language = "US";
    std::string engine;
    if (read_small_file(folder + L"CORE.KZ8", engine_limit, engine)) {
        names = database_names(engine, boot_file);
        title = disc_display_name(boot_file, std::string(), std::string());
        release = release_of_boot_file(boot_file);
    }
    const std::wstring data_folder = disc_data_folder_name(release, boot_file, std::string(), std::string());
    const std::string marker = marker_text(title, boot_file, names, "unpacked from its volume");
    int result = unpack_game_files(file_volume_source(handle, size), size, root_folder, data_folder, volume_path, marker,
                                   names.language, release != release_data_only, listener, message);
    image_file_close(handle);
    return result;
}

}  // namespace install
