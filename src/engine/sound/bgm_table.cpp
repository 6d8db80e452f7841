// The MADS track table: built from a parsed music list with every track's file found and
// probed, read back from the console's ads.inf with every pointer checked against the file,
// and attached for the music code with its offsets checked once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/sound/bgm_list.h"

namespace spu2 {
namespace {

// 16 bytes of head fields, then an offset and a count for each of the 17 groups: 16 + 17 * 8 =
// 152.
constexpr uint32_t kHeadBytes = 152;
// Four text pointers (id, file, title, artist) and, at byte 16, the pointer to the track's marker
// block.
constexpr uint32_t kRecordBytes = 20;
// Own address, rate and length (12 bytes), then 32 marker counts from byte 12 and 32 list pointers
// from byte 140: 12 + 128 + 128 = 268.
constexpr uint32_t kBlockBytes = 268;

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Overwrites bytes that must already exist; append32 is the one that grows the table.
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void append32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// A track with every default filled in, ready to be written: length and markers are counted in
// samples at rate, no longer in seconds.
struct Resolved {
    std::string file, id, title, artist;
    uint32_t rate = 0, length = 0;
    std::vector<uint32_t> markers[kBgmMarkerChannels];
};

// Fills each value from the list first, then from the probed file, then from a default. A track
// whose file is missing still gets a result, so the group counts and record positions stay as the
// list has them.
Resolved resolve_track(const BgmTrack& t, const BgmFileCheck& check, std::vector<std::string>* warnings) {
    bool any_markers = false;
    for (const auto& m : t.markers) any_markers = any_markers || !m.empty();
    const bool absolute = path_is_absolute(t.file);
    // The file need not be opened when its path is final and nothing would be asked of it. Markers
    // need a true rate to be turned into samples, so with markers the rate and length must be
    // given too. A skipped track without a rate gets 44100.
    const bool skip = absolute && t.title_given && t.artist_given && (!any_markers || (t.rate != 0 && t.length >= 0));
    BgmFileInfo info;
    std::string found_name;
    bool found = false;
    if (!skip) {
        if (check) found = check(t.file, &info, &found_name);
        if (!found && warnings) {
            std::string w = "line " + std::to_string(t.line) + ": ";
            if (absolute) {
                w += t.file + " is not there";
            } else {
                const std::string other = music_name_other_form(t.file);
                w += "bgm/" + t.file + " is not there (nor " + (other.empty() ? "another format" : other) + ")";
            }
            warnings->push_back(w + ": the track plays nothing");
        }
    }
    Resolved r;
    // The check may have found the file under another name, and that name is what the table must
    // carry. The stem, and with it the default id and title, follows from it.
    r.file = found && !found_name.empty() ? found_name : t.file;
    const std::string stem = music_name_stem(r.file);
    r.rate = t.rate != 0 ? t.rate : found && info.rate != 0 ? info.rate : 44100;
    if (t.length >= 0) {
        r.length = clamp32(uint64_t(t.length));
    } else if (found && info.rate != 0) {
        // The file's frames are counted at the file's rate and are rescaled when the list sets
        // another: 480000 frames at 48000 Hz with a rate of 44100 become 441000. The product is
        // taken in 64 bits.
        r.length = clamp32(uint64_t(info.frames) * r.rate / info.rate);
    }
    r.title = t.title_given ? t.title : found && !info.title.empty() ? info.title : stem;
    r.artist = t.artist_given ? t.artist : found && !info.artist.empty() ? info.artist : "unknown";
    r.id = t.id_given ? t.id : stem;
    for (int c = 0; c < kBgmMarkerChannels; ++c) {
        for (double seconds : t.markers[c]) {
            const double at = std::round(double(r.rate) * seconds);  // halves away from zero
            // Converting a double beyond 32 bits to uint32_t is undefined, so late markers are
            // capped first. In the usual case 1.5 s at 44100 becomes 66150.
            r.markers[c].push_back(at >= 4294967296.0 ? 0xFFFFFFFFu : uint32_t(at));
        }
    }
    return r;
}

// A text pointer of an ads.inf: inside the data and ending with a zero byte there.
bool inf_text(const uint8_t* data, uint32_t size, uint32_t base, uint32_t p, std::string* out) {
    // The test against base comes first, since p - base would wrap for a smaller p.
    if (p < base || p - base >= size) return false;
    const uint8_t* s = data + (p - base);
    const void* zero = std::memchr(s, 0, size - (p - base));
    if (!zero) return false;
    out->assign(reinterpret_cast<const char*>(s), size_t(static_cast<const uint8_t*>(zero) - s));
    return true;
}

// Takes n in 64 bits so that neither a count times a record size nor the sum with the offset can
// wrap past the size test.
bool inf_range(uint32_t size, uint32_t base, uint32_t p, uint64_t n) {
    return p >= base && uint64_t(p - base) + n <= size;
}

}  // namespace

// Lays the table out as head, all records, all marker blocks, the marker lists, then the texts,
// padded to 16 bytes. Two tracks have records at 152 and 172, blocks at 192 and 460, and lists
// from 728. Everything is addressed by offset into b, because b still grows and a pointer into it
// would not survive that.
std::vector<uint8_t> bgm_list_resolve(const BgmTrackList& list, const BgmFileCheck& check, std::vector<std::string>* warnings) {
    std::vector<Resolved> tracks;
    uint32_t counts[kBgmGroups];
    for (int g = 0; g < kBgmGroups; ++g) {
        counts[g] = uint32_t(list.groups[g].size());
        for (const auto& t : list.groups[g]) tracks.push_back(resolve_track(t, check, warnings));
    }
    const uint32_t total = uint32_t(tracks.size());
    std::vector<uint8_t> b(kHeadBytes + size_t(kRecordBytes + kBlockBytes) * total, 0);
    std::memcpy(b.data(), "MADS", 4);
    set32(b, 4, 1);
    // The base is 0, so every pointer in the table is a plain offset from its start;
    // MadsTable::attach accepts no other base.
    set32(b, 8, 0);
    set32(b, 12, total);
    uint32_t before = 0;
    for (int g = 0; g < kBgmGroups; ++g) {
        // An empty group also gets a valid position, that of the next record, because attach
        // checks the position even when the count is 0.
        set32(b, 16 + 8 * size_t(g), kHeadBytes + kRecordBytes * before);
        set32(b, 20 + 8 * size_t(g), counts[g]);
        before += counts[g];
    }
    for (uint32_t i = 0; i < total; ++i) {
        const uint32_t block = kHeadBytes + kRecordBytes * total + kBlockBytes * i;
        // The block starts with its own address, which readers use to place marker lists relative
        // to the block.
        set32(b, block, block);
        set32(b, block + 4, tracks[i].rate);
        set32(b, block + 8, tracks[i].length);
        for (int c = 0; c < kBgmMarkerChannels; ++c) {
            const auto& m = tracks[i].markers[c];
            set32(b, block + 12 + 4 * uint32_t(c), uint32_t(m.size()));
            // The offset must be taken before the values are appended, as the list starts at the
            // current end of b.
            set32(b, block + 140 + 4 * uint32_t(c), m.empty() ? 0 : uint32_t(b.size()));
            for (uint32_t v : m) append32(b, v);
        }
        set32(b, kHeadBytes + kRecordBytes * i + 16, block);
    }
    // Equal texts are stored once and shared by offset. This is common, since the id and title
    // both default to the file's stem.
    std::map<std::string, uint32_t> interned;
    for (uint32_t i = 0; i < total; ++i) {
        const std::string* texts[4] = {&tracks[i].id, &tracks[i].file, &tracks[i].title, &tracks[i].artist};
        for (int k = 0; k < 4; ++k) {
            auto it = interned.find(*texts[k]);
            if (it == interned.end()) {
                it = interned.emplace(*texts[k], uint32_t(b.size())).first;
                for (const char c : *texts[k]) b.push_back(uint8_t(c));  // no ranged insert: GCC 12 warns falsely
                b.push_back(0);
            }
            set32(b, kHeadBytes + kRecordBytes * i + 4 * uint32_t(k), it->second);
        }
    }
    while (b.size() % 16) b.push_back(0);
    return b;
}

// Builds the tracks in a local list and hands them over only at the end, so a refused file leaves
// the caller's list untouched. error must not be null.
bool ads_inf_read(const uint8_t* data, uint32_t size, bool markers_from_base, BgmTrackList* list, std::string* error) {
    if (!data || size < kHeadBytes || std::memcmp(data, "MADS", 4) != 0) {
        *error = "not an ads.inf (no \"MADS\" head)";
        return false;
    }
    // The address that the file's first byte had when its pointers were made; a pointer minus base
    // is an offset into data.
    const uint32_t base = get32(data + 8);
    // Each track is copied out with its texts and markers, while the file's groups may all list
    // the same records: the totals read are bounded by what the file can hold, so that the
    // list never grows far beyond the file. A track has its own record and marker block; the
    // texts and marker lists of all tracks together fit in the file.
    uint64_t tracks = 0, text_bytes = 0, markers = 0;
    BgmTrackList read;
    for (int g = 0; g < kBgmGroups; ++g) {
        const uint32_t first = get32(data + 16 + 8 * g), count = get32(data + 20 + 8 * g);
        if (count == 0) continue;
        if (count > 65536 || !inf_range(size, base, first, uint64_t(count) * kRecordBytes)) {
            *error = "group " + std::to_string(g) + "'s tracks are outside the file";
            return false;
        }
        tracks += count;
        // Each track accounts for 20 + 268 = 288 bytes, so a file of 152 + 576 bytes can list two
        // tracks at most. size - kHeadBytes cannot wrap after the first test.
        if (tracks * (kRecordBytes + kBlockBytes) > size - kHeadBytes) {
            *error = "its groups list more tracks than the file holds";
            return false;
        }
        for (uint32_t j = 0; j < count; ++j) {
            const uint8_t* rec = data + (first - base) + kRecordBytes * j;
            BgmTrack t;
            const uint32_t block_p = get32(rec + 16);
            if (!inf_text(data, size, base, get32(rec), &t.id) || !inf_text(data, size, base, get32(rec + 4), &t.file) ||
                !inf_text(data, size, base, get32(rec + 8), &t.title) ||
                !inf_text(data, size, base, get32(rec + 12), &t.artist) || !inf_range(size, base, block_p, kBlockBytes)) {
                *error = "group " + std::to_string(g) + " track " + std::to_string(j) + " points outside the file";
                return false;
            }
            text_bytes += t.id.size() + t.file.size() + t.title.size() + t.artist.size() + 4;
            if (text_bytes > size) {
                *error = "its tracks' texts are longer than the file";
                return false;
            }
            // Marks the texts as set even when they are empty, so that resolving the list again
            // keeps them instead of taking the file's tags.
            t.title_given = t.artist_given = t.id_given = true;
            const uint8_t* block = data + (block_p - base);
            t.rate = get32(block + 4);
            t.length = get32(block + 8);
            const uint32_t own = get32(block);
            // A rate of 0 stays 0 in the track, where it means not given; 44100 stands in only to
            // turn the markers into seconds.
            const double r = t.rate ? double(t.rate) : 44100.0;
            for (int c = 0; c < kBgmMarkerChannels; ++c) {
                const uint32_t n = get32(block + 12 + 4 * c), p = get32(block + 140 + 4 * c);
                if (n == 0) continue;
                // The list's place: from the block's own address, or from base like other pointers.
                const int64_t at = markers_from_base ? int64_t(p) - int64_t(base)
                                                     : int64_t(block_p - base) + (int64_t(p) - int64_t(own));
                // The sign must be tested before the cast to unsigned, and the cap on n comes
                // before any marker is copied.
                if (n > 1048576 || at < 0 || uint64_t(at) + uint64_t(n) * 4 > size) {
                    *error = t.file + "'s markers of channel " + std::to_string(c) + " are outside the file";
                    return false;
                }
                markers += n;
                if (markers * 4 > size) {
                    *error = "its tracks' markers are more than the file holds";
                    return false;
                }
                // The reverse of resolve_track's rounding: sample 66150 at 44100 Hz is 1.5 s
                // again.
                for (uint32_t k = 0; k < n; ++k) t.markers[c].push_back(get32(data + at + 4 * k) / r);
            }
            read.groups[g].push_back(std::move(t));
        }
    }
    for (int g = 0; g < kBgmGroups; ++g) {
        list->groups[g] = std::move(read.groups[g]);
        // The commented-out tracks belonged to the list that was just replaced.
        list->commented[g].clear();
    }
    return true;
}

// Takes over the bytes and checks every offset that the getters follow, which is why they read
// without tests of their own. The old table is dropped first, so after a failure nothing is
// attached.
bool MadsTable::attach(std::vector<uint8_t> bytes) {
    bytes_.clear();
    markers_.clear();
    marker_at_.clear();
    const uint32_t size = uint32_t(std::min<size_t>(bytes.size(), 0xFFFFFFFFu));
    if (size < kHeadBytes || std::memcmp(bytes.data(), "MADS", 4) != 0 || get32(&bytes[8]) != 0) return false;
    const uint32_t total = get32(&bytes[12]);
    if (uint64_t(total) * (kRecordBytes + kBlockBytes) + kHeadBytes > size) return false;
    uint64_t counted = 0;
    for (int g = 0; g < kBgmGroups; ++g) {
        const uint32_t first = get32(&bytes[16 + 8 * size_t(g)]), count = get32(&bytes[20 + 8 * size_t(g)]);
        // A group must start on a record: 192 gives (192 - 152) / 20, record 2. The order matters,
        // as the subtraction would wrap for a first below the head.
        if (first < kHeadBytes || (first - kHeadBytes) % kRecordBytes != 0 ||
            (first - kHeadBytes) / kRecordBytes + uint64_t(count) > total) {
            return false;
        }
        counted += count;
    }
    if (counted != total) return false;
    std::vector<uint32_t> markers, marker_at;
    for (uint32_t i = 0; i < total; ++i) {
        const uint8_t* rec = &bytes[kHeadBytes + kRecordBytes * size_t(i)];
        for (int k = 0; k < 4; ++k) {
            const uint32_t p = get32(rec + 4 * k);
            if (p >= size || !std::memchr(&bytes[p], 0, size - p)) return false;
        }
        const uint32_t block = get32(rec + 16);
        if (uint64_t(block) + kBlockBytes > size) return false;
        for (int c = 0; c < kBgmMarkerChannels; ++c) {
            const uint32_t n = get32(&bytes[block + 12 + 4 * size_t(c)]), p = get32(&bytes[block + 140 + 4 * size_t(c)]);
            // Stored for empty lists too, so that track * kBgmMarkerChannels + channel always
            // finds its entry.
            marker_at.push_back(uint32_t(markers.size()));
            if (n == 0) continue;
            if (uint64_t(p) + uint64_t(n) * 4 > size) return false;
            // The markers are copied into real integers because their bytes in the table need not
            // be aligned or in the host's byte order.
            for (uint32_t k = 0; k < n; ++k) markers.push_back(get32(&bytes[p + 4 * size_t(k)]));
        }
    }
    // The members are set only after the last check, together, since the three describe the same
    // table.
    bytes_ = std::move(bytes);
    markers_ = std::move(markers);
    marker_at_ = std::move(marker_at);
    return true;
}

int MadsTable::trackCount() const { return attached() ? int(get32(&bytes_[12])) : 0; }

int MadsTable::groupCount(int group) const {
    if (!attached()) return 0;
    // Group -1 stands for the tracks of all groups.
    if (group == -1) return trackCount();
    return group >= 0 && group < kBgmGroups ? int(get32(&bytes_[20 + 8 * size_t(group)])) : 0;
}

int MadsTable::groupFirst(int group) const {
    if (!attached() || group < 0 || group >= kBgmGroups) return 0;
    return int((get32(&bytes_[16 + 8 * size_t(group)]) - kHeadBytes) / kRecordBytes);
}

// The texts and marker lists handed out point into this table, so they hold only until the next
// attach or the table's end. On a bad index out is left as it was.
bool MadsTable::track(int index, MadsTrack* out) const {
    if (index < 0 || index >= trackCount()) return false;
    const uint8_t* rec = &bytes_[kHeadBytes + kRecordBytes * size_t(index)];
    const char* base = reinterpret_cast<const char*>(bytes_.data());
    out->id = base + get32(rec);
    out->file = base + get32(rec + 4);
    out->title = base + get32(rec + 8);
    out->artist = base + get32(rec + 12);
    const uint8_t* block = &bytes_[get32(rec + 16)];
    out->rate = get32(block + 4);
    out->length = get32(block + 8);
    for (int c = 0; c < kBgmMarkerChannels; ++c) {
        out->marker_counts[c] = get32(block + 12 + 4 * c);
        // A channel without markers gets null, because its start may be the very end of markers_,
        // where there is no element to point at.
        out->markers[c] = out->marker_counts[c] ? &markers_[marker_at_[size_t(index) * kBgmMarkerChannels + size_t(c)]] : nullptr;
    }
    return true;
}

}  // namespace spu2
