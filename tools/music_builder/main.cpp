// kz8_make_music <data folder>: the sequenced menu music of a demo data folder, one song for the
// "main01" set that holds a held note over a silent sample, in music/music.inf, .ins and .seq.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "music_builder/music_builder.h"

namespace mb = music_builder;

namespace {

bool write(const std::filesystem::path& path, const mb::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kz8_make_music <data folder>\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "music";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    mb::Song song;
    song.tracks = {mb::Track().delta(0).loopStart(255).delta(0).note(60, 100, 960).delta(960).loopEnd().delta(0).end()};
    mb::Bytes silence(32, 0);
    silence[1] = 0x06;   // a silent block that starts a loop
    silence[17] = 0x03;  // and one that ends it, repeating
    mb::Instrument instrument;
    instrument.panOffset = 128;
    instrument.tones = {0};
    const bool ok = write(folder / "music.seq", mb::seqFile({song})) &&
                    write(folder / "music.ins", mb::instBank({mb::Tone{}}, {instrument}, 0, silence)) &&
                    write(folder / "music.inf", mb::infFile({{{{"main01", 0}}}}));
    if (!ok) {
        std::fprintf(stderr, "kz8_make_music: could not write into %s\n", folder.string().c_str());
        return 1;
    }
    return 0;
}
