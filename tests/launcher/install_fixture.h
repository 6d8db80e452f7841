// Disc images, engines and data folders made for the installer's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "volume_builder/volume_builder.h"

// A fresh temporary folder, removed with everything in it when the test ends.
class TempFolder {
public:
    explicit TempFolder(const char* tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // The folder without a trailing separator, and a path inside it.
    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }
    std::wstring wide() const { return utf8_to_wide(path_); }
    std::wstring wide_at(const std::string& name) const { return utf8_to_wide(at(name)); }

private:
    std::string path_;
};

// CORE.KZ8 as the console stores it: two unused bytes, the unpacked size, raw DEFLATE data.
std::string packed_engine(const std::string& unpacked);
// An engine naming the given parameter database (and its string files beside it).
std::string engine_naming(const std::string& paramdb);

std::string sample_volume(const VolumeBuildOptions& options = {});

struct DiscSpec {
    std::string label = "KZ8";
    std::string engine_path = "CORE.KZ8";  // empty: no engine
    std::string engine = packed_engine(std::string("....database/paramdb_us.db\0", 28));
    std::string cnf = "BOOT2 = cdrom0:\\SCUS_406.11;1\r\nVER = 1.00\r\n";  // empty: no SYSTEM.CNF
    std::string volume_path = "KZ8.VOL";
    std::string volume = sample_volume();
    std::vector<std::string> extra_folders;
};

std::string build_disc(const DiscSpec& spec);

void write_text(const std::string& path, const std::string& bytes);
std::string read_text(const std::string& path);
bool exists(const std::string& path);
