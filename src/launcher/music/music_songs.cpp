// Music files a user adds: the files of a bgm folder and of a disc image with what each holds,
// the ones the list does not name yet added to the race songs, folder walks, the name a track
// line gives a file, and a song decoded to mono samples for its beat markers.
#include <algorithm>
#include <cwctype>
#include <set>

#include "base/text/util.h"
#include "engine/movie/mp4/mp4_audio.h"
#include "engine/sound/bgm_files.h"
#include "engine/sound/bgm_list.h"
#include "files/disc/iso9660_file.h"
#include "launcher/install/disc_files.h"
#include "launcher/install/install_files.h"
#include "launcher/music/music.h"
#include "launcher/music/music_os.h"

namespace music {

namespace {

// The step in which WAV data is read, in frames and not bytes: with 4-byte frames one read is
// 262144 bytes.
constexpr uint32_t frames_a_read = 65536;

// The extension is given with its dot and compared from the last dot on, so "a.b.MP3" matches
// ".mp3". A name without a dot never matches.
bool has_extension(const std::wstring& name, const wchar_t* extension) {
    const size_t dot = name.rfind(L'.');
    return dot != std::wstring::npos && equal_without_case(name.substr(dot), extension);
}

// opened tells a file that could not be opened from one that opened but was not recognised; the
// result is false for both. The handle is closed on each path that opened it.
bool probe_path(const std::wstring& path, bool quick, spu2::BgmFileInfo& info, bool& opened) {
    intptr_t handle = image_file_none;
    uint32_t error = 0;
    opened = image_file_open(path, handle, error);
    if (!opened) return false;
    uint64_t size = 0;
    // The probe takes a 32-bit size. A size that cannot be read or does not fit is passed as
    // unknown, since a cut-off number would describe a much shorter file.
    if (!image_file_size(handle, size, error) || size > 0xFFFFFFFFull) size = spu2::kUnknownFileSize;
    const bool ok = spu2::audio_file_probe(read_file_at, &handle, uint32_t(size), &info, quick, quick);
    image_file_close(handle);
    return ok;
}

// Stereo or mono 16-bit samples to mono floats.
void pcm16_to_mono(const std::vector<int16_t>& pcm, uint32_t channels, std::vector<float>& out) {
    // The factor is 1/32768, so 16384 becomes 0.5 and -32768 becomes -1.
    if (channels == 1) {
        for (int16_t s : pcm) out.push_back(float(s * 0.000030517578125));
        return;
    }
    // The factor is 1/65536, which averages the pair and scales it in one step: 16384 and 0 give
    // 0.25. The sum is made as int and cannot overflow. An odd sample at the end is dropped.
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) out.push_back(float((pcm[i] + pcm[i + 1]) * 0.0000152587890625));
}

// Appends to out, so decode_song can call it block after block. Any channel count other than 1 is
// read as interleaved pairs.
void float_frames_to_mono(const spu2::BgmFileInfo& info, const std::vector<float>& frames, std::vector<float>& out) {
    if (info.channels == 1) {
        out.insert(out.end(), frames.begin(), frames.end());
        return;
    }
    for (size_t i = 0; i + 1 < frames.size(); i += 2) out.push_back((frames[i] + frames[i + 1]) * 0.5f);
}

}  // namespace

// Returns an empty list when the folder cannot be listed. Files that do not play are kept with
// playable false, because find_new_songs reports them by name.
std::vector<FileEntry> list_bgm_songs(const std::wstring& data_folder) {
    const std::wstring bgm = bgm_folder(data_folder);
    std::vector<FileEntry> out;
    std::vector<install::FolderItem> items;
    if (!install::list_folder(bgm, items)) return out;
    for (const wchar_t* extension : {L".wav", L".mp3"}) {
        for (const install::FolderItem& item : items) {
            if (item.folder || !has_extension(item.name, extension)) continue;
            FileEntry e;
            e.name = item.name;
            e.nameable = to_ansi(item.name, e.list_name);
            e.exists = true;
            bool opened = false;
            // ADS data under a .wav or .mp3 name does not count as playable, nor does a file with
            // no frames.
            e.playable = probe_path(bgm + item.name, false, e.info, opened) && e.info.kind != spu2::kBgmAds &&
                         e.info.frames != 0;
            out.push_back(e);
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const FileEntry& a, const FileEntry& b) { return less_without_case(a.name, b.name); });
    return out;
}

