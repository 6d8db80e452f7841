// The course list over the game volume: the folder's entries from the volume's table, sizes
// and loads through the file layer.
#include <cstring>

#include "game/dynamics/course_files.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"

namespace {

uint32_t tableWord(const uint8_t* table, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, table + offset, 4);
    return v;
}

class VolumeCourseFiles : public CourseFileSystem {
public:
    bool folderExists(const char* path) override {
        RofsHolder found;
        rofsFindPath(&found, &gameVolume.holder, path);
        return found.table && tableWord(found.table, found.node) >> 24 == kRofsNodeFolder;
    }
    void listFolder(const char* path, void (*each)(const char* name, void* user), void* user) override {
        RofsHolder found;
        rofsFindPath(&found, &gameVolume.holder, path);
        if (!found.table) return;
        // The folder's record counts its entries plus one; the first count - 1 are the files.
        int32_t count = int32_t(tableWord(found.table, found.node + 4)) - 1;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t entry = tableWord(found.table, found.node + 12 + 4 * uint32_t(i));
            each(reinterpret_cast<const char*>(found.table) + (tableWord(found.table, entry) & 0xFFFFFF), user);
        }
    }
    uint32_t fileSize(const char* path) override {
        FileEntry entry;
        return fsFindEntry(path, &entry) == 0 && (entry.flags & kFileEntryFile) ? entry.size : 0;
    }
    bool loadFile(const char* path, void* block, uint32_t size) override {
        return loadFileBounded(path, block, int32_t(size), 1) != nullptr;
    }
};

}  // namespace

void courseRegionFolder() {
    static VolumeCourseFiles files;
    courseRegionFolderFrom(files);
}
