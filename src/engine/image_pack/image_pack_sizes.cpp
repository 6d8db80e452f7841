/*
 * Reads and writes the text list of picture draw sizes, one "name width height" line a picture.
 * Reading cuts comments and line ends, then takes the two numbers from the end of the line, and
 * what remains is the name. A line that fails a step is skipped and the rest are still read.
 */
#include <cstring>

#include "engine/image_pack/image_pack.h"

namespace {

// Each header line starts with '#', so the reader drops it as a comment.
const char kSizesHeader[] =
    "# The size each picture of this folder is drawn at, in the game's 640 x 448 screen pixels: its\r\n"
    "# original's.  A PNG of another size is drawn at this size (a sharper or coarser picture, the HUD\r\n"
    "# the same); a picture not listed is drawn at its PNG's size.  <picture> <width> <height>\r\n";

bool blank(char c) { return c == ' ' || c == '\t'; }

void trim_end(std::string& line) {
    while (!line.empty() && blank(line.back())) line.pop_back();
}

// The number after the line's last blank, cut off with that blank; false when there is none or
// it is not 1 to 5 digits.
bool take_number(std::string& line, uint32_t* value) {
    size_t cut = line.find_last_of(" \t");
    if (cut == std::string::npos) return false;
    const std::string digits = line.substr(cut + 1);
    // Five digits at most keep the value at 99999 or less, far from overflow.
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint32_t(c - '0');
    }
    *value = v;
    // The line is left ending in its previous word, ready for the next call.
    line.resize(cut);
    trim_end(line);
    return true;
}

}  // namespace

std::vector<PictureSize> image_pack_read_sizes(const std::string& text) {
    std::vector<PictureSize> sizes;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // On a last line without a newline this passes the text's end and stops the loop.
        start = end + 1;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        while (!line.empty() && (line.back() == '\r' || blank(line.back()))) line.pop_back();
        PictureSize size;
        // Height comes off first because it stands last. Names may thus hold blanks: "big logo 64
        // 32" gives 32, 64 and "big logo".
        if (!take_number(line, &size.height) || !take_number(line, &size.width)) continue;
        size_t first = 0;
        while (first < line.size() && blank(line[first])) ++first;
        if (first == line.size()) continue;
        size.name = line.substr(first);
        if (size.width < 1 || size.width > kImagePackDrawLimit || size.height < 1 || size.height > kImagePackDrawLimit)
            continue;
        sizes.push_back(std::move(size));
    }
    return sizes;
}

std::string image_pack_write_sizes(const std::vector<ImagePackPicture>& pictures) {
    std::string text = kSizesHeader;
    for (const ImagePackPicture& p : pictures) {
        // Each side falls back to the picture's own size separately.
        text += p.name + " " + std::to_string(p.drawWidth ? p.drawWidth : p.width) + " " +
                std::to_string(p.drawHeight ? p.drawHeight : p.height) + "\r\n";
    }
    return text;
}
