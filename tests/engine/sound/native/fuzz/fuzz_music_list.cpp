// Fuzz target: the music list as the game and the launcher read it. The bytes as bgm/ads.txt
// parse into a list whose written form reads back with the same tracks in each group, and whose
// MADS table (built as the game builds it) attaches; the bytes as the console's bgm/ads.inf are
// read or refused with a reason, and a table that attaches answers each of its tracks from inside
// itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/sound/bgm_list.h"

namespace {

void walk(const spu2::MadsTable& table) {
    if (table.groupCount(-1) != table.trackCount()) std::abort();
    for (int g = 0; g < spu2::kBgmGroups; ++g) {
        const int64_t first = table.groupFirst(g), count = table.groupCount(g);
        if (count > 0 && (first < 0 || first + count > table.trackCount())) std::abort();
    }
    for (int i = 0; i < table.trackCount(); ++i) {
        spu2::MadsTrack track{};
        if (!table.track(i, &track)) std::abort();
        // Every text and marker list lies in the table: reading them whole must stay inside it.
        for (const char* text : {track.id, track.file, track.title, track.artist}) {
            if (text) (void)std::string(text).size();
        }
        for (int c = 0; c < spu2::kBgmMarkerChannels; ++c) {
            uint32_t sum = 0;
            for (uint32_t m = 0; track.markers[c] && m < track.marker_counts[c]; ++m) sum += track.markers[c][m];
            (void)sum;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> bytes(data, data + size);
    for (bool from_base : {false, true}) {
        spu2::BgmTrackList list;
        std::string error;
        if (!spu2::ads_inf_read(bytes.data(), uint32_t(size), from_base, &list, &error) && error.empty()) std::abort();
    }
    spu2::MadsTable raw;
    if (raw.attach(bytes)) walk(raw);

    const std::string text(reinterpret_cast<const char*>(data), size);
    spu2::BgmTrackList list;
    std::vector<std::string> warnings;
    spu2::bgm_list_parse(text, &list, &warnings);
    spu2::BgmTrackList again;
    spu2::bgm_list_parse(spu2::bgm_list_write(list), &again, nullptr);
    for (int g = 0; g < spu2::kBgmGroups; ++g) {
        if (again.groups[g].size() != list.groups[g].size()) std::abort();
    }
    const auto nowhere = [](const std::string&, spu2::BgmFileInfo*, std::string*) { return false; };
    spu2::MadsTable built;
    if (!built.attach(spu2::bgm_list_resolve(list, nowhere, &warnings))) std::abort();
    walk(built);
    return 0;
}
