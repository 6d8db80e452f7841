/*
 * Checks the console's clock, sort, random number, string and module loading routines against
 * known results. The clock tests compare whole eight-byte BCD records, and the sort tests run
 * ps2_qsort and an index-based quicksort on the same items and compare the order of equal keys.
 * The module tests read what a loader writes to a captured log. The random seed, the TZ variable
 * and the modules initializer outlive a single test, so the tests that change them put them back
 * or clear them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "base/stdlib/console_stdlib.h"
#include "console/storage/iop_modules.h"
#include "kernel/console_clock.h"
#include "support/log_capture.h"

namespace {

// The 0xEE fill makes a byte the conversion leaves unwritten show up in the comparison, the zero
// at index 4 included. 0x5A is the status byte expected back at index 0.
std::vector<uint8_t> record(uint64_t seconds) {
    std::vector<uint8_t> r(8, 0xEE);
    rtc_from_seconds(r.data(), seconds, 0x5A);
    return r;
}

// {status, second, minute, hour, 0, day, month, year}
std::vector<uint8_t> bytes(uint8_t s, uint8_t mi, uint8_t h, uint8_t d, uint8_t mo, uint8_t y) {
    return {0x5A, s, mi, h, 0, d, mo, y};
}

}  // namespace

// Second 0 is midnight on 2000-01-01. In the last case 45296 is 12 * 3600 + 34 * 60 + 56, and the
// 36525 days before it reach 2100-01-01, whose year byte is 00 again.
TEST(ConsoleClock, SecondsBecomeBcdRecords) {
    struct {
        uint64_t seconds;
        std::vector<uint8_t> expected;
    } cases[] = {
        {0, bytes(0x00, 0x00, 0x00, 0x01, 0x01, 0x00)},
        {762523200, bytes(0x00, 0x00, 0x12, 0x29, 0x02, 0x24)},              // 2024-02-29 12:00
        {788918400 + 86399, bytes(0x59, 0x59, 0x23, 0x31, 0x12, 0x24)},      // 2024-12-31 23:59:59
        {31622400, bytes(0x00, 0x00, 0x00, 0x01, 0x01, 0x01)},               // 2001-01-01
        {3155760000ULL + 45296, bytes(0x56, 0x34, 0x12, 0x01, 0x01, 0x00)},  // 2100 wraps the century
    };
    for (const auto& c : cases) EXPECT_EQ(record(c.seconds), c.expected) << c.seconds;
}

TEST(ConsoleClock, JapanTimeConvertsToUtc) {
    clock_lock_init();
    std::vector<uint8_t> r(8);
    // The status passed in is both returned and stored in byte 0. Clock second 0 is midnight in
    // Japan, nine hours ahead of UTC, so the record reads 15:00 on 31 December 1999.
    EXPECT_EQ(bcd_clock_from_seconds_utc(r.data(), 0, 7), 7);
    EXPECT_EQ(r, (std::vector<uint8_t>{7, 0x00, 0x00, 0x15, 0, 0x31, 0x12, 0x99}));
    bcd_clock_from_seconds_utc(r.data(), 762523200, 0);
    EXPECT_EQ(r, (std::vector<uint8_t>{0, 0x00, 0x00, 0x03, 0, 0x29, 0x02, 0x24}));
    // A date that does not exist counts as clock second 0.
    std::vector<uint8_t> bad = {1, 0x00, 0x00, 0x25, 0, 0x31, 0x02, 0x24};
    // Converts in place and keeps the status byte. Hour 25 on 31 February falls back to second 0,
    // hence the same UTC time as in the first check.
    clock_to_utc(bad.data());
    EXPECT_EQ(bad, (std::vector<uint8_t>{1, 0x00, 0x00, 0x15, 0, 0x31, 0x12, 0x99}));
}

#ifndef _WIN32
TEST(ConsoleClock, LocalTimeOnAMachineInUtc) {
    const char* old = std::getenv("TZ");
    // The value is copied before setenv, which may invalidate the pointer from getenv. Afterwards
    // the pointer serves only to tell an unset variable from a set one.
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library read TZ again; the same is needed after the old value is restored.
    tzset();
    std::vector<uint8_t> r(8);
    bcd_clock_from_seconds_local(r.data(), 0, 0);
    EXPECT_EQ(r, (std::vector<uint8_t>{0, 0x00, 0x00, 0x15, 0, 0x31, 0x12, 0x99}));
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}
#endif

TEST(ConsoleClock, NowIsJapanTimeSince2000) {
    int64_t now = clock_now_console();
    // 946684800 is the Unix time of 2000-01-01 00:00 UTC. The expected difference of 32400 seconds
    // is Japan's nine hours, with a few seconds allowed between the readings.
    int64_t utc = int64_t(std::time(nullptr)) - 946684800;
    EXPECT_NEAR(double(now - utc), 32400.0, 5.0);
    EXPECT_NEAR(double(clock_now_console32() - uint32_t(now)), 0.0, 5.0);
}

namespace {

// The id is the item's starting position. The comparison ignores it, so it shows where each of
// several equal keys ended up.
struct Item {
    int32_t key;
    int32_t id;
};
// Twelve bytes, not a multiple of eight, so the sort cannot move these items as 8-byte words.
struct Wide {
    int32_t key;
    int32_t id;
    int32_t pad;
};

template <class T>
int compareKeys(const void* a, const void* b) {
    int x = static_cast<const T*>(a)->key, y = static_cast<const T*>(b)->key;
    return x < y ? -1 : x > y;
}

// An index-based rendering of the same engineered quicksort, to check that the
// library sort leaves equal keys in the same order.
template <class T>
class Reference {
public:
    explicit Reference(std::vector<T>& v) : v_(v) {}
    // Sorts the n items from lo: it partitions around a pivot, recurses into the smaller keys and
    // loops on the larger ones.
    void sort(size_t lo, size_t n) {
        for (;;) {
            if (n < 7) return insertion(lo, n);
            size_t m = lo + n / 2;
            // Seven items use the middle one as pivot, 8 to 40 the median of three, and more the
            // median of three medians. With lo 0 and n 100, d is 12 and the medians are taken of
            // 0, 12, 24, then 38, 50, 62, then 75, 87, 99.
            if (n > 7) {
                size_t l = lo, h = lo + n - 1;
                if (n > 40) {
                    size_t d = n / 8;
                    l = med(l, l + d, l + 2 * d);
                    m = med(m - d, m, m + d);
                    h = med(h - 2 * d, h - d, h);
                }
                m = med(l, m, h);
            }
            std::swap(v_[lo], v_[m]);
            // The pivot stays at lo during the scan. Keys equal to it gather in [lo, a) and after
            // d, smaller ones lie in [a, b), larger ones in (c, d], and b to c is still unread.
            size_t a = lo + 1, b = lo + 1;
            long c = long(lo + n - 1), d = c;
            bool swapped = false;
            for (;;) {
                while (long(b) <= c && cmp(b, lo) <= 0) {
                    if (cmp(b, lo) == 0) {
                        std::swap(v_[a++], v_[b]);
                        // Set even when an item is swapped with itself, so a key equal to the
                        // pivot rules out the insertion shortcut below.
                        swapped = true;
                    }
                    ++b;
                }
                while (long(b) <= c && cmp(size_t(c), lo) >= 0) {
                    if (cmp(size_t(c), lo) == 0) {
                        std::swap(v_[size_t(c)], v_[size_t(d--)]);
                        swapped = true;
                    }
                    --c;
                }
                if (long(b) > c) break;
                std::swap(v_[b++], v_[size_t(c--)]);
                swapped = true;
            }
            // No exchange means the items were already divided around the pivot, and insertion
            // finishes the range.
            if (!swapped) return insertion(lo, n);
            size_t end = lo + n;
            // Brings the equal keys from both ends to the middle, exchanging only the shorter run.
            // With 2 equal and 5 smaller keys, r is 2 and the first two items trade places with
            // the last two smaller ones.
            size_t r = std::min(a - lo, b - a);
            for (size_t i = 0; i < r; ++i) std::swap(v_[lo + i], v_[b - r + i]);
            r = std::min(size_t(d - c), end - size_t(d) - 1);
            for (size_t i = 0; i < r; ++i) std::swap(v_[b + i], v_[end - r + i]);
            if (b - a > 1) sort(lo, b - a);
            size_t right = size_t(d - c);
            if (right <= 1) return;
            lo = end - right;
            n = right;
        }
    }

private:
    int cmp(size_t i, size_t j) const { return v_[i].key < v_[j].key ? -1 : v_[i].key > v_[j].key; }
    // Returns the index of the median. Ties matter, since they decide which of several equal items
    // becomes the pivot; when all three are equal it is c.
    size_t med(size_t a, size_t b, size_t c) const {
        if (cmp(a, b) < 0) return cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a);
        return cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c);
    }
    void insertion(size_t lo, size_t n) {
        for (size_t i = lo + 1; i < lo + n; ++i) {
            // Stops at an equal key, so short ranges keep the order of their ties.
            for (size_t j = i; j > lo && cmp(j - 1, j) > 0; --j) std::swap(v_[j - 1], v_[j]);
        }
    }
    std::vector<T>& v_;
};

template <class T>
void checkAgainstReference(std::mt19937& random, size_t n, int keys) {
    std::vector<T> items(n);
    for (size_t i = 0; i < n; ++i) {
        items[i] = T{};
        items[i].key = int32_t(random() % unsigned(keys));
        items[i].id = int32_t(i);
    }
    std::vector<T> expected = items;
    Reference<T>(expected).sort(0, n);
    ps2_qsort(items.data(), n, sizeof(T), compareKeys<T>);
    for (size_t i = 0; i < n; ++i) {
        // The ids are unique, so equal ids at each position mean the same permutation, not merely
        // the same keys.
        ASSERT_EQ(items[i].id, expected[i].id) << "n " << n << " keys " << keys << " at " << i;
        if (i) {
            ASSERT_LE(items[i - 1].key, items[i].key);
        }
    }
}

}  // namespace

TEST(Ps2Qsort, EqualKeysEndInTheConsolesOrder) {
    std::mt19937 random(12345);
    // The sizes lie on both sides of the limits 7 and 40. One key value makes all items equal,
    // while 1000 values leave few ties in short arrays.
    for (size_t n : {0, 1, 2, 5, 6, 7, 8, 9, 40, 41, 100, 257, 1000}) {
        for (int keys : {1, 2, 3, 10, 1000}) {
            checkAgainstReference<Item>(random, n, keys);  // 8-byte words
            checkAgainstReference<Wide>(random, n, keys);  // bytes
        }
    }
}

TEST(Ps2Qsort, FiveEqualKeysKeepTheirOrder) {
    std::vector<Item> items = {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}};
    ps2_qsort(items.data(), items.size(), sizeof(Item), compareKeys<Item>);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(items[size_t(i)].id, i);
}

TEST(Ps2Rand, SequenceOfTheConsoleLibrary) {
    ps2_srand(1);
    // From seed 1 the step gives 1103515245 + 12345, already below 2^31. Seed 42 gives 3397979675
    // after wrapping at 32 bits, and the mask leaves 1250496027.
    EXPECT_EQ(ps2_rand(), 1103527590);
    ps2_srand(42);
    uint32_t expected = 42u * 1103515245u + 12345u;
    EXPECT_EQ(ps2_rand(), int(expected & 0x7FFFFFFF));
    ps2_srand(1);
}

TEST(Ps2Strupr, UpperCasesInPlace) {
    char text[] = "sio2man.irx;1";
    EXPECT_EQ(ps2_strupr(text), text);
    EXPECT_STREQ(text, "SIO2MAN.IRX;1");
}

TEST(IopModules, BootScriptLogsTheRebootOnceAndEachModuleOnce) {
    LogCapture log;
    // Static, so the lambda can count without a capture.
    static int initialised = 0;
    iop_set_modules_initializer([] { ++initialised; });
    RaceIOPLoadModules loader;
    loader.run();
    std::vector<std::string> lines = log.lines();
    // One line for the reboot and one for each of the 15 modules.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "iop: reboot with cdrom0:\\IOPRP224.IMG;1 (not on PC)");
    EXPECT_EQ(lines[1], "iop: module cdrom0:\\MEMCLEAR.IRX;1 (native on PC)");
    EXPECT_EQ(lines[2], "iop: module cdrom0:\\SIO2MAN.IRX;1 (native on PC)");
    EXPECT_EQ(lines[15], "iop: module cdrom0:\\OMKUSB.IRX;1 (native on PC)");
    EXPECT_EQ(loader.loadedCount, 15);
    EXPECT_EQ(initialised, 1);
    log.clear();
    // A module already loaded returns 1, where a first load returns 0, and adds neither a log line
    // nor a count. The lower-case name still finds it.
    EXPECT_EQ(iop_module_load(&loader, "padman.irx"), 1);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(loader.loadedCount, 15);
    iop_set_modules_initializer(nullptr);
}

// A loader of the base class has no script of its own: running it loads and logs nothing.
TEST(IopModules, TheBaseLoaderHasNoScript) {
    LogCapture log;
    IOPLoadModuleBase loader;
    IOPLoadModuleBase& asBase = loader;
    asBase.run();
    EXPECT_EQ(loader.loadedCount, 0);
    EXPECT_EQ(log.text(), "");
}

TEST(IopModules, PathIsPrefixNameAndSuffix) {
    LogCapture log;
    IOPLoadModuleBase loader;
    EXPECT_EQ(iop_module_load(&loader, "a.irx"), 0);
    loader.prefix = "host0:";
    // The same name under another prefix is another path, so it loads again. The list holds the
    // paths one after another, each with its terminator: "a.irx" takes 6 bytes, so the second
    // starts at offset 6.
    EXPECT_EQ(iop_module_load(&loader, "a.irx"), 0);
    EXPECT_EQ(log.text(), "iop: module a.irx (native on PC)\niop: module host0:a.irx (native on PC)\n");
    EXPECT_EQ(std::string(loader.loadedList), "a.irx");
    EXPECT_EQ(std::string(loader.loadedList + 6), "host0:a.irx");
}
