// The start-up conversions of installed releases and the one message that tells what they did:
// sections in their order, lines by release, the warning when something was left.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/image_pack/image_pack.h"
#include "install_fixture.h"
#include "base/text/util.h"
#include "launcher/run/startup_conversions.h"

namespace {

std::string pack_of_one(const std::string& name) {
    ImagePackPicture p;
    p.name = name;
    p.width = p.height = 2;
    p.pixels.assign(4, 0x80000000u);
    std::vector<uint8_t> pack;
    EXPECT_TRUE(image_pack_build({p}, pack, nullptr));
    return std::string(pack.begin(), pack.end());
}

TEST(StartupConversions, SummaryLinesAndSectionsInTheirOrder) {
    std::wstring section;
    ui::append_summary_line(section, L"T (USA)", {});
    ui::append_summary_line(section, L"T (USA)", {L""});
    EXPECT_TRUE(section.empty());
    ui::append_summary_line(section, L"T (USA)", {L"a", L"b"});
    ui::append_summary_line(section, L"T (Japan)", {L"c"});
    EXPECT_EQ(section, L"\n    T (USA): a, b\n    T (Japan): c");

    ui::ConversionSummary summary;
    EXPECT_EQ(ui::summary_message(summary), L"");
    summary.sections[ui::summary_left] = L"\n    T (Europe): stills failed";
    summary.sections[ui::summary_demo_replays] = L"\n    T (USA): 2 demo replays";
    EXPECT_TRUE(ui::summary_is_warning(summary));
    EXPECT_EQ(wide_to_utf8(ui::summary_message(summary)),
              "The demo replays of the licence tests and the arcade time trials built into this launcher were written "
              "where the installed ones differed (demo\\<name>, and the disc's copies of it):\n\n    T (USA): 2 demo "
              "replays\n\nLeft as they were:\n\n    T (Europe): stills failed");
    summary.sections[ui::summary_left].clear();
    EXPECT_FALSE(ui::summary_is_warning(summary));
}

TEST(StartupConversions, AFolderIsBroughtUpToDateOnceAndTellsWhatItDid) {
    TempFolder data("startup_conversions");
    std::filesystem::create_directories(data.at("race/US"));
    write_text(data.at("race/US/display.imgs"), pack_of_one("gauge"));
    std::filesystem::create_directories(data.at("disp"));
    write_text(data.at("disp/a.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x02", 24));

    ui::ConversionSummary summary;
    ui::convert_release(data.wide(), L"T (USA)", summary);
    EXPECT_TRUE(exists(data.at("race/US/display/gauge.png")));
    EXPECT_FALSE(exists(data.at("race/US/display.imgs")));
    EXPECT_TRUE(exists(data.at("disp/sizes.txt")));
    // The pack converted goes to its section; the sizes taken from the pictures (the folder names
    // no disc image) are a step left as it was.
    const std::string packs = wide_to_utf8(summary.sections[ui::summary_image_packs]);
    EXPECT_EQ(packs.rfind("\n    T (USA): Image packs written as folders of PNG files", 0), 0u) << packs;
    EXPECT_EQ(wide_to_utf8(summary.sections[ui::summary_left]),
              "\n    T (USA): For 1 pack folder the sizes are the pictures' as they are now (its install does not name "
              "the disc image it came from): a picture already resized needs its line in sizes.txt set to the "
              "original's.");
    EXPECT_TRUE(ui::summary_is_warning(summary));

    // Nothing is left to do at the next start: nothing to tell.
    ui::ConversionSummary again;
    ui::convert_release(data.wide(), L"T (USA)", again);
    EXPECT_EQ(ui::summary_message(again), L"");
}

}  // namespace
