// Fuzz target: a music file's head probed with its size known and unknown, and the samples of
// an accepted file converted as the music feeder converts them.
#include <cstring>
#include <vector>

#include "engine/sound/bgm_files.h"

namespace {

struct FuzzMusicInput {
    const uint8_t* data;
    size_t size;
};

int fuzz_music_read(void* context, uint32_t offset, void* buffer, uint32_t count) {
    const auto* in = static_cast<const FuzzMusicInput*>(context);
    if (offset >= in->size) return 0;
    const size_t n = std::min<size_t>(count, in->size - offset);
    std::memcpy(buffer, in->data + offset, n);
    return int(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzMusicInput in{data, size};
    spu2::BgmFileInfo unknown_size;
    spu2::audio_file_probe(fuzz_music_read, &in, spu2::kUnknownFileSize, &unknown_size, true, false);
    spu2::BgmFileInfo info;
    if (!spu2::audio_file_probe(fuzz_music_read, &in, uint32_t(size), &info, false, false)) return 0;
    (void)spu2::audio_file_describe(info);
    if (info.data_offset > size) return 0;
    const uint32_t bytes = uint32_t(std::min<size_t>(info.data_size, size - info.data_offset));
    if (info.kind == spu2::kBgmWav) {
        std::vector<float> out;
        spu2::wav_samples_to_float(info, data + info.data_offset, bytes / info.frame_bytes, out);
    } else if (info.kind == spu2::kBgmAds) {  // an MP3's samples are decoded elsewhere
        std::vector<int16_t> out;
        int32_t history[2][2] = {};
        spu2::ads_decode_to_pcm16(info.ads, data + info.data_offset, bytes, history, out);
    }
    return 0;
}
