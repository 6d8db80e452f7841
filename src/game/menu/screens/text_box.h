// The line of text a player types on an on-screen keyboard page: each key is a button whose link
// calls typeKey, which types the first character of the key's label; cancel deletes, the two
// paging keys move the cursor. runTextEntryPage runs such a page and hands the box its starting
// text, its length limit and the buffer that receives the text when the page is left.
#pragma once

#include <cstdint>

#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_index.h"
#include "game/menu/screens/menu_control.h"

namespace kzqx_menu {

class PageLayout;
class PageManager;
class RenderBase;

constexpr int kTextBoxLength = 128;

// Byte strings hold one byte a character, or two (high byte first) when the first byte has its
// high bit set. Decoding stops at the string's end, at `bytes` or after `most` characters;
// encoding writes at most `most` characters and never more than size - 1 bytes (a two-byte
// character that does not fit whole is left out), then a 0.
int decodeText(const char* text, int bytes, uint32_t* codes, int most);
void encodeText(const uint32_t* codes, int most, char* out, int size);

class TextBox : public Item {
public:
    TextBox(MenuControl* pad, const PageLayout* layout, ItemRecord record);
    ~TextBox() override;
    void update() override;
    void draw() override;
    void insertCharacter(uint32_t code);
    // Writes the result buffer and clears the settings, when this box is the current one.
    void finish();
    int length() const;

    MenuControl* pad;
    Item* cursorItem = nullptr;
    SmartIndexT<int> cursor;
    int32_t hasCursorPicture = 0;
    uint32_t characters[kTextBoxLength + 1] = {};

private:
    Control::Repeat forward_, back_;
};

// The text entry's settings, one set for the program: written by runTextEntryPage, read by the
// box the page makes.
struct TextEntrySettings {
    TextBox* current = nullptr;
    int32_t maxLength = 0;  // 0 or less: 128
    const char* initial = nullptr;
    char* result = nullptr;  // room for 2 x maxLength + 1 bytes
    MenuControl* pad = nullptr;  // the owner control's pad reader, for the box
};
TextEntrySettings& textEntrySettings();

// Object factory row "text_box": a box with the running entry's pad reader.
Object* makeTextBox(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args);
// Page callback "input_text": types the key's first character into the current box.
void typeKey(void* context, LinkRecord link, int index, PageLayout* layout);

// Runs the page over the owner's frames until it is done (a non-zero poll ends it as a back
// request); the result buffer is written when the page is left. Gives the exited flag, or -1
// (logged, the result buffer untouched) when the page cannot be built.
int runTextEntryPage(PageManager& pages, ControlBase& owner, RenderBase* renderer, const char* pageName,
                     const char* initial, char* result, int maxLength, int (*poll)(void*), void* pollArgument);

}  // namespace kzqx_menu
