/*
 * Runs the page that edits the working play list. PlayListBox creates the list and, when it takes
 * input, switches the page's own cancel off; the list makes a box for each song and then appends
 * the straight-or-shuffled box. Toggle and decide events climb from the check box or label to the
 * song box, which turns decide into pick-up and put-down events for the list. Edits stay in the
 * boxes' own entries until a cancel makes writeBack copy them, so the order of the boxes is the
 * play order.
 */
#include "game/menu/screens/play_list.h"

#include <cstdio>
#include <cstring>

#include "engine/sound/bgm_list.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/option_screen.h"
#include "game/sound/music_sources.h"
#include "kernel/kernel.h"

namespace kzqx_menu {

namespace {

constexpr int kRaceSongGroup = 2;   // the race songs' group of the music list
constexpr int kRaceSongSource = 20;
constexpr int kPreviewFlag = 0x1000;
constexpr float kBlinkStep = 1.0f / 60;

// A child window of a class over a hidden-layer item, appended by its parent like any child.
template <typename T>
T* addWindow(RawWindow* parent, const char* cls, const char* item, const WindowContext& context, intptr_t a1 = 0,
             intptr_t a2 = 0) {
    // The cast gives null when the child made is not a T, so callers test the result.
    return dynamic_cast<T*>(parent->addChild(cls, item, context, a1, a2));
}

// Without focus the value rests at 0. With it, t falls by 1/60 a call and jumps back to 0.5 once
// below zero: from 0 the first call gives 0.5, the next about 0.483.
float stepBlink(float t, int focused) {
    if (!focused) return 0;
    t -= kBlinkStep;
    return t < 0 ? 0.5f : t;
}

// Scales from savedColours, not from the current corners, so repeated calls do not multiply the
// factors up.
void scaleWindow(RawWindow* w, float factor) {
    if (!w) return;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) w->corners[i][k] = w->savedColours[i][k] * factor;
}

}  // namespace

// ---- one song

PlayMusicBox::PlayMusicBox(const WindowContext& context, const char* cls, const char* checkItem, const char* labelItem)
    : RawList(context, cls, 0, 0, 0) {
    focusPicture = "label_check_focus";
    const char* checkName = context.args[0] ? reinterpret_cast<const char*>(context.args[0]) : checkItem;
    const char* labelName = context.args[1] ? reinterpret_cast<const char*>(context.args[1]) : labelItem;
    // The check box goes in before the label, so it has index 0 and the label index 1; the list
    // relies on this when it keeps the column from song to song.
    check = addWindow<RawCheckBox>(this, "RawCheckBox", checkName, context);
    label = addWindow<RawLabel>(this, "RawLabel", labelName, context);
    layout();
}

PlayList* PlayMusicBox::playList() const { return dynamic_cast<PlayList*>(parentWindow()); }

void PlayMusicBox::fill(const MusicSong& song) {
    std::memcpy(&entry, &song, sizeof entry);
    if (check) check->setChecked(entry.on);
    // A code missing from the list reads as the list's first song.
    const int track = int(MusicPlayList::findTrack(entry));
    const spu2::MadsTable& table = kzqx_sound::raceMusicTable();
    spu2::MadsTrack t{};
    text[0] = 0;
    // The table counts rows across its groups, so the group's first row is added: track 3 of a
    // group starting at row 10 is row 13. If the lookup fails, the text stays empty.
    if (table.track(table.groupFirst(kRaceSongGroup) + track, &t))
        std::snprintf(text, sizeof text, "%s / %s", t.title ? t.title : "", t.artist ? t.artist : "");
    if (label) label->setText(text);
}

void PlayMusicBox::preview() const {
    SoundPort* port = soundPort();
    if (!port) return;
    if (!entry.on) {
        port->stopMusic();
        return;
    }
    port->setMusicVolumeKind(1);
    // The track index shares one word with the flag, which is bit 12, so it must stay below 4096.
    port->playMusic(kRaceSongSource, int(MusicPlayList::findTrack(entry)) | kPreviewFlag, 1.0f, false);
}

int PlayMusicBox::onInput(RawWindow* source, int code, int argument) {
    // The check box has flipped itself before this event arrives, so checked already holds the new
    // state.
    if (code == kEventToggle && source == check && check) {
        playSe(7);
        entry.on = uint8_t(check->checked ? 1 : 0);
        preview();
        return 0;
    }
    if (code == kEventDecide && (source == label || popUp)) {
        sendEvent(popUp ? kEventPutDown : kEventPickUp, 0);
        return 0;
    }
    if (popUp && (code == kEventLeft || code == kEventRight)) return 0;
    return RawList::onInput(source, code, argument);
}

