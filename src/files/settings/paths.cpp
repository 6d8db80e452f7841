// The settings and data locations, and the install marker the launcher writes in a data folder.
#include "files/settings/paths.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/log/log.h"
#include "files/settings/settings_value.h"

namespace {

// Works out at start where the settings, saves, screenshots and game files lie, and keeps the
// answers in one process-wide state that the getters hand out as C strings. paths_init_with must
// run first: it clears the state, places the settings files, tries a list of folders for
// kz8pc_install.txt, reads that marker and opens the disc image it may name. When it fails,
// paths_start_message gives the text to show. The getters' pointers are valid only until the next
// init.
struct paths_state {
    std::string exe_folder, shared_ini, engine_ini, save_folders, screenshots, data_folder, data_parent;
    std::string start_error;
    std::vector<std::pair<std::string, std::string>> install;
};

// Built on first use, so it is ready whatever order the program's other statics are set up in.
paths_state& state() {
    static paths_state s;
    return s;
}

// Shown in the log when the marker has no release line.
const char* const k_default_release = "Veloran 3 Q-Line (USA) (an earlier launcher's install)";

bool ends_in_separator(const std::string& text) {
    return !text.empty() && (text.back() == '\\' || text.back() == '/');
}

// Folder texts here carry their separator, so a file name can be appended directly. "C:\game"
// gains one, "D:/games/" is left as it is.
std::string with_separator(std::string text) {
    if (!ends_in_separator(text)) text += '\\';
    return text;
}

// The path is kept as given when there is no full_path function or it returns nothing.
std::string full_or_as_given(const std::string& path, std::string (*full_path)(const std::string&)) {
    std::string full = full_path ? full_path(path) : std::string();
    return full.empty() ? path : full;
}

const char* const k_data_advice =
    "Install the game files with the KZ8 launcher and start the game from its Play tab, "
    "or give --data the folder that holds kz8pc_install.txt.";

// Why a folder "--data" names holds no game files, in plain words.
std::string data_folder_trouble(const std::string& given, const paths_system& system) {
    // The separators are taken off for the file test, so that a file given as "x.iso\" is still
    // recognised as a file.
    std::string bare = given;
    while (ends_in_separator(bare)) bare.pop_back();
    if (!bare.empty() && system.is_file(bare)) return "it is a file, not a folder";
    std::string folder = with_separator(given);
    // is_folder may be null; a missing folder then gets the last, more general answer.
    if (system.is_folder && !system.is_folder(folder)) return "the folder does not exist";
    return "it holds no installed game files (no kz8pc_install.txt in it or in its data folder)";
}

// A "--data" that cannot be used ends the start with a message naming it; the standard folders
// are not tried instead. False with the start error set when so.
bool data_arguments_usable(int argc, char** argv, const paths_system& system, std::string* error) {
    // The loops over the arguments stop one before the end so that a value can follow, and would
    // pass over a final --data in silence. It is refused even when an earlier --data is usable.
    if (argc > 1 && std::strcmp(argv[argc - 1], "--data") == 0) {
        log_printf("data: --data is given without a folder after it");
        *error = "The option --data is given without a folder after it.\n\n"
                 "Start the game as kz8pc.exe --data FOLDER, with the folder that holds the game files, "
                 "or start it from the KZ8 launcher's Play tab.";
        return false;
    }
    std::string first;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--data") != 0) continue;
        std::string folder = with_separator(argv[i + 1]);
        if (system.is_file(folder + "kz8pc_install.txt") || system.is_file(folder + "data\\kz8pc_install.txt")) return true;
        // The first unusable folder is the one the message names.
        if (first.empty()) first = argv[i + 1];
    }
    // Without a --data option the standard folders decide.
    if (first.empty()) return true;
    std::string trouble = data_folder_trouble(first, system);
    log_printf("data: the folder given with --data, %s, cannot be used: %s", first.c_str(), trouble.c_str());
    *error = "The data folder given with --data\n\n" + first + "\n\ncannot be used: " + trouble + ".\n\n" + k_data_advice;
    return false;
}

}  // namespace

const char* paths_exe_folder() { return state().exe_folder.c_str(); }
const char* paths_shared_ini() { return state().shared_ini.c_str(); }
const char* paths_engine_ini() { return state().engine_ini.c_str(); }
const char* paths_save_folders() { return state().save_folders.c_str(); }
const char* paths_screenshots() { return state().screenshots.c_str(); }
const char* paths_data_folder() { return state().data_folder.c_str(); }
const char* paths_data_parent() { return state().data_parent.c_str(); }
const char* paths_start_error() { return state().start_error.c_str(); }

// A start error is the more exact text, so it goes before the general advice. The error is empty
// when the search simply found no marker.
std::string paths_start_message() {
    if (!state().start_error.empty()) return state().start_error;
    return "The game files were not found (the data folder next to kz8pc.exe).\n\n"
           "Run the KZ8 launcher to install them from your Veloran 3 Q-Line disc image.";
}

// The first line with the key wins. An absent key gives an empty text, never null, so callers can
// test the first character.
const char* install_value(const char* key) {
    for (const auto& pair : state().install) {
        if (pair.first == key) return pair.second.c_str();
    }
    return "";
}

// Each line is a key, one blank and the value. The value may hold blanks itself: "release A B"
// gives the key "release" and the value "A B". A marker that cannot be opened adds nothing.
void install_read(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return;
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
        // The file is opened as binary, so the line ends are still there and are cut here together
        // with trailing blanks.
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n' || line[n - 1] == ' ')) line[--n] = 0;
        const char* blank = std::strchr(line, ' ');
        // A line without a blank has no value, and one that starts with a blank has no key; both
        // are skipped.
        if (!blank || blank == line) continue;
        state().install.emplace_back(std::string(line, size_t(blank - line)), std::string(blank + 1));
    }
    std::fclose(file);
}

