// Cards in a temporary saves root, reached the way the game reaches them: the memory-card
// library front over the console's card calls, connected to the save-folder back end. Slot 1
// holds the folder "one"; slot 2 has none unless "two" is asked for.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/memcard/memcard_card.h"
#include "console/memcard/memcard_folders.h"
#include "console/memcard/save_folders.h"
#include "game/file/memcard_library.h"
#include "support/log_capture.h"

class MemcardCardFolders {
public:
    void begin(bool secondCard) {
        root_ = make_temp_folder("memcard_cards");
        saves_ = (std::filesystem::path(root_) / "saves").string() + char(std::filesystem::path::preferred_separator);
        std::filesystem::create_directories(std::filesystem::path(saves_) / "one");
        ini_ = (std::filesystem::path(root_) / "kz8pc_engine.ini").string();
        save_slot_write(ini_.c_str(), 0, "one");
        if (secondCard) {
            std::filesystem::create_directories(std::filesystem::path(saves_) / "two");
            save_slot_write(ini_.c_str(), 1, "two");
        }
        memcard_reset_for_test();
        memcard_init_with(saves_, ini_);
        // The game's back end, but for its start, which would read the program's own settings:
        // the cards above were started from the temporary ones.
        backEnd_ = *memcard_folders_back_end();
        backEnd_.init = [] {};
        memcard_calls_forget();
        memcard_calls_connect(&backEnd_);
        memcardLibraryRestartForTest();
    }
    void end() {
        memcard_calls_forget();
        memcard_reset_for_test();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path card() const { return std::filesystem::path(saves_) / "one"; }
    std::filesystem::path secondCard() const { return std::filesystem::path(saves_) / "two"; }

    std::string root_, saves_, ini_;
    MemcardBackEnd backEnd_{};
};

class MemcardCardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folders_.begin(withSecondCard());
        root_ = folders_.root_;
        saves_ = folders_.saves_;
        ini_ = folders_.ini_;
    }
    void TearDown() override { folders_.end(); }
    // A fixture that wants slot 2 to hold the folder "two" too.
    virtual bool withSecondCard() const { return false; }
    std::filesystem::path card() const { return folders_.card(); }
    std::filesystem::path secondCard() const { return folders_.secondCard(); }

    MemcardCardFolders folders_;
    std::string root_, saves_, ini_;
};
