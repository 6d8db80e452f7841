// The memory-card screen run whole, as the game flow runs it, over cards in a temporary saves
// folder: the screen's run on a game thread beside the card managers' threads, played by a pad
// script.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "game/menu/memcard/memcard_file_manager.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/save/game_status.h"
#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "kernel/sched.h"
#include "memcard_pages_fixture.h"
#include "save_fixture.h"

// The screen runs as the game runs it, on a game thread beside the card managers' threads of
// the same priority, to which its field waits hand the processor: never at the same time as
// them, as it would from the test's own thread.
class MemcardGamePagesTest : public MemcardPagesTest {
protected:
    void SetUp() override {
        MemcardPagesTest::SetUp();
        ASSERT_TRUE(sched_reset(10));
        kzqx_menu::setFieldWaiter([](int n) {
            fields() += n;
            handOn(n);
        });
        kzqx_menu::memorycardSetFieldWait(handOn);
        running_.menuState.reset();
        gameStatus = &running_;
    }
    void TearDown() override {
        EXPECT_TRUE(sched_reset(10));
        gameStatus = nullptr;
        MemcardPagesTest::TearDown();
    }
    static void handOn(int fields) {
        for (int i = 0; i < fields; ++i) kernel_rotate_ready_queue(kzqx_menu::MemorycardFileManager::kPriority);
    }
    static void screenThread(void* body) { (*static_cast<std::function<void()>*>(body))(); }
    int32_t runWith(int32_t code, std::vector<uint32_t> presses, void* target = nullptr) {
        return runOnGameThread(std::move(presses), [code, target] {
            return kzqx_menu::runMemorycardControl(code, 0, 0, 0, 0, target, nullptr, 0, 0, 0, nullptr);
        });
    }
    // A screen's run on its game thread, played by the presses; its result.
    int32_t runOnGameThread(std::vector<uint32_t> presses, std::function<int32_t()> run) {
        pad.play(std::move(presses));
        pagesRead().clear();
        sounds.effects.clear();
        result_ = -1;
        body_ = [this, run] { result_ = run(); };
        int id = sched_create_thread(screenThread, kzqx_menu::MemorycardFileManager::kPriority, 65536);
        EXPECT_GT(id, 0);
        if (id > 0) {
            sched_start_thread(id, &body_);
            EXPECT_TRUE(sched_wait_idle(60)) << "the screen's game thread did not end";
        }
        EXPECT_LT(pad.reads, MemcardPadScript::kMaxReads) << "the run did not end by the script";
        EXPECT_EQ(pad.next, pad.presses.size()) << "presses left over";
        return result_;
    }
    std::filesystem::path gameDir(const std::filesystem::path& card) const { return card / (prefix_ + "GAMEDATA"); }
    std::filesystem::path gameData(const std::filesystem::path& card) const { return gameDir(card) / (prefix_ + "GAMEDATA"); }

    SaveConfigScope scope_{sampleConfig()};
    kzqx_game::GameStatus running_;
    std::function<void()> body_;
    int32_t result_ = -1;
};

