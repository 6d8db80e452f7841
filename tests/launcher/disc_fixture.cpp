/*
 * Makes the temporary files and repeatable bytes that disc tests start from, and finds a directory
 * record inside a finished image.
 */
#include "disc_fixture.h"

#include <filesystem>
#include <fstream>

#include "support/log_capture.h"

std::string write_temp_file(const char* tag, const std::string& name, const std::string& bytes) {
    std::string path = make_temp_folder(tag) + name;
    write_bytes(path, bytes);
    return path;
}

std::string pattern_bytes(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    // Seed 0 still starts from 1; from zero, the shifts below would give zeros throughout.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x);
    }
    return s;
}

size_t record_offset(const std::string& image, const std::string& recorded) {
    std::string needle = std::string(1, char(recorded.size())) + recorded;
    size_t at = image.find(needle, 18 * 2048);
    // The length byte sits 32 bytes into a directory record.
    return at == std::string::npos ? at : at - 32;
}