void PlayMusicBox::onFocusChanged(int state) {
    RawList::onFocusChanged(state);
    const PlayList* list = playList();
    // During a carry the selection moves between boxes whose entries are being swapped, so the
    // music is left as it is.
    if (list && !list->carrying()) preview();
}

void PlayMusicBox::scaleColours(float factor) {
    scaleWindow(this, factor);
    scaleWindow(check, factor);
    scaleWindow(label, factor);
}

void PlayMusicBox::afterUpdate() {
    blink = stepBlink(blink, focusState);
    if (focusState) scaleColours(1 + blink);
}

PlayMusicBoxPop::PlayMusicBoxPop(const WindowContext& context)
    : PlayMusicBox(context, "PlayMusicBoxPop", "pop_check_box", "pop_label_box") {
    // The pop-up takes decide itself: its check box and label get no pad.
    popUp = 1;
    setPassHandler(0);
}

void PlayMusicBoxPop::afterUpdate() {
    blink = stepBlink(blink, focusState);
    // Swings wider than a song box: a blink of 0.5 gives 1.5 times the saved colours, 0.25 gives 1
    // and 0 gives 0.5.
    if (focusState) scaleColours(2 * blink + 0.5f);
}

// ---- straight or shuffled

PlayModeBox::PlayModeBox(const WindowContext& context) : RawList(context, "PlayModeBox", 0, 0, 0) {
    focusPicture = "label_check_focus";
    const char* const names[2][2] = {{"button_straight", "button_straight_focus"},
                                     {"button_shuffle", "button_shuffle_focus"}};
    for (int i = 0; i < 2; ++i) {
        choices[i] = addWindow<RawListItem>(this, "RawListItem", names[i][0], context);
        if (!choices[i]) continue;
        // The chosen entry shows its focus picture, focused or not.
        choices[i]->focusPicture = names[i][1];
        choices[i]->alternativePicture = names[i][1];
    }
    layout();
    // While an entry was being appended it was not yet in choices, so the marking is repeated now
    // that both are stored.
    setSelected(selected);
}

void PlayModeBox::setSelected(RawListItem* entry) {
    RawList::setSelected(entry);
    for (RawListItem* c : choices)
        if (c) c->setUseAlternative(c == selected);
}

void PlayModeBox::onFocusChanged(int state) {
    RawList::onFocusChanged(state);
    if (state)
        if (SoundPort* port = soundPort()) port->stopMusic();
}

void PlayModeBox::afterUpdate() {
    blink = stepBlink(blink, focusState);
    if (focusState) scaleWindow(this, 1 + blink);
}

// ---- the list

PlayList::PlayList(const WindowContext& context)
    : RawList(context, "PlayList", 1, 0, 0), screen(static_cast<OptionControl*>(context.context)) {
    // Made first, so that in a frame's input walk it comes before the song boxes.
    pop = addWindow<PlayMusicBoxPop>(this, "PlayMusicBoxPop", "pop_label_check_box", context);
    // Taken out of the entry chain, the pop-up stays a child window but is not counted, laid out
    // or selected with the songs.
    if (pop) {
        remove(pop, false);
        pop->setVisible(0);
    }
    MusicPlayList& songsList = screen->working.playList;
    songs = int32_t(songsList.data.count < MusicPlayList::kInline ? songsList.data.count : MusicPlayList::kInline);
    {
        KernelInterruptsOff off;
        for (int i = 0; i < songs; ++i)
            if (auto* box = addWindow<PlayMusicBox>(this, "PlayMusicBox", "label_check_box", context))
                box->fill(songsList.data.songs[i]);
    }
    // Counts the boxes really made. This must come before the mode box is appended, which then
    // sits at index songs, just outside the range songBox accepts.
    songs = count;
    mode = addWindow<PlayModeBox>(this, "PlayModeBox", "mode_select_box", context);
    if (mode) mode->selectIndex(songsList.data.shuffle ? 1 : 0);
    layout();
}

// The lower bound matters: entryAt takes a negative index to mean the selected entry.
PlayMusicBox* PlayList::songBox(int n) const {
    return n >= 0 && n < songs ? dynamic_cast<PlayMusicBox*>(entryAt(n)) : nullptr;
}

void PlayList::writeBack() {
    MusicPlayList& target = screen->working.playList;
    KernelInterruptsOff off;
    for (int i = 0; i < songs; ++i)
        if (PlayMusicBox* box = songBox(i)) std::memcpy(&target.data.songs[i], &box->entry, sizeof box->entry);
    target.setShuffle(mode && mode->indexOf(nullptr) != 0 ? 1 : 0);
}

