// Car model files: the index of the models by code, their paths in the model folders, and a
// loaded file relocated in place. A file's addresses become offsets from its start, each
// checked against the file before anything is written through it, so a damaged file from a
// disc image or a mod is refused with a log line instead of followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The model names of the day folder, sorted by their codes (as unsigned numbers).
class CarModelIndex {
public:
    void build(const std::vector<std::string>& names);
    // The file name of a model code; null when the index has no such model (the console named
    // the first entry instead, so a car showed another car's model).
    const char* fileName(uint64_t code) const;
    bool exists(uint64_t code) const { return fileName(code) != nullptr; }
    // Folder of the set (0 day, 1 night, 2 menus, 3 evening) and name; false when the model is
    // unknown or the path does not fit.
    bool path(uint64_t code, int set, char* out, size_t size) const;
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        uint64_t code;
        std::string name;
    };
    std::vector<Entry> entries_;
};

// The parts of a relocated file, as offsets from its start (0 absent).
struct CarModelParts {
    uint32_t extras = 0, modelSet = 0, tyre = 0, wheel = 0, further = 0;
};

// The bytes from a part's offset (one of parts' offsets, not 0) to the next part or the file's end.
uint32_t carModelPartBytes(const CarModelParts& parts, uint32_t part, uint32_t size);

// A brake record of one axle.
struct CarBrakeRecord {
    int32_t caliper;  // index in the brake file + 2
    int32_t disc;     // index + 1
    float discRadius, discOffset;
    float caliperAngle;  // degrees
};
static_assert(sizeof(CarBrakeRecord) == 20, "brake record");

class CarModelFile {
public:
    enum : uint32_t { kHeaderBytes = 24, kExtrasBytes = 116, kLampBytes = 128, kScrapeBytes = 16, kMountBytes = 64 };

    // Relocates a loaded file of `size` bytes in place (at least 4-byte aligned). Repeating it
    // changes nothing. False (logged with the name) when an offset, list or part leaves the
    // file; the file is then left as it was and not to be used.
    static bool relocate(uint8_t* data, uint32_t size, const char* name);

    // A relocated file.
    CarModelFile(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    CarModelParts parts() const;
    // The data size: the wheel part's end rounded up to 64 bytes.
    uint32_t dataSize() const;
    CarBrakeRecord brake(int axle) const;
    uint32_t ownTyreNumber() const;
    // The tyre file number for the front tyre part id, from the file's table when it has one.
    uint32_t tyreNumber(int32_t frontTyrePart, bool racingKinds) const;
    // The camera mount records (64 bytes each) and their count.
    const uint8_t* mounts(uint32_t& count) const;
    const uint8_t* lamps(int list, uint32_t& count) const;  // 0 blinking, 1 always lit, 2 brake

private:
    uint32_t word(uint32_t at) const;
    const uint8_t* data_;
    uint32_t size_;
};
