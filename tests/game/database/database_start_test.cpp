// The databases as the game opens them at start: through the file layer, under SQLite's locks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "files_fixture.h"
#include "game/database/car_database_load.h"
#include "game/database/database_services.h"
#include "game/database/shared_tables_loader.h"
#include "gcf_fixtures.h"
#include "sqlite_fixtures.h"
#include "support/log_capture.h"

namespace {

// The shared database's load state is reset both before and after a test, so one test's load
// cannot answer for the next. The member folders is built before SetUp runs and destroyed after
// TearDown, so it outlasts both resets.
struct StartDatabases : ::testing::Test {
    void SetUp() override {
        database_set_data_folder("");
        shared_database_reset_for_test();
    }
    void TearDown() override { shared_database_reset_for_test(); }
    GameFolders folders{"start_databases"};
};

// Waits for text that another thread logs. It returns as soon as the text is there and gives up
// with false after 30 seconds, so a missing message fails the test instead of hanging it.
bool start_databases_logged(const LogCapture& log, const std::string& part) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30); !log.contains(part);) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST_F(StartDatabases, ADamagedSharedDatabaseIsReportedOnceAndTheConsoleFilesStay) {
    // 2048 bytes of 'x' lack the header that SQLite expects at the start of a file, which gives
    // the "file is not a database" text below.
    folders.put("data\\database\\common.sqlite3", std::string(2048, 'x'));
    folders.put("data\\database\\carcolor.db", "console form");
    folders.start();
    LogCapture log;
    EXPECT_EQ(shared_database_load_once(0), nullptr);
    EXPECT_TRUE(log.contains("PC: database/common.sqlite3 cannot be read as an SQLite database: file is not a database\n"))
        << log.text();
    EXPECT_FALSE(log.contains("shared database")) << "nothing more is logged for a form that cannot be read";
}

TEST_F(StartDatabases, ASharedDatabaseWithAChangeUnderWayIsLoadedOnceItEnds) {
    folders.put("data\\database\\common.sqlite3", fixtures::sqlite_from_sql(fixtures::common_sample_sql()));
    folders.start();
    sqlite3* editor = nullptr;
    ASSERT_EQ(sqlite3_open(GameFolders::native(folders.program + "data\\database\\common.sqlite3").c_str(), &editor),
              SQLITE_OK);
    // The exclusive transaction keeps the loader's connection from reading. The DELETE makes it a
    // real change, which the ROLLBACK below undoes, so the loader then finds the race modes again.
    ASSERT_EQ(sqlite3_exec(editor, "BEGIN EXCLUSIVE; DELETE FROM RACE_MODE;", nullptr, nullptr, nullptr), SQLITE_OK);
    LogCapture log;
    const uint8_t* modes = nullptr;
    // The load waits for the lock that this thread holds, so it has to run on a thread of its own.
    // It writes modes, which may be read only after the join.
    std::thread game([&] { modes = shared_database_load_once(1); });
    // EXPECT and not ASSERT: returning here would destroy a thread not yet joined, which ends the
    // whole program, and would leave the transaction open.
    EXPECT_TRUE(start_databases_logged(log, "PC: database/common.sqlite3 is locked by another program's transaction: "
                                            "waiting for it\n"));
    sqlite3_exec(editor, "ROLLBACK;", nullptr, nullptr, nullptr);
    game.join();
    sqlite3_close(editor);
    ASSERT_NE(modes, nullptr) << log.text();
    database_heap_free(const_cast<uint8_t*>(modes));
    EXPECT_TRUE(log.contains("PC: database/common.sqlite3 is free again\n"));
    EXPECT_TRUE(log.contains("PC: colours and race modes from database/common.sqlite3")) << log.text();
}

TEST(DatabaseBlockCopy, BlocksAreCopiedToWholeLinesOf64BytesWithTheRestZeroed) {
    // Each part is rounded up to 64 bytes by itself. For 100 + 30 the first part fills 128 bytes,
    // the second starts at 128 and ends at 158, and the whole becomes 192.
    struct Case {
        size_t first, second;  // second 0: one block only
        size_t size, secondAt;
    } cases[] = {
        {100, 30, 192, 128},  // the colour image and its names
        {128, 1, 192, 128},   // the second part starts right behind a whole first
        {64, 0, 64, 0},
        {65, 0, 128, 0},
    };
    for (const Case& c : cases) {
        const std::string first(c.first, 'a'), second(c.second, 'b');
        size_t size = 0;
        uint8_t* copy = database_block_copy(first, c.second ? &second : nullptr, &size);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(size, c.size) << c.first << " + " << c.second;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 64, 0u);
        for (size_t i = 0; i < c.size; ++i) {
            const bool inFirst = i < c.first, inSecond = c.second && i >= c.secondAt && i < c.secondAt + c.second;
            const uint8_t want = inFirst ? 'a' : inSecond ? 'b' : 0;
            ASSERT_EQ(copy[i], want) << "byte " << i << " of " << c.first << " + " << c.second;
        }
        database_heap_free(copy);
    }
}
