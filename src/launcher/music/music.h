// The launcher's side of the streamed music of a data folder: the console's .ads files turned
// into WAV files, the music list bgm\ads.txt read, written and mended, the music files of a
// data folder (and of the disc image it plays from) listed and probed, new race songs found and
// added, and a song decoded to mono samples for the beat markers. The list format, the probe
// and the decoders are the game's (engine/sound/native); this code decides what is done to the
// files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sound/bgm_files.h"
#include "engine/sound/bgm_list.h"
#include "launcher/install/install_types.h"

namespace disc_files {
class Disc;
struct Entry;
}  // namespace disc_files

namespace music {

// The group of the music list that holds the race songs (every other group is an event's music).
constexpr int race_songs_group = 2;

// convert_disc_music's results.
enum ConvertResult : int { convert_done = 0, convert_stopped = 1, convert_with_problems = 3 };

struct AdsFile {
    std::wstring name;  // without its folder
    uint64_t size = 0;
};

// Converts every .ads of the data folder's bgm folder into a .wav beside it (tagged from
// ads.inf), deletes each .ads once its .wav is written, and writes bgm\ads.txt from ads.inf
// when there is none. A stop leaves what is converted; the next call goes on with the rest.
int convert_disc_music(const std::wstring& data_folder, install::Listener& listener, std::wstring& message);
// The room the .wav files of that many bytes of .ads files take (with 1 MiB to spare).
uint64_t wav_size_of_ads(uint64_t ads_bytes);
// Whether the bgm folder still holds an .ads the conversion takes, or an ads.inf without an ads.txt.
bool conversion_needed(const std::wstring& data_folder);
// Whether the file's first 40 bytes are an .ads head of 16-bit PCM or ADPCM.
bool is_ads_file(const std::wstring& path);
// The .ads files of the folder (which ends in a separator), sorted by name without regard to case.
std::vector<AdsFile> list_ads_files(const std::wstring& folder);

// ---- Files and names (music_files.cpp)

// The data folder with a backslash unless it ends in one or in "/", then "bgm\".
std::wstring bgm_folder(const std::wstring& data_folder);
// A copy with A to Z lower-cased and every other byte as it was: the music code's keys.
std::string ascii_lower(const std::string& text);
// The whole file; false (with the system error of the failing call) for files of 2 GiB or more.
bool read_whole_file(const std::wstring& path, std::vector<uint8_t>& bytes, uint32_t& error);
using Piece = std::pair<const void*, size_t>;
constexpr size_t write_piece_limit = 16777216;
// Writes the pieces to path + ".part" in writes of at most 16 MiB, then moves it over path;
// a failure leaves no ".part" file and the previous file untouched.
bool write_file_via_part(const std::wstring& path, const std::vector<Piece>& pieces, uint32_t& error);
// Read callbacks for the probe and the readers: context is an open file handle (intptr_t*) or a
// DiscEntryReader. Bytes read, 0 at the end, -1 on an error.
int read_file_at(void* context, uint32_t offset, void* buffer, uint32_t length);
struct DiscEntryReader {
    const disc_files::Disc* disc;
    const disc_files::Entry* entry;
};
int read_disc_entry(void* context, uint32_t offset, void* buffer, uint32_t length);
// A full path decoded from UTF-8 (ANSI when that gives nothing), any other name from ANSI.
std::wstring track_name_to_wide(const std::string& file);
// The path a track's file names: a full path as it is, a bare name inside the bgm folder.
std::wstring track_path(const std::wstring& bgm, const std::string& file);
// The ANSI form of a text ("?" for characters without one); false when any was replaced.
bool to_ansi(const std::wstring& text, std::string& out);
std::wstring from_ansi(const std::string& text);
// The system's full path, or the path itself.
std::wstring full_path(const std::wstring& path);

// ---- The music list (music_list.cpp)

// Where a track's file was found: a local path, or an entry of the disc image.
struct TrackSource {
    std::wstring path;
    std::shared_ptr<const disc_files::Disc> disc;
    const disc_files::Entry* entry = nullptr;
};

// The list the game would read: bgm\ads.txt, else the text made from ads.inf (17 empty groups
// when there is none).
std::string load_ads_txt(const std::wstring& data_folder);
// ads.inf of the data folder, else of its disc image, parsed.
bool read_disc_list(const std::wstring& data_folder, spu2::BgmTrackList& list);
// Finds and probes a track's file (or its other form) in the bgm folder, then in the disc image.
bool find_track_file(const std::wstring& data_folder, const std::string& file, spu2::BgmFileInfo& info,
                     std::string& found, TrackSource* source);
spu2::BgmFileCheck track_file_finder(const std::wstring& data_folder);
bool save_ads_txt(const std::wstring& data_folder, const std::string& text, std::wstring& message);
// A reinstall's music list: the user's list as it is, byte for byte, with the race songs of the
// disc's list that it names nowhere (as a track or a kept-out "# track" line, under either
// form of the name) added at the end of its race songs. Titles, tempos, markers and the event
// music the user chose are never changed; `added` counts the songs added.
std::string merge_disc_list(const std::string& user_text, const std::string& disc_text, int& added);
// Puts the song list of the installed data folder into the new folder a reinstall made, merged
// with the disc's list the conversion wrote there. False with the system's code when the list
// cannot be read or written (the install then stops, so that no edited list is lost); the note
// (empty when the lists were the same or there was none) says what became of the user's list.
bool keep_edited_list(const std::wstring& data_folder, const std::wstring& new_folder, std::wstring& note,
                      uint32_t& error);
// Puts the right beat markers into tracks of bgm\ads.txt that carry the ones an earlier
// conversion misread from ads.inf: the number of tracks mended, 0 for nothing to do, -1 when the
// mended list could not be saved (the message set for a positive result and -1).
int write_ads_txt_from_inf(const std::wstring& data_folder, std::wstring& message);

// ---- Songs (music_songs.cpp)

struct FileEntry {
    std::wstring name;
    std::string list_name;
    bool nameable = false;
    bool exists = false;
    bool checking = false;
    bool playable = false;
    bool on_disc = false;
    spu2::BgmFileInfo info;
};

struct NewSong {
    std::wstring name;
    std::string list_name;
    std::wstring title;
    std::wstring artist;
};

std::vector<FileEntry> list_bgm_songs(const std::wstring& data_folder);
std::vector<FileEntry> list_disc_songs(const std::wstring& data_folder);
FileEntry probe_song_file(const std::wstring& path);
// The playable files of the bgm folder that the list does not name yet; the others that the
// list does not name are told in problems.
std::vector<NewSong> find_new_songs(const std::wstring& data_folder, std::vector<std::wstring>& problems);
bool add_race_songs(const std::wstring& data_folder, const std::vector<NewSong>& songs, std::wstring& message);
std::vector<std::wstring> list_music_files_under(const std::wstring& folder);
void find_music_files(const std::wstring& folder, int depth, std::vector<std::wstring>& paths);
std::string track_name_for_path(const std::wstring& data_folder, const std::wstring& path);
// The song as mono samples in -1 to 1 and its rate.
bool decode_song(const std::wstring& data_folder, const std::string& file, std::vector<float>& samples, int& rate,
                 std::wstring& message);

// Names compared with wide characters folded to lower case.
bool less_without_case(const std::wstring& a, const std::wstring& b);
bool equal_without_case(const std::wstring& a, const std::wstring& b);

// Fills the translated format's "%s" and "%d" in order.
std::wstring fill_format(const std::wstring& english, const std::vector<std::wstring>& arguments);

}  // namespace music
