// The operation menu of a file in the memory-card browser and its chains: load, copy, delete,
// save, overwrite and comment change, each through a confirmation to a working window that runs
// the card operation with a progress bar and ends in a completion message with an OK item or in
// an error dialog. Saving, overwriting and changing a comment first go through the comment entry.
#pragma once

#include <cstdint>

#include "game/menu/screens/memcard_menus.h"

namespace kzqx_menu {

class Item;
class MemorycardFile;

// Where confirmations, working windows and dialogs of the operations stand: the centre of the
// "confirm" layer's window, taken whenever an operation menu is built (kept across runs).
void memorycardConfirmPosition(float* x, float* y);
void memorycardSetConfirmPosition(float x, float y);

// The operation menu's kind for a file in the run: 3 the new-file entry, 2 another program's
// save (or the game save), 1 an own file that does not match the run or any own file in the
// file utility, 0 an own file that matches.
int memorycardOperationKind(const MemorycardFile* file, const MemorycardFile* newFile, int32_t code);

class MemorycardOperationMenu : public MemorycardLayerMenu {
public:
    // Builds the kind's layer and items; resume focuses the item whose comment purpose the
    // control holds and lets it carry on after the comment entry.
    MemorycardOperationMenu(MemorycardMenuContext& ctx, int kind, bool resume);
    MemorycardMenuResult step(MemorycardMenuContext& ctx) override;

    int32_t kind;
    float faceX = 0, faceY = 0;  // the icon face's offset from the window's centre
};

// The items that first take the player through the comment entry (save, overwrite, comment
// change): on resume they carry on four steps later with the typed comment.
class MemorycardCommentMenu : public MemorycardLayerMenuItem {
public:
    MemorycardCommentMenu(MemorycardLayerMenu* menu, const char* name, int32_t purpose)
        : MemorycardLayerMenuItem(menu, name), purpose(purpose) {}
    MemorycardMenuResult step(MemorycardMenuContext& ctx) override;
    int32_t purpose;
    int32_t resume = 0;
    int32_t frames = 0;
};

class MemorycardSaveMenu : public MemorycardCommentMenu {
public:
    MemorycardSaveMenu(MemorycardLayerMenu* menu, const char* name) : MemorycardCommentMenu(menu, name, 0) {}
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
};

class MemorycardOverwriteMenu : public MemorycardCommentMenu {
public:
    MemorycardOverwriteMenu(MemorycardLayerMenu* menu, const char* name) : MemorycardCommentMenu(menu, name, 1) {}
    bool enabled(MemorycardMenuContext&) override { return on; }
    void enableHook(MemorycardMenuContext& ctx) override;
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
    bool on = false;
};

class MemorycardCommentChangeMenu : public MemorycardCommentMenu {
public:
    MemorycardCommentChangeMenu(MemorycardLayerMenu* menu, const char* name) : MemorycardCommentMenu(menu, name, 2) {}
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
};

class MemorycardLoadMenu : public MemorycardLayerMenuItem {
public:
    using MemorycardLayerMenuItem::MemorycardLayerMenuItem;
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
};

class MemorycardCopyMenu : public MemorycardLayerMenuItem {
public:
    using MemorycardLayerMenuItem::MemorycardLayerMenuItem;
    MemorycardMenuResult step(MemorycardMenuContext& ctx) override;
    bool enabled(MemorycardMenuContext&) override { return on; }
    void enableHook(MemorycardMenuContext& ctx) override;
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
    bool on = false;
};

class MemorycardDeleteMenu : public MemorycardLayerMenuItem {
public:
    using MemorycardLayerMenuItem::MemorycardLayerMenuItem;
    bool enabled(MemorycardMenuContext& ctx) override;
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
};

// The working items: each puts up its window and runs the whole card operation in one step.
class MemorycardLoadWorkingMenu : public MemorycardLayerMenuItem {
public:
    using MemorycardLayerMenuItem::MemorycardLayerMenuItem;
    MemorycardMenuResult step(MemorycardMenuContext& ctx) override;
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
    bool done = false;
};

class MemorycardCopyWorkingMenu : public MemorycardLayerMenuItem {
public:
    MemorycardCopyWorkingMenu(MemorycardLayerMenu* menu, const char* name, bool overwrite, bool format)
        : MemorycardLayerMenuItem(menu, name), overwrite(overwrite), format(format) {}
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
    bool overwrite, format;
};

class MemorycardDeleteWorkingMenu : public MemorycardLayerMenuItem {
public:
    using MemorycardLayerMenuItem::MemorycardLayerMenuItem;
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
};

class MemorycardSaveWorkingMenu : public MemorycardLayerMenuItem {
public:
    MemorycardSaveWorkingMenu(MemorycardLayerMenu* menu, const char* name, bool newFile, bool format)
        : MemorycardLayerMenuItem(menu, name), newFile(newFile), format(format) {}
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
    bool newFile, format;
};

class MemorycardCommentChangeWorkingMenu : public MemorycardLayerMenuItem {
public:
    using MemorycardLayerMenuItem::MemorycardLayerMenuItem;
    MemorycardMenuResult open(MemorycardMenuContext& ctx) override;
};

// A working window of the operations: its two texts, and a progress bar made from the page's
// hidden bar item; the completion hides the texts and shows the completion text.
class MemorycardOperationWindow : public MemorycardConfirmMenu {
public:
    MemorycardOperationWindow(MemorycardMenuContext& ctx, const char* layerName, const char* windowName,
                              const char* iconFace, const char* text, const char* bar);
    // Sound, texts; then (with an OK code) the bar goes after 4 fields and the OK item comes.
    void complete(const char* okName, int32_t okCode);
    const char* name;
    Item* text = nullptr;
    Item* warning = nullptr;
    Item* bar = nullptr;
};

}  // namespace kzqx_menu
