// A course folder tree in memory, standing in for the game volume.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/dynamics/course_files.h"

// Keeps a course tree in two containers and answers the CourseFileSystem calls from them. Tests
// fill it through add, then hand it to the code under test, which sees only the overrides. Folder
// checks are also recorded in call order, so a test can assert the search sequence.
class FakeCourseFiles : public CourseFileSystem {
public:
    std::set<std::string> folders;
    std::map<std::string, std::vector<uint8_t>> files;  // "courses/US/name" -> bytes
    std::vector<std::string> looked;

    void add(const std::string& folder, const std::string& name, std::vector<uint8_t> bytes) {
        folders.insert(folder);
        files[folder + "/" + name] = std::move(bytes);
    }
    bool folderExists(const char* path) override {
        looked.push_back(path);
        return folders.count(path) != 0;
    }
    // The slash in the prefix keeps "courses/US" from matching "courses/USA/x". Names arrive in
    // map order and point into the map's keys.
    void listFolder(const char* path, void (*each)(const char* name, void* user), void* user) override {
        std::string prefix = std::string(path) + "/";
        for (const auto& f : files)
            if (f.first.compare(0, prefix.size(), prefix) == 0) each(f.first.c_str() + prefix.size(), user);
    }
    uint32_t fileSize(const char* path) override {
        auto it = files.find(path);
        return it == files.end() ? 0 : uint32_t(it->second.size());
    }
    // Checking the size before copying leaves the block untouched on failure.
    bool loadFile(const char* path, void* block, uint32_t size) override {
        auto it = files.find(path);
        if (it == files.end() || it->second.size() > size) return false;
        std::memcpy(block, it->second.data(), it->second.size());
        return true;
    }
};
