// Text as a player would see it on the recorded frame: a small test font (its faces named as
// the game's, every glyph half a cell wide, a double-byte glyph a whole cell) loaded into the
// font dictionary, and the glyph sprites of the frame's recorded "gif" packets read back into
// runs of text with their place, size, colour and face.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"

struct TextRun {
    std::string face;    // the face whose texture the run drew with
    std::string text;    // the codes drawn, two-byte codes as two bytes
    float x = 0, y = 0;  // the first glyph's top left in the draw buffer's pixels (whole lines)
    float sizeX = 0, sizeY = 0;  // the glyphs' size against the face's own
    uint32_t colour = 0;         // the RGBAQ colour (its alpha at the console's scale)
    std::vector<float> glyphX;   // each glyph's left edge
};

// The test font's faces: "sw_N" and "sq_N" for the N given, and the head-up display's symbol
// faces with a cell of 16. Loads them (and a double-byte font) into the font dictionary after
// resetting it; the file is placed at `memory` (in the game's memory), which must stay.
class TestFont {
public:
    // Returns the bytes used at memory.
    static uint32_t load(uint8_t* memory, uint32_t room);
    // The same in blocks of the game heap (which must be the game's memory).
    static void loadInGameHeap();
    static const std::vector<std::string>& faceNames();
};

// The runs of the recorded list, in order, one a recorded text packet. Positions are turned
// back into the draw buffer's own pixels with the draw buffer and viewport given (whole lines:
// field drawing doubles y back).
// Commands before `from` are passed over. Positions are read against the draw buffer and field
// drawing in force when this is called.
std::vector<TextRun> textRuns(const CommandList& list, uint32_t from = 0);
// The name of the face the font dictionary has current (empty without one).
std::string currentFaceName();

// A fixture's view of the text it draws on the list being recorded.
class TextRunsSeen {
protected:
    void clearRuns() { runsFrom_ = rvg_current_list()->count(); }
    std::vector<TextRun> runs() const { return textRuns(*rvg_current_list(), runsFrom_); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const TextRun& r : runs()) out.push_back(r.text);
        return out;
    }

private:
    uint32_t runsFrom_ = 0;
};