void PlayList::afterUpdate() {
    // The pop-up's top is relative to the list, hence the difference of absolute positions. A
    // carry starts only when pop exists, so it needs no test here.
    if (carrying() && selected) pop->setTop(selected->absoluteTop() - absoluteTop());
}

// Swaps the contents of two neighbouring boxes and moves the selection; the windows keep their
// places. With 5 songs, carrying down from index 4 asks for index 5, the mode box, so songBox
// gives null and nothing moves.
void PlayList::carry(int direction) {
    const int from = indexOf(nullptr);
    const int to = from + direction;
    PlayMusicBox* a = songBox(from);
    PlayMusicBox* b = songBox(to);
    if (!a || !b) {
        playSe(4);
        return;
    }
    const MusicSong carried = a->entry;
    a->fill(b->entry);
    b->fill(carried);
    select(b);
    playSe(3);
    scrollIntoView();
}

int PlayList::onInput(RawWindow* source, int code, int argument) {
    if (code == kEventPickUp && pop && songBox(indexOf(nullptr)) == source) {
        pop->fill(static_cast<PlayMusicBox*>(source)->entry);
        pop->setHandler(handler);
        pop->setVisible(1);
        carried = 1;
        // The pop-up has the pad now, so the selected song box must lose it, or both would answer
        // the next decide.
        setPassHandler(0);
        playSe(7);
        return 0;
    }
    // Nothing is moved here: each carry step has already put the song in its new place.
    if (code == kEventPutDown && source == pop) {
        pop->setHandler(nullptr);
        pop->setVisible(0);
        carried = 0;
        setPassHandler(1);
        playSe(10);
        return 0;
    }
    if (code == kEventCancel) {
        // The page's own cancel is off while the list edits: the boxes are written back first,
        // then the page goes back as its cancel would. A carried song must be put down first.
        if (!carrying() && handler) {
            writeBack();
            screen->pages.backRequested = 1;
        }
        return 0;
    }
    if (source == this && carrying() && (code == kEventUp || code == kEventDown)) {
        carry(code == kEventUp ? -1 : 1);
        return 0;
    }
    return RawList::onInput(source, code, argument);
}

// Without this test, stepping from a song's label (index 1) to the mode box would select index 1
// there and switch to shuffled play.
void PlayList::keepIndex(RawListItem* oldEntry, RawListItem* newEntry) {
    // Only between two songs: the play-mode box keeps its own choice.
    if (oldEntry == mode || newEntry == mode) return;
    RawList::keepIndex(oldEntry, newEntry);
}

// ---- the page item

PlayListBox::PlayListBox(const WindowContext& context, int displayOnly)
    : RawWindow(context), screen(static_cast<OptionControl*>(context.context)), takesInput(displayOnly ? 0 : 1) {
    WindowContext own{context.context, context.links ? context.links : links, layout, context.parent, {}, {}};
    list = dynamic_cast<PlayList*>(RawWindowClass::create("PlayList", own));
    if (list) {
        // The list was created directly and not through addChild, so it is attached, placed and
        // announced by hand.
        list->attachTo(this);
        list->placeUnder(this);
        onChildAdded(list);
        list->setLeft((width - list->width) / 2);
        list->setTop((height - list->height) / 2);
    }
    if (takesInput) {
        screen->pages.cancelOff = 1;
        setHandler(screen->padOf(0));
    }
}

PlayListBox::~PlayListBox() {
    // A display-only box never set the flag, so it must not clear it for an editing one.
    if (takesInput) screen->pages.cancelOff = 0;
}

void PlayListBox::setHandler(MenuControl* pad) {
    handler = pad;
    if (list) list->setHandler(pad);
    setFocus(pad != nullptr);
}

// ---- the classes, registered at load

namespace {
template <typename T>
RawWindow* playMake(const WindowContext& c) {
    return new T(c);
}
// A nonzero first argument makes the box display-only.
RawWindow* makeBox(const WindowContext& c) { return new PlayListBox(c, int(c.args[0])); }
const RawWindowClass kPlayClasses[] = {
    {"PlayListBox", makeBox},
    {"PlayList", playMake<PlayList>},
    {"PlayMusicBox", playMake<PlayMusicBox>},
    {"PlayMusicBoxPop", playMake<PlayMusicBoxPop>},
    {"PlayModeBox", playMake<PlayModeBox>},
};
}  // namespace

}  // namespace kzqx_menu