// A value must be one folder name: separators, a colon and ".." are refused, so "..\x" and "C:"
// both fail. An empty value fails too, which leaves its candidate out of the list.
bool paths_folder_name_usable(const std::string& value) {
    return !value.empty() && value.find_first_of("\\/:") == std::string::npos && value.find("..") == std::string::npos;
}

// The order is the priority, since the first folder with a marker wins: the --data folders, the
// chosen disc, the chosen version, the fixed names, and last a folder reached from the program's
// own. The program folder must end in a separator.
std::vector<std::string> paths_data_candidates(int argc, char** argv, const std::string& program,
                                               const std::string& disc, const std::string& version,
                                               std::string (*full_path)(const std::string&)) {
    std::vector<std::string> out;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0) {
            std::string folder = with_separator(argv[i + 1]);
            out.push_back(folder);
            out.push_back(folder + "data\\");
        }
    }
    if (paths_folder_name_usable(disc)) out.push_back(program + "discs\\" + disc + "\\");
    if (paths_folder_name_usable(version)) out.push_back(program + "data_" + version + "\\");
    for (const char* name : {"data_US\\", "data_EU\\", "data_JP\\", "data\\"}) out.push_back(program + name);
    out.push_back(with_separator(full_or_as_given(program + "..\\..\\kz8_disc\\files\\data", full_path)));
    return out;
}

// The search starts before the last character to step over the closing separator: "C:\kz8\data\"
// gives "C:\kz8\", and "C:\" gives nothing. The size check keeps the subtraction from wrapping.
std::string paths_parent_of(const std::string& folder) {
    if (folder.size() < 2) return {};
    size_t slash = folder.find_last_of('\\', folder.size() - 2);
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

bool paths_init_with(int argc, char** argv, const paths_system& system) {
    paths_state& s = state();
    // Clearing everything keeps an earlier call's error or marker lines from showing through;
    // install_read only appends.
    s = paths_state{};

    std::string program = system.program_file();
    // Without a backslash, find_last_of gives npos, and npos + 1 wraps to 0, so the folder is
    // empty.
    s.exe_folder = program.substr(0, program.find_last_of('\\') + 1);

    std::string shared = s.exe_folder;
    for (int i = 1; i + 1 < argc; ++i) {
        // When --shared is given more than once, the last one counts.
        if (std::strcmp(argv[i], "--shared") == 0) shared = with_separator(full_or_as_given(argv[i + 1], system.full_path));
    }
    s.shared_ini = shared + "kz8pc.ini";
    s.engine_ini = s.exe_folder + "kz8pc_engine.ini";
    // With a separate shared folder the engine keys stay beside the program, whether or not that
    // file exists yet.
    if (!text_equal_nocase(shared.c_str(), s.exe_folder.c_str())) {
        log_printf("settings: %s (shared: --shared); this engine's own: %s", s.shared_ini.c_str(), s.engine_ini.c_str());
    } else if (!system.is_file(s.engine_ini)) {
        // A lone installation keeps its engine keys in kz8pc.ini.
        s.engine_ini = s.shared_ini;
    }
    s.save_folders = system.saves_root(shared, s.exe_folder);
    s.screenshots = shared + "screenshots\\";

    // Both engine-file values become part of a folder path, so both must name one folder only.
    std::string disc = system.engine_value(s.engine_ini, "Game", "Disc", 128);
    std::string version = system.engine_value(s.engine_ini, "Game", "Version", 16);
    if (!data_arguments_usable(argc, argv, system, &s.start_error)) return false;
    std::vector<std::string> candidates =
        paths_data_candidates(argc, argv, s.exe_folder, disc, version, system.full_path);
    // Points into candidates and is copied into the state below, while that list is still alive.
    const std::string* found = nullptr;
    for (const std::string& candidate : candidates) {
        if (system.is_file(candidate + "kz8pc_install.txt")) {
            found = &candidate;
            break;
        }
    }
    if (!found) {
        std::string bare = s.exe_folder.empty() ? s.exe_folder : s.exe_folder.substr(0, s.exe_folder.size() - 1);
        log_printf("data: no installed game files (%s\\%s_US, _EU, _JP with %s) in %s (run the launcher to install them)",
                   bare.c_str(), "data", "kz8pc_install.txt", s.exe_folder.c_str());
        // start_error stays empty here, so paths_start_message gives the advice to run the
        // launcher.
        return false;
    }

    // paths_parent_of relies on the closing separator added here.
    s.data_folder = with_separator(full_or_as_given(*found, system.full_path));
    s.data_parent = paths_parent_of(s.data_folder);
    log_printf("data: %s", s.data_folder.c_str());
    // Must come before the install_value calls below, which read what this stores.
    install_read((s.data_folder + "kz8pc_install.txt").c_str());
    const char* release = install_value("release");
    log_printf("data: %s", *release ? release : k_default_release);

    std::string image = install_value("image");
    // A marker without an image line is complete as it is, and no disc image is opened.
    if (image.empty()) return true;
    std::string error;
    if (system.disc_image_open(image.c_str(), install_value("volume"), install_value("language"), &error)) return true;
    log_printf("data: the disc image %s cannot be used: %s", image.c_str(), error.c_str());
    // The data folder and the marker's values stay set although the start fails, so callers must
    // go by the result and not by a filled path.
    s.start_error = "The disc image\n\n" + image + "\n\ncannot be used: " + error +
                    ".\n\nStart it again from the launcher's Play tab (Disc), or play an installed version there.";
    return false;
}
