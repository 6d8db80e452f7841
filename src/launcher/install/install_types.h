// What crosses between the installer and its callers (the window and the console install):
// the listener a running install reports through, the records of a recognised or registered
// disc, and the result codes every installer operation returns with a whole-sentence message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/disc/iso9660.h"

namespace install {

// Implemented by the callers; every call comes from the installer's own thread, so status and
// progress must hand their values over without blocking on the interface, and cancel_requested
// reads a flag another thread sets.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void status(const std::wstring& text) = 0;
    // total may be 0 (a volume without files).
    virtual void progress(uint64_t done, uint64_t total) = 0;
    virtual bool cancel_requested() = 0;
    // Before an installed data folder is replaced: the files in it that this installation did
    // not write (paths inside it). They are kept whatever the answer; false stops the install.
    virtual bool replace_keeping(const std::wstring& data_folder, const std::vector<std::wstring>& files) {
        (void)data_folder;
        (void)files;
        return true;
    }
};

enum Release : int32_t { release_usa = 0, release_europe = 1, release_japan = 2, release_data_only = 3 };

struct DiscInfo {
    std::string boot_file;        // e.g. "SCUS_406.11"; empty when SYSTEM.CNF names none
    std::string engine_subfolder; // the root folder holding the engine when the root does not
    std::wstring display_title;
    int32_t release = release_data_only;
    std::wstring data_folder_name;
    IsoEntry engine_entry;
    IsoEntry volume_entry;
};

struct AddedDisc {
    std::wstring data_folder;
    std::wstring display_title;
    int32_t release = release_data_only;
};

struct DiscEntry {
    std::wstring image_path;
    std::wstring display_name;
    std::wstring data_folder;
};

enum Result : int { result_done = 0, result_cancelled = 1, result_not_playable = 2, result_failed = 3 };

}  // namespace install
