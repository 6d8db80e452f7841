// The music list of a data folder as the launcher reads, writes and mends it: bgm\ads.txt, or
// the console's ads.inf in the folder or in the disc image the folder plays from.
#include <cmath>
#include <map>
#include <set>

#include "base/text/util.h"
#include "files/disc/iso9660_file.h"
#include "launcher/install/disc_files.h"
#include "launcher/install/install_files.h"
#include "launcher/music/music.h"

namespace music {

namespace {

bool parse_inf(const std::vector<uint8_t>& bytes, bool legacy, spu2::BgmTrackList& list) {
    std::string error;
    list = spu2::BgmTrackList();
    return spu2::ads_inf_read(bytes.data(), uint32_t(bytes.size()), legacy, &list, &error);
}

bool same_markers(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The tolerance absorbs small rounding from times written as text: 12.3456781 equals
        // 12.345678, but 1.50001 does not equal 1.5. Markers are compared in order, so the same
        // times in another order differ.
        if (std::fabs(a[i] - b[i]) > 0.000002) return false;
    }
    return true;
}

// Keys of a list's names: each name and its other form (.ads and .wav), A to Z lower-cased.
void add_keys(const std::vector<std::string>& names, std::set<std::string>& keys) {
    for (const std::string& name : names) {
        keys.insert(ascii_lower(name));
        const std::string other = spu2::music_name_other_form(name);
        // A name without another form gives an empty string, which must not become a key.
        if (!other.empty()) keys.insert(ascii_lower(other));
    }
}

}  // namespace

std::string merge_disc_list(const std::string& user_text, const std::string& disc_text, int& added) {
    added = 0;
    std::vector<std::string> tracks, kept_out;
    spu2::bgm_list_names(user_text, &tracks, &kept_out);
    std::set<std::string> named;
    add_keys(tracks, named);
    // Kept-out names go into the same set, so a song the user took out is not brought back by a
    // reinstall.
    add_keys(kept_out, named);
    spu2::BgmTrackList disc;
    spu2::bgm_list_parse(disc_text, &disc, nullptr);
    std::vector<spu2::BgmTrack> missing;
    for (const spu2::BgmTrack& track : disc.groups[race_songs_group]) {
        // One lookup is enough because the set holds both forms: a user's "song.wav" also enters
        // "song.ads", so the disc's "SONG.ADS" is skipped.
        if (named.count(ascii_lower(track.file))) continue;
        // Entered at once, so a song the disc lists twice is added only once.
        add_keys({track.file}, named);
        missing.push_back(track);
    }
    added = int(missing.size());
    // With nothing to add, the text is returned without passing through the list writer, which
    // keeps it byte for byte.
    return missing.empty() ? user_text : spu2::bgm_list_write_group(user_text, race_songs_group, missing);
}

bool keep_edited_list(const std::wstring& data_folder, const std::wstring& new_folder, std::wstring& note,
                      uint32_t& error) {
    note.clear();
    error = 0;
    const std::wstring user_path = bgm_folder(data_folder) + L"ads.txt", disc_path = bgm_folder(new_folder) + L"ads.txt";
    // Without a list of the disc's in the new folder the user's is a file the install did not
    // write, which it keeps as it keeps every other.
    if (!install::is_file(user_path) || !install::is_file(disc_path)) return true;
    std::vector<uint8_t> user, disc;
    // The second read is not tried after the first fails, so error holds the code of the read that
    // failed.
    if (!read_whole_file(user_path, user, error) || !read_whole_file(disc_path, disc, error)) return false;
    // Equal lists need no merge and no note: the new folder already holds the user's list.
    if (user == disc) return true;
    int added = 0;
    const std::string merged = merge_disc_list(std::string(user.begin(), user.end()), std::string(disc.begin(), disc.end()), added);
    // Only the new folder's list is replaced; the one in the data folder is just read, so it is
    // still there if this write fails.
    if (!write_file_via_part(disc_path, {{merged.data(), merged.size()}}, error)) return false;
    note = added == 0 ? tr_wide(L"Your song list bgm\\ads.txt is kept as you edited it.")
                      : fill_format(L"Your song list bgm\\ads.txt is kept as you edited it, with %d of the disc's race songs that "
                                    L"it did not name added.",
                                    {std::to_wstring(added)});
    return true;
}

