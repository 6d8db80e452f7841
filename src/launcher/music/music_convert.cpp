// The console's streamed music (.ads) of a data folder turned into 16-bit PCM .wav files,
// tagged from ads.inf, and the music list written from ads.inf where there is none. The files
// are the state: a .wav is written whole before its .ads is deleted, so a stop or a crash
// between files leaves a folder the next run goes on with.
#include <algorithm>
#include <cwctype>
#include <map>

#include "base/text/util.h"
#include "engine/sound/bgm_files.h"
#include "engine/sound/bgm_list.h"
#include "files/disc/iso9660_file.h"
#include "launcher/install/install_files.h"
#include "launcher/music/music.h"

namespace music {

namespace {

// Converts the .ads files of a bgm folder one at a time and then, where ads.txt is missing, writes
// it from ads.inf. Each file is read whole, its head checked, its body decoded in one call and the
// result written with a title and artist looked up by lower-cased file name. The .ads files still
// in the folder tell the next run what is left, so no other record of progress is kept. A failing
// file is noted and the loop goes on; the notes decide the result code and end up in the message.
struct Tags {
    std::string title, artist;
};

// The length test has to come first: for a shorter name the size minus 4 would wrap and substr
// would throw.
bool ends_with_ads(const std::wstring& name) {
    return name.size() >= 4 && equal_without_case(name.substr(name.size() - 4), L".ads");
}

}  // namespace

// Halving first drops an odd last byte, so 1001 bytes count as 1000: 500 * 5 + 1048576 = 1051076.
uint64_t wav_size_of_ads(uint64_t ads_bytes) { return ads_bytes / 2 * 5 + 1048576; }

std::vector<AdsFile> list_ads_files(const std::wstring& folder) {
    std::vector<AdsFile> out;
    std::vector<install::FolderItem> items;
    // A folder that cannot be listed looks the same to the callers as one without .ads files.
    if (!install::list_folder(folder, items)) return out;
    for (const install::FolderItem& item : items) {
        if (item.folder || !ends_with_ads(item.name)) continue;
        AdsFile file{item.name, 0};
        intptr_t handle = image_file_none;
        uint32_t error = 0;
        // A file that cannot be opened stays in the list with size 0, so the conversion still
        // tries it and can report why it failed.
        if (image_file_open(folder + item.name, handle, error)) {
            image_file_size(handle, file.size, error);
            image_file_close(handle);
        }
        out.push_back(file);
    }
    std::sort(out.begin(), out.end(), [](const AdsFile& a, const AdsFile& b) { return less_without_case(a.name, b.name); });
    return out;
}

bool is_ads_file(const std::wstring& path) {
    intptr_t handle = image_file_none;
    uint32_t error = 0;
    if (!image_file_open(path, handle, error)) return false;
    uint8_t head[spu2::kAdsHeadBytes];
    uint32_t got = 0, total = 0;
    // A read may bring fewer bytes than asked for, so the loop goes on from where it stopped. The
    // test for zero bytes keeps it from spinning.
    while (total < sizeof head) {
        if (image_file_read_at(handle, total, head + total, sizeof head - total, got, error) <= 0 || got == 0) break;
        total += got;
    }
    image_file_close(handle);
    spu2::AdsHeader header;
    // These are the tests the conversion makes too, so a file it would leave as it is does not
    // keep conversion_needed true.
    return total == sizeof head && spu2::ads_header_read(head, sizeof head, &header) &&
           (header.format == spu2::kAdsFormatPcm16 || header.format == spu2::kAdsFormatAdpcm);
}

bool conversion_needed(const std::wstring& data_folder) {
    const std::wstring bgm = bgm_folder(data_folder);
    for (const AdsFile& file : list_ads_files(bgm)) {
        if (is_ads_file(bgm + file.name)) return true;
    }
    // Covers a run that ended after the last .ads was deleted but before the list was written.
    return install::is_file(bgm + L"ads.inf") && !install::is_file(bgm + L"ads.txt");
}

int convert_disc_music(const std::wstring& data_folder, install::Listener& listener, std::wstring& message) {
    const std::wstring bgm = bgm_folder(data_folder);
    const std::vector<AdsFile> files = list_ads_files(bgm);

    spu2::BgmTrackList list;
    bool parsed = false;
    std::string inf_error;
    // A missing ads.inf is no problem: parsed stays false and inf_error empty, so there are no
    // tags, no list is written and nothing is reported.
    if (install::is_file(bgm + L"ads.inf")) {
        std::vector<uint8_t> inf;
        uint32_t code = 0;
        if (read_whole_file(bgm + L"ads.inf", inf, code)) {
            parsed = spu2::ads_inf_read(inf.data(), uint32_t(inf.size()), false, &list, &inf_error);
        } else {
            inf_error = wide_to_utf8(windows_error_text(code));
        }
    }
    std::map<std::string, Tags> tags;
    if (parsed) {
        for (const auto& group : list.groups) {
            // emplace keeps the first entry when a file is listed twice, so the earlier title and
            // artist win.
            for (const spu2::BgmTrack& track : group) tags.emplace(ascii_lower(track.file), Tags{track.title, track.artist});
        }
    }

    uint64_t total = 0, done = 0;
    for (const AdsFile& file : files) total += file.size;
    listener.progress(0, total);
    int converted = 0;
    std::vector<std::wstring> problems;
    for (const AdsFile& file : files) {
        // Asked only between files, so a file under way is finished. The return skips the list
        // below, which is left to the run that gets through all the files.
        if (listener.cancel_requested()) {
            message = fill_format(L"The music conversion was stopped (%d files converted); it carries on with the rest "
                                  L"the next time.",
                                  {std::to_wstring(converted)});
            return convert_stopped;
        }
        const std::wstring path = bgm + file.name;
        std::vector<uint8_t> bytes;
        uint32_t code = 0;
        spu2::AdsHeader header;
        if (!read_whole_file(path, bytes, code)) {
            problems.push_back(file.name + L": " + windows_error_text(code));
        } else if (!spu2::ads_header_read(bytes.data(), uint32_t(std::min<size_t>(bytes.size(), spu2::kAdsHeadBytes)),
                                          &header) ||
                   bytes.size() < spu2::kAdsHeadBytes ||
                   (header.format != spu2::kAdsFormatPcm16 && header.format != spu2::kAdsFormatAdpcm)) {
            problems.push_back(fill_format(L"%s: not an .ads (left as it is)", {file.name}));
        } else {
            // The checks above make sure the head is there, so the subtraction cannot wrap. The
            // smaller size wins: if 1000 bytes follow the head and it claims 2000, 1000 are
            // decoded; if it claims 800, the last 200 are ignored.
            const uint32_t body = uint32_t(std::min<uint64_t>(bytes.size() - spu2::kAdsHeadBytes, header.body_size));
            std::vector<int16_t> samples;
            samples.reserve(size_t(spu2::ads_frames_in_bytes(header, body)) * header.channels);
            // Fresh zeros for each file, so that nothing of the previous song reaches the decoder.
            int32_t history[2][2] = {};
            spu2::ads_decode_to_pcm16(header, bytes.data() + spu2::kAdsHeadBytes, body, history, samples);
            // A frame is one sample for each channel: 6 samples in stereo are 3 frames.
            const uint32_t frames = uint32_t(samples.size() / header.channels);

            const std::string key = ascii_lower(wide_to_utf8(file.name));
            auto found = tags.find(key);
            // The exact name is tried first; only then does "i_song.ads" take the tags of
            // "song.ads".
            if (found == tags.end() && key.compare(0, 2, "i_") == 0) found = tags.find(key.substr(2));
            const Tags tag = found != tags.end() ? found->second : Tags{};
            const std::vector<uint8_t> head = spu2::wav_header_write(header.rate, header.channels, frames, tag.title, tag.artist);
            // Cutting four characters relies on list_ads_files, which lets through only names
            // ending in .ads.
            const std::wstring wav = path.substr(0, path.size() - 4) + L".wav";
            uint32_t write_error = 0;
            if (write_file_via_part(wav, {{head.data(), head.size()}, {samples.data(), samples.size() * 2}}, write_error)) {
                ++converted;
                // The .wav is in place by now, so a failed delete still counts as converted. The
                // .ads that stays behind is converted again by the next run, which replaces the
                // .wav.
                if (!install::delete_file(path)) {
                    problems.push_back(fill_format(L"%s: converted, but it could not be deleted: %s",
                                                   {file.name, windows_error_text(install::last_error())}));
                }
            } else {
                problems.push_back(
                    fill_format(L"%s: writing its .wav failed: %s", {file.name, windows_error_text(write_error)}));
            }
        }
        // Failed files count as well, so the progress still reaches the total.
        done += file.size;
        listener.progress(done, total);
    }

    const std::wstring count = std::to_wstring(converted);
    // Comes after the loop so that the finder probes the folder as the conversion left it, with
    // the new .wav files. An ads.txt that is already there is not overwritten.
    if (parsed && !install::is_file(bgm + L"ads.txt")) {
        const std::string text = spu2::bgm_list_write(list, track_file_finder(data_folder));
        uint32_t code = 0;
        if (write_file_via_part(bgm + L"ads.txt", {{text.data(), text.size()}}, code)) {
            message = fill_format(L"Music: %d files converted to WAV, the list written as bgm\\ads.txt.", {count});
        } else {
            problems.push_back(L"ads.txt: " + windows_error_text(code));
            message = fill_format(L"Music: %d files converted to WAV.", {count});
        }
    } else {
        if (!parsed && !inf_error.empty()) {
            problems.push_back(fill_format(L"ads.inf: %s (no ads.txt written)", {utf8_to_wide(inf_error)}));
        }
        message = fill_format(L"Music: %d files converted to WAV.", {count});
    }
    if (problems.empty()) return convert_done;
    message += L" " + tr_wide(L"Not converted:");
    for (size_t i = 0; i < problems.size() && i < 8; ++i) message += L"\n  " + problems[i];
    // With 11 problems the message lists 8 and ends in "(3 more)".
    if (problems.size() > 8) message += L"\n  " + fill_format(L"(%d more)", {std::to_wstring(problems.size() - 8)});
    return convert_with_problems;
}

}  // namespace music
