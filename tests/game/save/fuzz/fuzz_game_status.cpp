// Fuzz target of the game status loader: any bytes as a save file read from a card, through the
// header check and the body reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/save/game_status.h"
#include "game/save/music_play_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kzqx_game::GameStatus* status = [] {
        setMusicBgmSongs({"track01.wav", "track02.mp3"});
        return new kzqx_game::GameStatus();
    }();
    std::vector<uint8_t> block(data, data + size);
    status->loadChecked(block.data(), nullptr, block.size());
    // The body as written: header and CRC made here, so mutations reach the body reader.
    if (size >= 16) {
        std::vector<uint8_t> raw(data, data + size);
        raw[0] = 64;
        raw[1] = raw[2] = raw[3] = 0;
        uint32_t body = uint32_t(size > 64 ? size - 64 : 0);
        for (int i = 0; i < 4; ++i) raw[4 + i] = uint8_t(body >> (8 * i));
        status->load(raw.data(), raw.size(), nullptr);
    }
    return 0;
}
