// Music files: probing .wav, .ads and .mp3 heads through a read callback (so files in the data folder,
// anywhere on the machine and byte ranges of a disc image are read alike), their samples turned
// into what the PCM side stream takes, and the head of a 16-bit WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spu2 {

// Reads count bytes at offset; gives the bytes read (0 or less on failure). A short read is not
// an error in itself: each reader says what it needs.
using BgmReadFn = int (*)(void* context, uint32_t offset, void* buffer, uint32_t count);

constexpr uint32_t kUnknownFileSize = 0xFFFFFFFFu;
constexpr uint32_t kAdsHeadBytes = 40;
constexpr uint32_t kAdsFormatPcm16 = 1;
constexpr uint32_t kAdsFormatAdpcm = 16;

struct AdsHeader {
    uint32_t format = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t interleave = 0;  // bytes of one channel's run in a block
    uint32_t loop_start = 0xFFFFFFFFu;
    uint32_t loop_end = 0xFFFFFFFFu;
    uint32_t body_size = 0;
};

enum BgmKind : int32_t { kBgmAds = 0, kBgmWav = 1, kBgmMp3 = 2 };

struct BgmFileInfo {
    int32_t kind = kBgmAds;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t frames = 0;  // 0xFFFFFFFF when the length does not fit 32 bits
    uint32_t data_offset = 0;
    uint32_t data_size = 0;
    uint32_t bits = 16;
    bool float_samples = false;
    uint32_t frame_bytes = 0;  // WAV block align; 0 for the other kinds
    std::string title;         // one byte per character (ISO 8859-1)
    std::string artist;
    AdsHeader ads;
};

// True when the 40 bytes are a usable .ads head; the format is not checked here.
bool ads_header_read(const uint8_t* bytes, uint32_t count, AdsHeader* out);
// Sample frames in a byte count of .ads body data (a short last block split between channels).
uint32_t ads_frames_in_bytes(const AdsHeader& head, uint32_t bytes);
bool wav_read_info(BgmReadFn read, void* context, uint32_t file_size, BgmFileInfo* out);
// An MP3's first frame, length and tags. quick: no tags and no walk over the frames (the format
// alone); estimate: without a frame-count header the length comes from the file size.
bool mp3_read_info(BgmReadFn read, void* context, uint32_t file_size, BgmFileInfo* out, bool quick, bool estimate);
// Fills out and gives true when the file is a WAV, a 16-bit PCM or ADPCM .ads or an MP3;
// otherwise out is left as it was.
bool audio_file_probe(BgmReadFn read, void* context, uint32_t file_size, BgmFileInfo* out, bool quick,
                      bool estimate);
// One line for the log, e.g. "3:07, 44.1 kHz stereo 16-bit WAV".
std::string audio_file_describe(const BgmFileInfo& info);

// Appends the interleaved samples of .ads body bytes that start on a block boundary; history
// holds two samples per channel and carries over between calls.
void ads_decode_to_pcm16(const AdsHeader& head, const uint8_t* body, uint32_t bytes, int32_t history[2][2],
                         std::vector<int16_t>& out);
float wav_sample_to_float(const BgmFileInfo& info, const uint8_t* sample);
// Appends one float a frame for mono, two for stereo and more (three or more mixed down).
void wav_samples_to_float(const BgmFileInfo& info, const uint8_t* frames, uint32_t count, std::vector<float>& out);
// The head of a 16-bit PCM WAV file, with a LIST INFO chunk when a title or an artist is given.
std::vector<uint8_t> wav_header_write(uint32_t rate, uint32_t channels, uint32_t frames, const std::string& title,
                                      const std::string& artist);

}  // namespace spu2
