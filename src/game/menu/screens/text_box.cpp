/*
 * Keeps a line of typed text as an array of character codes, edits it at a cursor and converts it
 * to and from byte strings. The one shared TextEntrySettings ties the parts together:
 * runTextEntryPage fills it before the page is built, the box made by the page registers itself
 * there, and typeKey finds the box through it. When the page is left, finish writes the result and
 * clears the settings, so they must not be reset earlier.
 */
#include "game/menu/screens/text_box.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/fonts/font_dict.h"
#include "game/menu/framework/menu_render.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/raw_window.h"

namespace kzqx_menu {

namespace {
constexpr uint32_t kTextCancelBit = 0x80, kForwardBit = 0x10000, kBackBit = 0x2000, kStartBit = 0x10;
constexpr int kRepeatFirst = 30, kRepeatEvery = 3;
char g_initialCopy[64];
}  // namespace

TextEntrySettings& textEntrySettings() {
    static TextEntrySettings settings;
    return settings;
}

// Returns the count and writes no closing 0, so the caller needs a zeroed array or must use the
// count. The bytes 0x82 0xA0 become the single code 0x82A0. A null text gives 0.
int decodeText(const char* text, int bytes, uint32_t* codes, int most) {
    int n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; p && i < bytes && p[i] && n < most;) {
        if (p[i] & 0x80) {
            if (i + 1 >= bytes || !p[i + 1]) break;  // half a character
            codes[n++] = uint32_t(p[i]) << 8 | p[i + 1];
            i += 2;
        } else {
            codes[n++] = p[i++];
        }
    }
    return n;
}

void encodeText(const uint32_t* codes, int most, char* out, int size) {
    if (!out || size <= 0) return;
    int at = 0;
    for (int i = 0; i < most && codes[i]; ++i) {
        const uint32_t c = codes[i];
        if (c < 256) {
            // One byte is held back for the closing 0. With size 4, a one-byte and a two-byte
            // character fill bytes 0 to 2 and the 0 goes into byte 3.
            if (at + 1 >= size) break;
            out[at++] = char(c);
        } else {
            if (at + 2 >= size) break;
            out[at++] = char((c >> 8) & 0xFF);
            out[at++] = char(c & 0xFF);
        }
    }
    out[at] = 0;
}

TextBox::TextBox(MenuControl* padReader, const PageLayout* layout, ItemRecord record)
    : Item(record, layout), pad(padReader) {
    cursor.clamp = 1;
    // The range is one longer than the text, so that the cursor can also stand behind the last
    // character.
    cursor.setRange(0, kTextBoxLength + 1);
    cursor.set(0);
    if (layout && layout->findItem("cursor")) {
        cursorItem = new Item("cursor", layout);
        hasCursorPicture = 1;
    }
    TextEntrySettings& s = textEntrySettings();
    s.current = this;
    if (s.maxLength > 0) cursor.setRange(0, s.maxLength + 1);
    if (s.initial) {
        const int n = decodeText(s.initial, int(std::strlen(s.initial)), characters, kTextBoxLength);
        cursor.set(n);
    }
}

TextBox::~TextBox() {
    finish();
    delete cursorItem;
}

void TextBox::finish() {
    // Only the current box owns the settings: a box of an earlier entry that goes down late
    // must not clear a later entry's.
    TextEntrySettings& s = textEntrySettings();
    if (s.current != this) return;
    if (s.result) {
        // The size passed here is why the caller's buffer needs 2 * maxLength + 1 bytes: 8
        // characters may take 16 bytes and the 0. Without a limit only an empty string is written.
        if (s.maxLength > 0) encodeText(characters, s.maxLength, s.result, 2 * s.maxLength + 1);
        else s.result[0] = 0;
    }
    s = TextEntrySettings{};
}

int TextBox::length() const {
    int n = 0;
    while (n < kTextBoxLength && characters[n]) ++n;
    return n;
}

void TextBox::update() {
    Item::update();
    if (!pad) return;
    // Both repeats are asked every frame, before a key is chosen, so that each keeps its timing
    // even when another key is handled first.
    const bool forward = pad->repeat(forward_, kForwardBit, kRepeatFirst, kRepeatEvery) != 0;
    const bool back = pad->repeat(back_, kBackBit, kRepeatFirst, kRepeatEvery) != 0;
    if (pad->pressed() & kTextCancelBit) {
        const bool hadText = characters[0] != 0;
        cursor.move(-1);
        const int at = cursor.get();
        if (at < kTextBoxLength) {
            // Deleting closes the gap: with "abc" and the cursor at 3, the cursor goes to 2 and
            // the codes from 3 on move down, leaving "ab". The entry behind the last character is
            // not moved and stays 0 as the end mark.
            std::memmove(&characters[at], &characters[at + 1], sizeof(uint32_t) * size_t(kTextBoxLength - at - 1));
            characters[kTextBoxLength - 1] = 0;
        }
        if (hadText) playSe(3);
    } else if (forward) {
        // The cursor only moves on when a character stands under it, so it cannot run past the end
        // of the text.
        if (cursor.get() <= kTextBoxLength && characters[cursor.get()] && cursor.move(1)) playSe(3);
    } else if (back) {
        if (cursor.move(-1)) playSe(3);
    }
}