// Lists the disc image's songs that have no counterpart in the bgm folder; without a disc the list
// is empty.
std::vector<FileEntry> list_disc_songs(const std::wstring& data_folder) {
    std::vector<FileEntry> out;
    const std::shared_ptr<const disc_files::Disc> disc = disc_files::open(data_folder);
    if (!disc) return out;
    const std::wstring bgm = bgm_folder(data_folder);
    for (const disc_files::Entry* entry : disc->list_folder("bgm")) {
        // The first 4 characters of an entry's name are the folder part, so a name no longer than
        // that has no file name left.
        if (entry->name.size() <= 4) continue;
        const std::string name = entry->name.substr(4);
        if (!spu2::music_name_has_extension(name)) continue;
        const std::string other = spu2::music_name_other_form(name);
        // A file in the bgm folder hides the disc's one under either form of the name, so load can
        // join both lists without showing a song twice.
        if (install::is_file(bgm + from_ansi(name)) || (!other.empty() && install::is_file(bgm + from_ansi(other)))) continue;
        FileEntry e;
        e.name = from_ansi(name);
        e.list_name = name;
        e.nameable = e.exists = e.on_disc = true;
        // The reader borrows raw pointers from disc, which must stay open until the probe returns.
        DiscEntryReader reader{disc.get(), entry};
        e.playable = spu2::audio_file_probe(read_disc_entry, &reader, entry->size, &e.info, true, true) && e.info.frames != 0;
        out.push_back(e);
    }
    return out;
}

// name holds the whole path and list_name stays empty: run_add_job and probe_named fill it in.
// exists is true only if the file could be opened, even when its format is not recognised.
FileEntry probe_song_file(const std::wstring& path) {
    FileEntry e;
    e.name = path;
    e.nameable = true;
    const bool probed = probe_path(path, true, e.info, e.exists);
    e.playable = probed && e.info.kind != spu2::kBgmAds && e.info.frames != 0;
    return e;
}

// A file is new when neither the tracks nor the commented names mention it. Files that are new but
// cannot be used go to problems as ready messages instead of into the result.
std::vector<NewSong> find_new_songs(const std::wstring& data_folder, std::vector<std::wstring>& problems) {
    std::vector<NewSong> out;
    const std::vector<FileEntry> files = list_bgm_songs(data_folder);
    if (files.empty()) return out;
    std::vector<std::string> tracks, commented;
    spu2::bgm_list_names(load_ads_txt(data_folder), &tracks, &commented);
    std::set<std::string> known, present;
    // Commented names count as known, so a song that was taken off the list is not offered again.
    for (const std::vector<std::string>* names : {&tracks, &commented}) {
        for (const std::string& name : *names) {
            known.insert(ascii_lower(name));
            // Both forms of a name are entered, so a listed song is recognised whichever form the
            // folder holds.
            const std::string other = spu2::music_name_other_form(name);
            if (!other.empty()) known.insert(ascii_lower(other));
        }
    }
    for (const FileEntry& e : files) present.insert(ascii_lower(e.list_name));
    for (const FileEntry& e : files) {
        const std::string key = ascii_lower(e.list_name);
        if (known.count(key)) continue;
        // "i_song.wav" is passed over when "song.wav" is listed or lies in the folder; without
        // such a partner it is treated as a song of its own.
        if (key.compare(0, 2, "i_") == 0 && (known.count(key.substr(2)) || present.count(key.substr(2)))) continue;
        // Tested before playable, so a file with both problems is reported once, for its name.
        if (!e.nameable) {
            problems.push_back(fill_format(L"%s: its name has characters the game cannot open (rename it)", {e.name}));
        } else if (!e.playable) {
            problems.push_back(
                fill_format(L"%s: not a format the game plays (a .wav of PCM or float samples, an .mp3)", {e.name}));
        } else {
            NewSong song;
            song.name = e.name;
            song.list_name = e.list_name;
            song.title = from_ansi(e.info.title.empty() ? spu2::music_name_stem(e.list_name) : e.info.title);
            song.artist = e.info.artist.empty() ? std::wstring(L"unknown") : from_ansi(e.info.artist);
            out.push_back(song);
        }
    }
    return out;
}

