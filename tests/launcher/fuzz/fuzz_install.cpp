// Fuzz target: a disc image recognised as the installer does (engine, SYSTEM.CNF, volume head,
// the engine's database names) and opened as a registered disc's files.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log/log.h"
#include "base/text/util.h"
#include "launcher/install/disc_files.h"
#include "launcher/install/install_disc.h"

// The installer logs what it refuses; the fuzzer's inputs are refused by the thousand.
int log_printf(const char*, ...) { return 0; }

namespace {

std::string image_path() {
    const char* folder = std::getenv("TMPDIR");
    // Drawn once per process, so one file is rewritten for each input instead of a new one being
    // left behind every time.
    static int id = std::rand();
    return std::string(folder && *folder ? folder : "/tmp") + "/kz8fuzz-install-" + std::to_string(id) + ".iso";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = image_path();
    // The image reader takes a path, so the input has to go through a real file, which is removed
    // again at the end.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    IsoImage image;
    if (iso9660_open(image, utf8_to_wide(path), nullptr)) {
        install::DiscInfo info;
        std::wstring message;
        bool not_engine = false;
        // The engine's size comes from the image, so it is capped at 1 MiB before the whole
        // program is read into memory.
        if (install::open_disc_image(image, info, message, not_engine) && info.engine_entry.size <= 1048576) {
            std::string engine;
            if (iso9660_read_all(image, info.engine_entry, engine, nullptr)) install::database_names(engine, info.boot_file);
        }
        // The volume is tried even when the image was not recognised above; with no subfolder
        // known, it is opened with an empty name.
        disc_files::Disc disc;
        std::string volume = info.engine_subfolder.empty() ? "" : info.engine_subfolder + "/" + info.volume_entry.name;
        if (disc.open_volume(utf8_to_wide(path), volume, "US")) {
            int budget = 64;
            for (const disc_files::Entry& entry : disc.entries()) {
                if (--budget < 0) break;
                char buffer[64];
                uint32_t n = entry.size < sizeof buffer ? entry.size : uint32_t(sizeof buffer);
                // Reads the last bytes of the entry. As n is at most the size, the offset cannot
                // wrap: 100 bytes give 64 from offset 36, and 10 bytes give 10 from 0.
                disc.read(entry, entry.size - n, buffer, n);
                std::vector<uint8_t> bytes;
                // Stored and unpacked sizes are separate fields, so both are limited.
                if (entry.size <= 65536 && entry.stored_size <= 65536) disc.read_all(entry, bytes);
                disc.find_entry(entry.name);
            }
            disc.list_folder("bgm");
        }
    }
    std::remove(path.c_str());
    return 0;
}