// Inserts and does not overwrite: "ac" with the cursor at 1 and the code of b becomes "abc" with
// the cursor at 2. The length test ensures that the last slot is empty, so the shift loses
// nothing.
void TextBox::insertCharacter(uint32_t code) {
    const int limit = textEntrySettings().maxLength > 0 ? textEntrySettings().maxLength : kTextBoxLength;
    if (length() >= limit) return;
    const int at = cursor.get();
    if (at >= kTextBoxLength) return;
    playSe(3);
    std::memmove(&characters[at + 1], &characters[at], sizeof(uint32_t) * size_t(kTextBoxLength - 1 - at));
    characters[at] = code;
    cursor.move(1);
}

void TextBox::draw() {
    char text[2 * kTextBoxLength + 1];
    encodeText(characters, kTextBoxLength, text, int(sizeof text));
    // The typed text takes the place of the record's own, at its position, face and colour.
    if (record && (record.flags() & 4)) setText(text);
    Item::draw();
    if (!record || !enabled) return;
    char before[2 * kTextBoxLength + 1];
    // Only the text in front of the cursor is encoded, and its width in the record's face gives
    // the cursor's place.
    encodeText(characters, cursor.get(), before, int(sizeof before));
    selectItemFace(record.fontSpec());
    FontDict::setCharSize(1, 1);
    const float cx = textX + FontDict::textWidth(before);
    const float cy = textY + FontDict::cellHeight() / 2;
    if (hasCursorPicture && cursorItem) {
        cursorItem->x = {0, 0, cx};
        cursorItem->y = {0, 0, cy};
        cursorItem->draw();
    } else {
        drawFlatRect(cx - 4, cy - 4, cx + 4, cy + 4, 0x80ffffffu);
    }
}

Object* makeTextBox(void*, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return new TextBox(textEntrySettings().pad, layout, record);
}

void typeKey(void*, LinkRecord link, int, PageLayout* layout) {
    TextBox* box = textEntrySettings().current;
    const ItemRecord key = layout && link ? layout->findRootItem(link.itemName()) : ItemRecord{};
    if (!box || !key || !key.hasText()) return;
    // The space stays when the label decodes to nothing, so a key with an empty label types a
    // space.
    uint32_t code = 32;
    decodeText(key.text(), 2, &code, 1);
    box->insertCharacter(code);
}

int runTextEntryPage(PageManager& pages, ControlBase& owner, RenderBase* renderer, const char* pageName,
                     const char* initial, char* result, int maxLength, int (*poll)(void*), void* pollArgument) {
    TextEntrySettings& s = textEntrySettings();
    s.maxLength = maxLength;
    s.result = result;
    s.pad = &owner.menu;
    if (initial) {
        // At most 63 bytes are kept. If the cut halves a two-byte character, decodeText drops the
        // remaining half.
        std::strncpy(g_initialCopy, initial, sizeof g_initialCopy - 1);
        g_initialCopy[sizeof g_initialCopy - 1] = 0;
        s.initial = g_initialCopy;
    } else {
        s.initial = nullptr;
    }
    if (!pages.setPage(pageName, nullptr) || !pages.buildPage(nullptr)) {
        // Without its page the entry cannot end: nothing is typed and the result is left alone.
        gamePrintf("menus: text entry: no page %s\n", pageName ? pageName : "");
        s = TextEntrySettings{};
        return -1;
    }
    while (!pages.done) {
        if (pages.list() && (owner.menu.pressed() & kStartBit)) pages.list()->setFocus(6);
        else if (poll && poll(pollArgument)) pages.backRequested = 1;
        pages.pad = owner.menu.menuPad();
        pages.step();
        if (renderer) owner.syncRender(*renderer);
        owner.runFrame();
    }
    pages.leave();
    waitFields(2);
    // The page's objects go down a few fields later: the result is written now, while the
    // caller's buffer is sure to be there.
    if (s.current) s.current->finish();
    s = TextEntrySettings{};
    return pages.exited;
}

}  // namespace kzqx_menu