bool read_disc_list(const std::wstring& data_folder, spu2::BgmTrackList& list) {
    std::vector<uint8_t> bytes;
    uint32_t code = 0;
    // Any failure to read the local file leads to the disc image, not only a missing file. A local
    // ads.inf that reads but does not parse gives false without trying the disc.
    if (!read_whole_file(bgm_folder(data_folder) + L"ads.inf", bytes, code)) {
        const std::shared_ptr<const disc_files::Disc> disc = disc_files::open(data_folder);
        const disc_files::Entry* entry = disc ? disc->find_entry("bgm\\ads.inf") : nullptr;
        if (!entry || !disc->read_all(*entry, bytes)) return false;
    }
    return parse_inf(bytes, false, list);
}

std::string load_ads_txt(const std::wstring& data_folder) {
    std::vector<uint8_t> bytes;
    uint32_t code = 0;
    // Only a failed read goes on to ads.inf; an empty ads.txt is returned as the empty list it is.
    if (read_whole_file(bgm_folder(data_folder) + L"ads.txt", bytes, code)) return std::string(bytes.begin(), bytes.end());
    spu2::BgmTrackList list;
    // Emptied again because a parse that fails part way may have left some tracks behind.
    if (!read_disc_list(data_folder, list)) list = spu2::BgmTrackList();
    return spu2::bgm_list_write(list, track_file_finder(data_folder));
}

bool find_track_file(const std::wstring& data_folder, const std::string& file, spu2::BgmFileInfo& info,
                     std::string& found, TrackSource* source) {
    // The name as listed is tried before its other form, in the folder and again on the disc. A
    // track listed as .ads is thus still found after its conversion to .wav.
    const std::string candidates[2] = {file, spu2::music_name_other_form(file)};
    const std::wstring bgm = bgm_folder(data_folder);
    for (const std::string& candidate : candidates) {
        if (candidate.empty()) continue;
        const std::wstring path = track_path(bgm, candidate);
        intptr_t handle = image_file_none;
        uint32_t error = 0;
        if (!image_file_open(path, handle, error)) continue;
        uint64_t size = 0;
        // The probe takes a 32-bit size, so a size that is unknown or does not fit is passed as
        // kUnknownFileSize and not cut short.
        if (!image_file_size(handle, size, error) || size > 0xFFFFFFFFull) size = spu2::kUnknownFileSize;
        spu2::BgmFileInfo probe;
        // The callback reads through a pointer to the handle, so it is closed only after the
        // probe. Results go into a local first, which leaves the caller's info alone when a
        // candidate fails.
        const bool ok = spu2::audio_file_probe(read_file_at, &handle, uint32_t(size), &probe, false, false);
        image_file_close(handle);
        if (ok) {
            info = probe;
            found = candidate;
            if (source) *source = TrackSource{path, nullptr, nullptr};
            return true;
        }
    }
    // A full path names a place outside the image, so only bare names are looked for there.
    if (spu2::path_is_absolute(file)) return false;
    const std::shared_ptr<const disc_files::Disc> disc = disc_files::open(data_folder);
    if (!disc) return false;
    for (const std::string& candidate : candidates) {
        if (candidate.empty()) continue;
        const disc_files::Entry* entry = disc->find_entry("bgm\\" + candidate);
        if (!entry) continue;
        DiscEntryReader reader{disc.get(), entry};
        spu2::BgmFileInfo probe;
        if (spu2::audio_file_probe(read_disc_entry, &reader, entry->size, &probe, false, false)) {
            info = probe;
            found = candidate;
            // The shared pointer goes along with the entry, a bare pointer obtained from that
            // disc, so the caller keeps the disc open while using it.
            if (source) *source = TrackSource{std::wstring(), disc, entry};
            return true;
        }
    }
    return false;
}

spu2::BgmFileCheck track_file_finder(const std::wstring& data_folder) {
    // The folder is captured by value, so the finder can outlive the string it was made from. Both
    // output pointers are dereferenced and must not be null.
    return [data_folder](const std::string& file, spu2::BgmFileInfo* info, std::string* found) {
        return find_track_file(data_folder, file, *info, *found, nullptr);
    };
}

