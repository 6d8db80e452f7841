#include "game/carmodel/car_model_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/stdlib/game_printf.h"
#include "game/carmodel/car_part_blocks.h"
#include "game/database/name_code.h"

namespace {

const char* const kFolders[4] = {"cars/day/", "cars/night/", "menu/cars/", "cars/eve/"};

uint32_t get32(const uint8_t* d, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, d + at, 4);
    return v;
}

void set32(uint8_t* d, uint32_t at, uint32_t v) { std::memcpy(d + at, &v, 4); }

bool fits(uint32_t size, uint64_t offset, uint64_t bytes) { return offset <= size && bytes <= size - offset; }

// The extras block's lists: {count word, offset word, record size (0: not read, any size)}.
struct ListField {
    uint32_t count, offset, bytes;
};
constexpr ListField kLists[6] = {{64, 68, 128}, {72, 76, 128}, {80, 84, 128}, {88, 92, 16}, {96, 100, 0}, {104, 108, 64}};
constexpr uint32_t kTyreTable = 112;

bool refuse(const char* name, const char* what) {
    gamePrintf("PC: car model %s: %s, not used\n", name ? name : "?", what);
    return false;
}

}  // namespace

void CarModelIndex::build(const std::vector<std::string>& names) {
    entries_.clear();
    for (const std::string& n : names) entries_.push_back(Entry{nameToCode(n.c_str()), n});
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
}

