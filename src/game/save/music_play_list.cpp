/*
 * Keeps the player's song list matched to the game's BGM names and hands out songs round by round.
 * setMusicBgmSongs must have set the names first, because rebuild, loadList and checkOld build the
 * list from them, tying songs to names by trackCode. A round gives the songs their places through
 * sequential or shuffle; next plays the places in turn and starts a new round after the last. The
 * first kInline songs lie in the data block and the rest in a side table, and song() reaches both.
 */
#include "game/save/music_play_list.h"

#include <chrono>
#include <cstring>

#include "base/log/log.h"
#include "base/numbers/random.h"
#include "base/stdlib/game_printf.h"
#include "game/database/name_code.h"
#include "game/save/side_tables.h"

namespace {

std::vector<std::string>& bgm() {
    static std::vector<std::string> names;
    return names;
}

void freshSong(MusicSong* s, uint64_t code) {
    std::memset(s, 0, sizeof *s);
    s->code = code;
    s->on = 1;
    s->order = -1;
}

bool endsWithFold(const std::string& name, const char* ext) {
    if (name.size() < 4) return false;
    for (int i = 0; i < 4; ++i) {
        char a = name[name.size() - 4 + i], b = ext[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

namespace {
MusicFileCheck g_fileCheck = nullptr;
}  // namespace

void setMusicFileCheck(MusicFileCheck check) { g_fileCheck = check; }

void setMusicBgmSongs(const std::vector<std::string>& names) { bgm() = names; }
const std::vector<std::string>& musicBgmSongs() { return bgm(); }

// A name ending in .wav or .mp3 is coded as if it ended in .ads, so song.wav, song.mp3 and
// song.ads share one code and a saved song still matches when the file format differs. Null gives
// 0.
uint64_t MusicPlayList::trackCode(const char* name) {
    if (!name) return 0;
    std::string text = name;
    if (text.size() >= 4 && text.size() <= 255 && (endsWithFold(text, ".wav") || endsWithFold(text, ".mp3")))
        text.replace(text.size() - 4, 4, ".ads");
    return nameToCode(text.c_str());
}

// The songs past kInline are filed under this object's address, so they must go with it; another
// list built at the same address could otherwise pick them up.
MusicPlayList::~MusicPlayList() { side_table_remove(this, kSidePlayList); }

MusicPlayList& MusicPlayList::operator=(const MusicPlayList& other) {
    if (this != &other) {
        data = other.data;
        side_table_copy(this, &other, kSidePlayList);
    }
    return *this;
}

// Grows the side table on demand: index kInline + 2 asks for three songs and returns the third.
// Songs added by the growth start fresh, those below old keep their contents, and a failed growth
// gives null, which callers must test.
MusicSong* MusicPlayList::song(uint32_t i) {
    if (i < kInline) return &data.songs[i];
    size_t want = size_t(i - kInline + 1) * sizeof(MusicSong), old = 0;
    uint8_t* base = record_table_grow_store(this, kSidePlayList, want, &old);
    if (!base) return nullptr;
    for (size_t at = old; at + sizeof(MusicSong) <= want; at += sizeof(MusicSong))
        freshSong(reinterpret_cast<MusicSong*>(base + at), 0);
    return reinterpret_cast<MusicSong*>(base + size_t(i - kInline) * sizeof(MusicSong));
}

void MusicPlayList::rebuild() {
    data.seed = uint16_t(omkstd::randomInt());
    for (MusicSong& s : data.songs) freshSong(&s, 0);
    side_table_remove(this, kSidePlayList);
    data.count = 0;
    for (const std::string& name : bgm()) {
        if (MusicSong* s = song(data.count)) s->code = trackCode(name.c_str());
        ++data.count;
    }
    setShuffle(1);
}

MusicSong* MusicPlayList::findSong(uint32_t track) {
    if (track >= bgm().size()) return nullptr;
    uint64_t code = trackCode(bgm()[track].c_str());
    for (uint32_t i = 0; i < data.count; ++i) {
        MusicSong* s = song(i);
        if (s && s->code == code) return s;
    }
    return nullptr;
}

void MusicPlayList::startRound() {
    bool anyOn = false;
    for (uint32_t i = 0; i < data.count; ++i) {
        MusicSong* s = song(i);
        if (!s) continue;
        // Songs switched off count as played from the start, so next passes over them. allOff lets
        // it stop at once when none is on, an empty list included.
        s->played = s->on ? 0 : 1;
        anyOn = anyOn || s->on;
    }
    data.allOff = anyOn ? 0 : 1;
}

void MusicPlayList::sequential() {
    startRound();
    data.position = 0;
    for (uint32_t i = 0; i < data.count; ++i) {
        if (MusicSong* s = song(i)) s->order = int16_t(i);
    }
}

void MusicPlayList::shuffle() {
    startRound();
    for (uint32_t i = 0; i < data.count; ++i) {
        if (MusicSong* s = song(i)) s->order = -1;
    }
    data.position = 0;
    omkstd::Random random(data.seed);
    for (uint32_t i = 0; i < data.count; ++i) {
        // With 5 songs and a draw of 0.5, c is 2; if song 2 already has a place, 3, 4, 0 and 1 are
        // tried in turn. The search relies on the -1 set above to tell a free song.
        float f = float(data.count) * random.nextFloat();
        uint32_t c = f < 1.0f ? 0 : uint32_t(f);
        for (uint32_t step = 0; step < data.count; ++step) {
            MusicSong* s = song((c + step) % data.count);
            if (s && s->order == -1) {
                s->order = int16_t(i);
                break;
            }
        }
    }
    // The next shuffled round starts from a seed drawn here: 0.5 would store 16384. With the seed
    // left alone, that round would repeat this order.
    data.seed = uint16_t(uint32_t(random.nextFloat() * 32768.0f));
}

void MusicPlayList::newRound() {
    if (data.shuffle) shuffle();
    else sequential();
}

void MusicPlayList::setShuffle(int flag) {
    data.shuffle = uint8_t(flag);
    newRound();
}

// position holds the place to play next. With 3 songs and position 2, the last place is returned
// and position becomes 3; the next call finds nothing there, starts a new round and returns its
// first song that is on.
MusicSong* MusicPlayList::next() {
    if (data.allOff || data.count == 0) return nullptr;
    uint32_t p = data.position;
    // Two rounds are enough: a round start marks every song that is on as not played.
    for (uint32_t guard = 0; guard < 2 * data.count + 2 && !data.allOff; ++guard) {
        MusicSong* found = nullptr;
        for (uint32_t i = 0; i < data.count && !found; ++i) {
            MusicSong* s = song(i);
            if (s && s->order == int32_t(p)) found = s;
        }
        ++p;
        if (found && found->played == 0) {
            found->played = 1;
            data.position = uint16_t(p);
            return found;
        }
        if (p >= data.count) {
            newRound();
            p = 0;
        }
    }
    return nullptr;
}

uint32_t MusicPlayList::findTrack(const MusicSong& song) {
    for (uint32_t i = 0; i < bgm().size(); ++i) {
        if (trackCode(bgm()[i].c_str()) == song.code) return i;
    }
    return 0;
}

MusicSong* MusicPlayList::nextRaceSong() {
    if (data.count == 0) return nullptr;
    auto start = std::chrono::steady_clock::now();
    uint32_t skipped = 0;
    MusicSong* found = nullptr;
    // Gives up after as many skips as there are songs, or once a second has passed, so missing
    // files cannot hold the caller up for long. A skipped song was already marked as played by
    // next, so the round moves on.
    while (!found && skipped < data.count && std::chrono::steady_clock::now() - start <= std::chrono::seconds(1)) {
        MusicSong* s = next();
        if (!s) break;
        const std::vector<std::string>& songs = bgm();
        uint32_t track = findTrack(*s);
        const char* name = track < songs.size() ? songs[track].c_str() : nullptr;
        if (name && (!g_fileCheck || g_fileCheck(name))) found = s;
        else ++skipped;
    }
    if (skipped) gamePrintf("PC: %u race songs skipped: their files are not there\n", skipped);
    return found;
}

void MusicPlayList::limitCount() {
    if (data.count > kInline) data.count = kInline;
}

void MusicPlayList::writeList(SaveCursor* cursor) {
    RecordList list;
    record_list_begin(&list, cursor);
    for (uint32_t i = 0; i < data.count; ++i) {
        MusicSong* s = song(i);
        if (!s) break;
        // The order is split low byte first: 258 becomes 2 and 1, and -1 becomes 255 and 255.
        // matchSong and keepRaw must keep to this byte order.
        uint8_t entry[4] = {s->played, s->on, uint8_t(s->order), uint8_t(uint16_t(s->order) >> 8)};
        record_list_add(&list, &s->code, 8, entry, 4);
    }
    record_list_end(&list, this, kSidePlayList);
}

// Matched songs are packed from slot 0 in the order they were saved. used lets a code be taken
// once per BGM entry, so a repeated saved entry is turned down. False can also mean that song()
// found no room.
bool MusicPlayList::matchSong(Match* match, const uint8_t* entry) {
    uint64_t code;
    std::memcpy(&code, entry, 8);
    for (size_t i = 0; i < match->codes.size(); ++i) {
        if (match->used[i] || match->codes[i] != code) continue;
        MusicSong* s = song(match->count);
        if (!s) return false;
        s->code = code;
        s->played = entry[8];
        s->on = entry[9];
        s->order = int16_t(entry[10] | entry[11] << 8);
        match->used[i] = true;
        ++match->count;
        return true;
    }
    return false;
}

void MusicPlayList::keepRaw(const MusicSong& s) {
    uint8_t raw[14] = {8, 0};
    std::memcpy(raw + 2, &s.code, 8);
    raw[10] = s.played;
    raw[11] = s.on;
    raw[12] = uint8_t(s.order);
    raw[13] = uint8_t(uint16_t(s.order) >> 8);
    side_table_keep(this, kSidePlayList, raw, sizeof raw);
}

// With 10 BGM songs of which 8 matched, the other two are added fresh at slots 8 and 9 and count
// becomes 10. They have no order yet, and dropped entries leave gaps, so a change starts a new
// round; otherwise the saved round goes on.
void MusicPlayList::check(Match* match) {
    for (size_t i = 0; i < match->codes.size(); ++i) {
        if (match->used[i]) continue;
        if (MusicSong* s = song(match->count)) freshSong(s, match->codes[i]);
        ++match->count;
        match->changed = true;
    }
    data.count = match->count;
    side_table_resize(this, kSidePlayList, data.count > kInline ? (data.count - kInline) * sizeof(MusicSong) : 0);
    if (match->changed) {
        if (log_once("MusicPlayList", "rebuilt"))
            gamePrintf("PC: MusicPlayList: the saved play list differs from the BGM list (%u songs): rebuilt, a new "
                       "play order\n",
                       data.count);
        setShuffle(data.shuffle);
    } else if (data.position >= data.count) {
        // A round saved just after its last song has position equal to count. From 0, next passes
        // over the played songs and then starts a new round.
        data.position = 0;
    }
}

const uint8_t* MusicPlayList::loadList(const uint8_t* position, const uint8_t* end) {
    Match match;
    for (const std::string& name : bgm()) match.codes.push_back(trackCode(name.c_str()));
    match.used.assign(match.codes.size(), false);
    side_table_resize(this, kSidePlayList, 0);
    struct Context {
        MusicPlayList* list;
        Match* match;
    } context{this, &match};
    auto recognise = [](void* c, const char*, size_t n, const uint8_t* data) -> int {
        auto* ctx = static_cast<Context*>(c);
        // The name bytes sit right before the data: the entry's code.
        if (n != 8) {
            ctx->match->changed = true;
            return 0;
        }
        uint8_t entry[12];
        std::memcpy(entry, data - 8, 8);
        std::memcpy(entry + 8, data, 4);
        if (ctx->list->matchSong(ctx->match, entry)) return 1;
        ctx->match->changed = true;
        return 0;
    };
    const uint8_t* after =
        record_table_load_extra(position, end, 4, this, kSidePlayList, recognise, &context, "play list songs");
    if (!after) return nullptr;
    check(&match);
    return after;
}

void MusicPlayList::checkOld() {
    Match match;
    for (const std::string& name : bgm()) match.codes.push_back(trackCode(name.c_str()));
    match.used.assign(match.codes.size(), false);
    // Entries kept from before must go ahead of the loop, since keepRaw adds new ones under the
    // same key.
    side_table_clear_kept(this, kSidePlayList);
    side_table_resize(this, kSidePlayList, 0);
    MusicSong saved[kInline];
    std::memcpy(saved, data.songs, sizeof saved);
    uint32_t n = data.count < kInline ? data.count : kInline;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t entry[12];
        std::memcpy(entry, &saved[i].code, 8);
        entry[8] = saved[i].played;
        entry[9] = saved[i].on;
        entry[10] = uint8_t(saved[i].order);
        entry[11] = uint8_t(uint16_t(saved[i].order) >> 8);
        if (!matchSong(&match, entry)) {
            keepRaw(saved[i]);
            match.changed = true;
        }
    }
    check(&match);
}