// Writes the songs to the saved list at once, without going through a songs::Model. On failure
// message is whatever save_ads_txt put there.
bool add_race_songs(const std::wstring& data_folder, const std::vector<NewSong>& songs, std::wstring& message) {
    std::vector<spu2::BgmTrack> tracks;
    for (const NewSong& song : songs) {
        spu2::BgmTrack track;
        track.file = song.list_name;
        to_ansi(song.title, track.title);
        to_ansi(song.artist, track.artist);
        // Titles and artists can come from a file's tags and hold line breaks or tabs. These
        // become spaces, so a track's text stays on its own line of the list.
        for (std::string* text : {&track.title, &track.artist}) {
            for (char& c : *text) {
                if (uint8_t(c) < 32) c = ' ';
            }
        }
        track.title_given = track.artist_given = true;
        tracks.push_back(track);
    }
    // The list text is loaded again here, so the group is written into what is on the disk now.
    const std::string text = spu2::bgm_list_write_group(load_ads_txt(data_folder), race_songs_group, tracks);
    if (!save_ads_txt(data_folder, text, message)) return false;
    message = songs.size() == 1 ? tr_wide(L"1 new song added to the race songs.")
                                : fill_format(L"%d new songs added to the race songs.", {std::to_wstring(songs.size())});
    return true;
}

// Appends to paths and calls itself for each folder that is not skipped. The start is depth 0 and
// depth 64 is still read; deeper folders and those that cannot be listed are passed over without a
// message.
void find_music_files(const std::wstring& folder, int depth, std::vector<std::wstring>& paths) {
    if (depth > 64) return;
    std::wstring base = folder;
    // list_for_walk and the joins below put names straight after base, so it needs its separator.
    // An empty folder stays empty and does not turn into the root.
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += path_separator;
    std::vector<WalkEntry> entries;
    if (!list_for_walk(base, entries)) return;
    for (const WalkEntry& e : entries) {
        if (e.skipped) continue;
        if (e.folder) {
            find_music_files(base + e.name, depth + 1, paths);
        } else if (has_extension(e.name, L".wav") || has_extension(e.name, L".mp3")) {
            paths.push_back(base + e.name);
        }
    }
}

std::vector<std::wstring> list_music_files_under(const std::wstring& folder) {
    std::vector<std::wstring> paths;
    find_music_files(folder, 0, paths);
    // The system returns entries in no promised order; sorting keeps the songs in a steady order
    // for the add job.
    std::sort(paths.begin(), paths.end(), less_without_case);
    return paths;
}

// A file directly in the bgm folder gets its bare ANSI name, as in "song.wav"; any other file,
// also one in a subfolder of bgm, gets its full path in UTF-8.
std::string track_name_for_path(const std::wstring& data_folder, const std::wstring& path) {
    const std::wstring full = full_path(path);
    const size_t slash = full.find_last_of(L"\\/");
    // The part compared keeps its last slash, to match a bgm folder that ends in one.
    if (slash != std::wstring::npos && equal_without_case(full.substr(0, slash + 1), full_path(bgm_folder(data_folder)))) {
        std::string bare;
        // A name that does not fit the ANSI code page falls through to the full path, where UTF-8
        // can hold it.
        if (to_ansi(full.substr(slash + 1), bare)) return bare;
    }
    return wide_to_utf8(full);
}