const char* CarModelIndex::fileName(uint64_t code) const {
    size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (entries_[mid].code == code) return entries_[mid].name.c_str();
        if (entries_[mid].code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

bool CarModelIndex::path(uint64_t code, int set, char* out, size_t size) const {
    const char* name = fileName(code);
    if (!name || set < 0 || set > 3 || !out) {
        if (out && size) out[0] = '\0';
        if (!name) gamePrintf("PC: car model %016llx: no such model, nothing loaded\n", (unsigned long long)code);
        return false;
    }
    int n = std::snprintf(out, size, "%s%s", kFolders[set], name);
    return n >= 0 && size_t(n) < size;
}

bool CarModelFile::relocate(uint8_t* data, uint32_t size, const char* name) {
    if (!data || size < kHeaderBytes || reinterpret_cast<uintptr_t>(data) % 4) return refuse(name, "shorter than its header");
    const uint32_t base = get32(data, 0);
    // Every address of the file is one in the space where the file starts at `base`.
    auto toOffset = [&](uint32_t address, uint32_t& out) {
        out = address - base;
        return out < size;
    };
    uint32_t parts[5];
    for (int i = 0; i < 5; ++i) {
        uint32_t a = get32(data, 4 + 4 * i);
        parts[i] = 0;
        if (a && !toOffset(a, parts[i])) return refuse(name, "a part lies outside the file");
        // A part over the header would have the relocation write its fields into the header.
        if (a && parts[i] < kHeaderBytes) return refuse(name, "a part lies inside its header");
        if (a && parts[i] % 4) return refuse(name, "a part is not aligned");
    }
    // The extras block: its own base and lists.
    uint32_t listOffsets[6] = {}, table = 0, extrasBase = 0;
    const uint32_t e = parts[0];
    if (e) {
        if (!fits(size, e, kExtrasBytes)) return refuse(name, "its extras block leaves the file");
        extrasBase = get32(data, e + 4);
        for (int i = 0; i < 6; ++i) {
            uint32_t count = get32(data, e + kLists[i].count), a = get32(data, e + kLists[i].offset);
            listOffsets[i] = a;
            if (!count) continue;
            uint32_t o = a - extrasBase + e;
            if (o % 4 || !fits(size, o, uint64_t(count) * std::max<uint32_t>(kLists[i].bytes, 1)))
                return refuse(name, "a list of its extras block leaves the file");
            listOffsets[i] = o;
        }
        uint32_t t = get32(data, e + kTyreTable);
        if (t) {
            table = t - extrasBase + e;
            if (table % 4 || !fits(size, table, 64)) return refuse(name, "its tyre table leaves the file");
            // At offset 0 it would read as no table once relocated, and the header's words change.
            if (table < kHeaderBytes) return refuse(name, "its tyre table lies inside its header");
        }
    }
    // The tyre and wheel parts: big enough for what is read of them.
    if (parts[2] && !fits(size, parts[2], 32)) return refuse(name, "its tyre part leaves the file");
    if (parts[3]) {
        if (!fits(size, parts[3], 16)) return refuse(name, "its wheel part leaves the file");
        if (!fits(size, parts[3], get32(data, parts[3] + 12))) return refuse(name, "its wheel part is larger than the file");
    }
    if (parts[1] && (!fits(size, parts[1], 4) || std::memcmp(data + parts[1], "KZM1", 4) != 0))
        return refuse(name, "its model set has no KZM1 mark");
    // The tyre part reaches to the next part after it (or the file's end); the wheel part is
    // as large as it says. Their nested sets are checked as the body's is.
    auto partEnd = [&](uint32_t at) {
        uint32_t end = size;
        for (int i = 0; i < 5; ++i)
            if (parts[i] > at && parts[i] < end) end = parts[i];
        return end;
    };
    uint32_t tyreBytes = 0;
    if (parts[2]) {
        tyreBytes = partEnd(parts[2]) - parts[2];
        if (const char* why = tyreBlockCheck(data + parts[2], tyreBytes)) {
            gamePrintf("PC: car model %s: its tyre part: %s, not used\n", name ? name : "?", why);
            return false;
        }
    }
    if (parts[3])
        if (const char* why = wheelBlockCheck(data + parts[3], size - parts[3])) {
            gamePrintf("PC: car model %s: its wheel part: %s, not used\n", name ? name : "?", why);
            return false;
        }
    // What relocation writes (the header, the extras block, the tyre and wheel parts) and the
    // body's model set, relocated in its part after: none may lie over another, or a word would
    // be written as two things and a second relocation would change it again.
    std::vector<std::pair<uint64_t, uint64_t>> spans{{0, kHeaderBytes}};
    if (e) spans.push_back({e, e + uint64_t(kExtrasBytes)});
    if (parts[1]) spans.push_back({parts[1], partEnd(parts[1])});
    if (parts[2]) spans.push_back({parts[2], parts[2] + uint64_t(tyreBytes)});
    if (parts[3]) spans.push_back({parts[3], parts[3] + std::max<uint64_t>(16, get32(data, parts[3] + 12))});
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return refuse(name, "its parts overlap");

    // Checked: now written.
    set32(data, 0, 0);
    for (int i = 0; i < 5; ++i) set32(data, 4 + 4 * i, parts[i]);
    if (e) {
        set32(data, e + 4, e);
        for (int i = 0; i < 6; ++i)
            if (get32(data, e + kLists[i].count)) set32(data, e + kLists[i].offset, listOffsets[i]);
        if (table) set32(data, e + kTyreTable, table);
    }
    if (parts[2]) tyreBlockMove(data + parts[2], tyreBytes, parts[2]);
    if (parts[3]) wheelBlockMove(data + parts[3], size - parts[3], parts[3]);
    return true;
}

uint32_t CarModelFile::word(uint32_t at) const { return at <= size_ && size_ - at >= 4 ? get32(data_, at) : 0; }

CarModelParts CarModelFile::parts() const { return CarModelParts{word(4), word(8), word(12), word(16), word(20)}; }

uint32_t CarModelFile::dataSize() const {
    uint32_t w = word(16);
    return w ? uint32_t((uint64_t(w) + word(w + 12) + 63) & ~uint64_t(63)) : 0;
}

CarBrakeRecord CarModelFile::brake(int axle) const {
    CarBrakeRecord r{};
    uint32_t e = word(4);
    if (e) std::memcpy(&r, data_ + e + (axle ? 40 : 20), sizeof r);
    return r;
}

uint32_t CarModelFile::ownTyreNumber() const {
    uint32_t e = word(4);
    return e ? word(e + 60) : 0;
}

uint32_t CarModelFile::tyreNumber(int32_t part, bool racingKinds) const {
    static const int32_t kParts[8] = {56, 57, 59, 61, 63, 64, 65, 66};
    uint32_t e = word(4);
    uint32_t table = e ? word(e + kTyreTable) : 0;
    for (int i = 0; table && i < 8; ++i)
        if (kParts[i] == part) return word(table + 4 * uint32_t(i + (racingKinds ? 8 : 0)));
    return ownTyreNumber();
}

const uint8_t* CarModelFile::mounts(uint32_t& count) const {
    uint32_t e = word(4);
    count = e ? word(e + 104) : 0;
    return count ? data_ + word(e + 108) : nullptr;
}

const uint8_t* CarModelFile::lamps(int list, uint32_t& count) const {
    uint32_t e = word(4);
    if (!e || list < 0 || list > 2) {
        count = 0;
        return nullptr;
    }
    count = word(e + kLists[list].count);
    return count ? data_ + word(e + kLists[list].offset) : nullptr;
}

uint32_t carModelPartBytes(const CarModelParts& parts, uint32_t part, uint32_t size) {
    uint32_t end = size;
    for (uint32_t o : {parts.extras, parts.modelSet, parts.tyre, parts.wheel, parts.further})
        if (o > part && o < end) end = o;
    return part < end ? end - part : 0;
}