bool save_ads_txt(const std::wstring& data_folder, const std::string& text, std::wstring& message) {
    const std::wstring bgm = bgm_folder(data_folder);
    // The trailing separator is cut off for the call. The result is not checked, as a folder that
    // could not be made shows up as a failed write.
    create_folders(bgm.substr(0, bgm.size() - 1));
    uint32_t code = 0;
    if (write_file_via_part(bgm + L"ads.txt", {{text.data(), text.size()}}, code)) return true;
    message = fill_format(L"bgm\\ads.txt could not be written: %s.", {windows_error_text(code)});
    return false;
}

// Reads ads.inf twice, correctly and in the legacy way that misread the markers, and compares each
// track of ads.txt with both. Only a track that still carries the misread markers is changed, so
// markers the user has edited stay.
int write_ads_txt_from_inf(const std::wstring& data_folder, std::wstring& message) {
    const std::wstring bgm = bgm_folder(data_folder);
    if (!install::is_file(bgm + L"ads.txt")) return 0;
    std::vector<uint8_t> inf, txt;
    uint32_t code = 0;
    if (!read_whole_file(bgm + L"ads.inf", inf, code) || !read_whole_file(bgm + L"ads.txt", txt, code)) return 0;
    spu2::BgmTrackList current, legacy;
    if (!parse_inf(inf, false, current) || !parse_inf(inf, true, legacy)) return 0;
    std::map<std::string, std::pair<const spu2::BgmTrack*, const spu2::BgmTrack*>> pairs;
    for (int g = 0; g < spu2::kBgmGroups; ++g) {
        // Tracks at the same place in both readings are taken as the same song; the loop ends with
        // the shorter group.
        for (size_t i = 0; i < current.groups[g].size() && i < legacy.groups[g].size(); ++i) {
            const spu2::BgmTrack& track = current.groups[g][i];
            // The stem as key lets a .wav in ads.txt meet its .ads in ads.inf. The stored pointers
            // lead into current and legacy, so neither may change until the loop below is done.
            pairs.emplace(ascii_lower(spu2::music_name_stem(track.file)), std::make_pair(&track, &legacy.groups[g][i]));
        }
    }
    spu2::BgmTrackList list;
    spu2::bgm_list_parse(std::string(txt.begin(), txt.end()), &list, nullptr);
    int repaired = 0;
    // The key holds no group, so a song the user moved to another group is still matched.
    for (auto& group : list.groups) {
        for (spu2::BgmTrack& track : group) {
            const auto found = pairs.find(ascii_lower(spu2::music_name_stem(track.file)));
            if (found == pairs.end()) continue;
            const spu2::BgmTrack& right = *found->second.first;
            const spu2::BgmTrack& misread = *found->second.second;
            bool as_misread = true, readings_differ = false;
            for (int c = 0; c < spu2::kBgmMarkerChannels; ++c) {
                as_misread = as_misread && same_markers(track.markers[c], misread.markers[c]);
                readings_differ = readings_differ || !same_markers(right.markers[c], misread.markers[c]);
            }
            // Both conditions must hold. Markers that differ from the misread ones on even one
            // channel are left alone, and where the two readings agree a copy would change nothing
            // yet count as a repair.
            if (!as_misread || !readings_differ) continue;
            for (int c = 0; c < spu2::kBgmMarkerChannels; ++c) track.markers[c] = right.markers[c];
            ++repaired;
        }
    }
    // Leaves the file untouched when nothing was mended; otherwise the whole list is written anew
    // from its parsed form.
    if (repaired == 0) return 0;
    const std::string text = spu2::bgm_list_write(list, track_file_finder(data_folder));
    if (!save_ads_txt(data_folder, text, message)) return -1;
    message = repaired == 1 ? tr_wide(L"the original songs' beat markers repaired (1 track: the conversion had misread "
                                      L"them from ads.inf).")
                            : fill_format(L"the original songs' beat markers repaired (%d tracks: the conversion had "
                                          L"misread them from ads.inf).",
                                          {std::to_wstring(repaired)});
    return repaired;
}

}  // namespace music