// Returns true only with at least one sample. When it returns false, message says why, and samples
// and rate are not to be used.
bool decode_song(const std::wstring& data_folder, const std::string& file, std::vector<float>& samples, int& rate,
                 std::wstring& message) {
    samples.clear();
    rate = 0;
    spu2::BgmFileInfo info;
    std::string found;
    TrackSource source;
    if (!find_track_file(data_folder, file, info, found, &source)) {
        message = fill_format(L"%s: missing, or not a music file the game plays", {track_name_to_wide(file)});
        return false;
    }
    const std::wstring shown = track_name_to_wide(found);
    // Media Foundation is given a file path here, and a song inside a disc image has none of its
    // own.
    if (info.kind == spu2::kBgmMp3 && source.disc) {
        message = fill_format(L"%s: an .mp3 in a disc image is not read", {shown});
        return false;
    }
    if (info.kind == spu2::kBgmMp3) {
        // COM is given back here, on the job's thread, not left to the thread's exit.
        media_foundation_scope thread;
        media_foundation_start(&thread);
        mp4_audio_reader reader;
        if (!thread.available || !mp4_open_audio(&reader, source.path.c_str(), found.c_str())) {
            media_foundation_stop(&thread);
            message = fill_format(L"%s: Media Foundation does not decode it", {shown});
            return false;
        }
        std::vector<int16_t> pcm;
        // pcm is emptied after each block, so that a block is not added to samples twice.
        while (mp4_read_audio(&reader, &pcm)) {
            pcm16_to_mono(pcm, reader.channels == 1 ? 1 : 2, samples);
            pcm.clear();
        }
        rate = reader.rate;
        mp4_audio_close(&reader);
        media_foundation_stop(&thread);
        if (samples.empty()) {
            message = fill_format(L"%s: no samples could be read", {shown});
            return false;
        }
        return true;
    }

    intptr_t handle = image_file_none;
    // Disc and plain file share one pair of read function and context, so the loops below do not
    // care where the bytes come from. For a disc, handle stays image_file_none and nothing is
    // closed at the end.
    DiscEntryReader disc_reader{source.disc.get(), source.entry};
    spu2::BgmReadFn read = read_disc_entry;
    void* context = &disc_reader;
    if (!source.disc) {
        uint32_t error = 0;
        if (!image_file_open(source.path, handle, error)) {
            message = shown + L": " + windows_error_text(error);
            return false;
        }
        read = read_file_at;
        context = &handle;
    }
    if (info.kind == spu2::kBgmWav) {
        const uint32_t frame = info.frame_bytes;
        samples.reserve(info.frames);
        std::vector<uint8_t> bytes;
        std::vector<float> frames;
        uint32_t done = 0;
        // A frame size of 0 would make the division below fail, so such a file yields no samples
        // and ends in the error message.
        while (frame != 0 && done < info.frames) {
            // With 150000 frames the blocks are 65536, 65536 and 18928.
            const uint32_t want = std::min(frames_a_read, info.frames - done);
            bytes.resize(size_t(want) * frame);
            const uint64_t at = info.data_offset + uint64_t(done) * frame;
            // The read functions take a 32-bit offset; stopping here keeps a larger one from
            // wrapping round to the file's start.
            if (at > 0xFFFFFFFFull) break;
            uint32_t got = 0;
            // A read may return fewer bytes than asked, so it is repeated until the block is full
            // or the source gives no more.
            while (got < bytes.size()) {
                const int n = read(context, uint32_t(at + got), bytes.data() + got, uint32_t(bytes.size() - got));
                if (n <= 0) break;
                got += uint32_t(n);
            }
            // A frame cut off at the end is dropped: 1002 bytes of 4-byte frames give 250 whole
            // ones.
            const uint32_t whole = got / frame;
            if (whole == 0) break;
            frames.clear();
            spu2::wav_samples_to_float(info, bytes.data(), whole, frames);
            float_frames_to_mono(info, frames, samples);
            done += whole;
            // A short block means the data ended before the head said so. What was decoded up to
            // here is kept and counts as success.
            if (whole < want) break;
        }
    } else {
        // A damaged head may claim more than the file holds: no more is asked for than is there.
        uint64_t size = source.disc ? source.entry->size : 0;
        uint32_t error = 0;
        if (!source.disc && !image_file_size(handle, size, error)) size = 0;
        const uint64_t left = size > info.data_offset ? size - info.data_offset : 0;
        // If the head claims 1000000 bytes from offset 40 and the file has 500040, 500000 are
        // read. An offset past the end gives an empty body.
        std::vector<uint8_t> body(size_t(std::min<uint64_t>(info.data_size, left)));
        uint32_t got = 0;
        while (got < body.size()) {
            const int n = read(context, info.data_offset + got, body.data() + got, uint32_t(body.size() - got));
            if (n <= 0) break;
            got += uint32_t(n);
        }
        std::vector<int16_t> pcm;
        int32_t history[2][2] = {};
        // Only the bytes that were really read are decoded, so the zeros left in body after a
        // short read do not become sound.
        spu2::ads_decode_to_pcm16(info.ads, body.data(), got, history, pcm);
        pcm16_to_mono(pcm, info.channels, samples);
    }
    if (handle != image_file_none) image_file_close(handle);
    rate = int(info.rate);
    if (samples.empty()) {
        message = source.disc ? fill_format(L"%s: no samples could be read from the disc image", {shown})
                              : fill_format(L"%s: no samples could be read", {shown});
        return false;
    }
    return true;
}

}  // namespace music
