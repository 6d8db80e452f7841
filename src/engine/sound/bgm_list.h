// The music list bgm/ads.txt: its parser with warnings, the name helpers that go with it, and
// the MADS track table the music code plays from (built from the list, or read back from the
// console's bgm/ads.inf). The table keeps byte offsets rather than pointers: the game reads it
// through checked accessors, the same in the 32-bit and the 64-bit build.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/sound/bgm_files.h"

namespace spu2 {

constexpr int kBgmGroups = 17;
constexpr int kBgmMarkerChannels = 32;

struct BgmTrack {
    std::string file;
    std::string title;
    std::string artist;
    std::string id;
    bool title_given = false;
    bool artist_given = false;
    bool id_given = false;
    uint32_t rate = 0;
    int64_t length = -1;
    double bpm = 0.0;
    std::vector<double> markers[kBgmMarkerChannels];
    int32_t line = 0;
};

struct BgmTrackList {
    std::vector<BgmTrack> groups[kBgmGroups];
    std::vector<std::string> commented[kBgmGroups];
};

// Asked about a listed file: fills the probe and the name it was found under; true when found.
using BgmFileCheck = std::function<bool(const std::string& file, BgmFileInfo* info, std::string* found)>;

void bgm_list_parse(const std::string& text, BgmTrackList* list, std::vector<std::string>* warnings);
// The whole text of a list: the fixed head, then every group with its tracks and commented names.
std::string bgm_list_write(const BgmTrackList& list, const BgmFileCheck& check = nullptr);
// One track's lines; values that the file gives itself are left out.
std::string bgm_track_write(const BgmTrack& track, const BgmFileCheck& check = nullptr);
// The text with the tracks added at the end of the group's section (a new section when it has none).
std::string bgm_list_write_group(const std::string& text, int group, const std::vector<BgmTrack>& tracks);
// The file names of the track lines and of the commented-out track lines.
void bgm_list_names(const std::string& text, std::vector<std::string>* tracks, std::vector<std::string>* commented);
int bgm_group_header(const std::string& line);
const char* bgm_group_name(int group);

bool path_is_absolute(const std::string& name);
bool music_name_has_extension(const std::string& name);
std::string music_name_other_form(const std::string& name);
std::string music_name_stem(const std::string& name);

// The MADS table of a list, each track's file found and probed through the check when given.
std::vector<uint8_t> bgm_list_resolve(const BgmTrackList& list, const BgmFileCheck& check, std::vector<std::string>* warnings);
// Reads a console ads.inf into the list's groups; false with the error text when damaged.
bool ads_inf_read(const uint8_t* data, uint32_t size, bool markers_from_base, BgmTrackList* list, std::string* error);

// A track of a MADS table as the music code reads it.
struct MadsTrack {
    const char* id;
    const char* file;
    const char* title;
    const char* artist;
    uint32_t rate;
    uint32_t length;
    uint32_t marker_counts[kBgmMarkerChannels];
    const uint32_t* markers[kBgmMarkerChannels];  // sample positions, null for a channel without any
};

// A MADS table built by bgm_list_resolve (base 0, every offset inside it), checked once when
// attached so that its accessors cannot leave it.
class MadsTable {
public:
    // False (and nothing attached) when the bytes are not a whole table.
    bool attach(std::vector<uint8_t> bytes);
    bool attached() const { return !bytes_.empty(); }
    int trackCount() const;
    // The group's tracks: its first index into the table's tracks and its count; group -1 all.
    int groupCount(int group) const;
    int groupFirst(int group) const;
    bool track(int index, MadsTrack* out) const;

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> markers_;  // aligned copies of every marker list, per track and channel
    std::vector<uint32_t> marker_at_;
};

}  // namespace spu2
