// Fuzz target: an MP3's head and frames as the song list and the music feeder read them: the
// tags, the first frame, the length from a frame-count header, the size or a walk over every
// frame, each way asked (quick, estimated, walked; size known and not). A file taken is one of
// the formats the feeder plays, with its data inside the file when its size is known.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/sound/bgm_files.h"

namespace {

struct Mp3Input {
    const uint8_t* data;
    size_t size;
};

int mp3_input_read(void* context, uint32_t offset, void* buffer, uint32_t count) {
    const auto* in = static_cast<const Mp3Input*>(context);
    if (offset >= in->size) return 0;
    const size_t n = std::min<size_t>(count, in->size - offset);
    std::memcpy(buffer, in->data + offset, n);
    return int(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    Mp3Input in{data, size};
    for (bool size_known : {true, false}) {
        for (int way = 0; way < 3; ++way) {
            spu2::BgmFileInfo info;
            const bool quick = way == 0, estimate = way == 1;
            const uint32_t file_size = size_known ? uint32_t(size) : spu2::kUnknownFileSize;
            if (!spu2::mp3_read_info(mp3_input_read, &in, file_size, &info, quick, estimate)) continue;
            if (info.kind != spu2::kBgmMp3 || info.channels < 1 || info.channels > 2) std::abort();
            if (info.rate < 8000 || info.rate > 48000) std::abort();
            if (size_known && info.data_offset > size) std::abort();
            (void)spu2::audio_file_describe(info);
        }
    }
    return 0;
}
