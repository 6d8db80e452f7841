// The music play-list page of the option screen: the race songs of the working options' play
// list in play order, each a check box (on or off) and a label; a song is heard when the cursor
// comes to it, picked up with decide on its label and carried up or down, and put down with
// decide again. Below the songs the choice of straight or shuffled play. A cancel while no song
// is carried writes the boxes back into the working play list.
#pragma once

#include <cstdint>

#include "game/menu/screens/raw_items.h"
#include "game/save/music_play_list.h"

namespace kzqx_menu {

class OptionControl;
class PlayList;

// Events the song boxes send to their list.
enum PlayListEvent { kEventPickUp = 8, kEventPutDown = 9 };

class PlayMusicBox : public RawList {
public:
    explicit PlayMusicBox(const WindowContext& context, const char* cls = "PlayMusicBox",
                          const char* checkItem = "check_box", const char* labelItem = "label_box");
    void afterUpdate() override;
    int onInput(RawWindow* source, int code, int argument) override;
    void onFocusChanged(int state) override;
    // The entry copied whole; the check box and the label follow it.
    void fill(const MusicSong& song);
    // The song heard, or the music stopped when the song is off.
    void preview() const;

    MusicSong entry{};
    char text[128] = {};
    RawCheckBox* check = nullptr;
    RawLabel* label = nullptr;
    float blink = 0;
    int32_t popUp = 0;

protected:
    void scaleColours(float factor);
    PlayList* playList() const;
};

// The box that shows the carried song and follows the cursor.
class PlayMusicBoxPop : public PlayMusicBox {
public:
    explicit PlayMusicBoxPop(const WindowContext& context);
    void afterUpdate() override;
    void onFocusChanged(int) override {}
};

class PlayModeBox : public RawList {
public:
    explicit PlayModeBox(const WindowContext& context);
    void afterUpdate() override;
    void onFocusChanged(int state) override;
    void setSelected(RawListItem* entry) override;

    RawListItem* choices[2] = {};
    float blink = 0;
};

class PlayList : public RawList {
public:
    explicit PlayList(const WindowContext& context);
    void afterUpdate() override;
    int onInput(RawWindow* source, int code, int argument) override;
    void keepIndex(RawListItem* oldEntry, RawListItem* newEntry) override;
    bool carrying() const { return carried != 0; }
    PlayMusicBox* songBox(int n) const;
    // Under interrupts off: the boxes' entries into the working play list, then the play mode.
    void writeBack();

    OptionControl* screen;
    PlayMusicBoxPop* pop = nullptr;
    PlayModeBox* mode = nullptr;
    int32_t songs = 0;
    int32_t carried = 0;

private:
    void carry(int direction);
};

// The window of the page items "song_edit" (edit: takes player 1's pad) and "song_list".
class PlayListBox : public RawWindow {
public:
    PlayListBox(const WindowContext& context, int displayOnly);
    ~PlayListBox() override;
    const char* className() const override { return "PlayListBox"; }
    void setHandler(MenuControl* pad) override;

    PlayList* list = nullptr;
    OptionControl* screen;
    int32_t takesInput;
};

}  // namespace kzqx_menu
