// A program folder in a temporary folder with an installed data folder, a settings file with
// the file log on, an engine file listing mods, and (when asked) a disc image made by the
// builders: the game's locations point at it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "volume_builder/volume_builder.h"

class GameFolders {
public:
    explicit GameFolders(const char* tag);
    ~GameFolders();

    // Paths as the game's code spells them (backslashes); the program folder ends in one.
    std::string program;

    // Writes a file (folders made as needed); the path counts from the program folder.
    void put(const std::string& relative, const std::string& bytes) const;
    void folder(const std::string& relative) const;
    // The engine file's [Mods] keys, written before start.
    void mods(const std::vector<std::pair<std::string, std::string>>& keys) const;
    // A disc image holding a game volume of these files, at a path of its own.
    std::string image(const std::vector<VolumeBuildFile>& files) const;

    // Sets the locations, reads the settings (FileLog on unless told), forgets the mods and
    // closes any disc image; opens `image` when given.
    void start(const std::string& image_path = "", bool file_log = true) const;

    // The path the system uses for one of ours (the host takes backslashes as separators).
    static std::string native(const std::string& path);

private:
    std::string root_;
};

std::string read_all(const char* game_path);
std::string bytes_of(size_t size, char seed);
