// The arcade stills archive turned into PNG files: pictures coded here as the console's IPU
// codes them, the files read back apart from the launcher (zlib on the host, the system's
// imaging component on Windows) and compared with the studio-range grey each block codes;
// damaged archives and unsafe names refused with the archive kept.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>

#include "install_fixture.h"
#include "base/text/util.h"
#include "launcher/run/image_pack_png.h"
#include "launcher/run/stills.h"
#include "support/log_capture.h"
#ifdef _WIN32
#include "devices/screenshot/png_file.h"
#else
#include "support/zlib_reference.h"
#endif

namespace stills_tests {
namespace {

// Collects codes written as text into bytes, highest bit first. The count starts at 8, meaning the
// last byte is full, so the first bit opens a new byte. Writing \"00 10\" to an empty one gives
// the byte 0x20 with 4 bits used; the bits left over stay 0.
struct Bits {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(const char* text) {
        for (; *text; ++text) {
            if (*text == ' ') continue;
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if (*text == '1') bytes.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
};

// The luma DC difference codes (size code then the difference bits) of MPEG-2 intra blocks.
const char* luma_dc(int difference) {
    // The first group is the code for the number of bits, the second the difference in that many
    // bits. A positive value is written as it is (8 is 1000); a negative one has 2^size - 1 added,
    // so -8 in 4 bits is -8 + 15 = 7, or 0111. A value not listed here fails the test and writes
    // no bits, so block lists must keep to these.
    switch (difference) {
    case 0: return "100";
    case 1: return "00 1";
    case -1: return "00 0";
    case 4: return "101 100";
    case -8: return "110 0111";
    case 8: return "110 1000";
    case 20: return "1110 10100";
    default: ADD_FAILURE() << difference; return "";
    }
}

// An ipum picture whose luma blocks (four a macroblock, in order) change the DC predictor by
// the given differences, chroma neutral; `macroblocks` of them coded (all when -1).
std::string ipum(int width, int height, const std::vector<int>& differences, int macroblocks = -1) {
    // Counts whole macroblocks of 16 x 16, so a width of 100 gives 6 across while the header still
    // says 100.
    const int total = (width / 16) * (height / 16);
    if (macroblocks < 0) macroblocks = total;
    Bits w;
    for (int m = 0; m < macroblocks; ++m) {
        // The first macroblock gets no increment code; the others step on by one, so none is
        // skipped.
        if (m) w.put("1");  // address increment 1
        w.put("1");         // intra
        for (int b = 0; b < 4; ++b) {
            const size_t at = size_t(m) * 4 + size_t(b);
            // Blocks beyond the end of the list get a difference of 0 and keep the grey before
            // them. An empty list therefore makes a picture of one grey, at the predictor's start
            // value of 128.
            w.put(luma_dc(at < differences.size() ? differences[at] : 0));
            w.put("10");  // end of block
        }
        // Two chroma blocks, each a DC size of 0 (\"00\") and an end of block (\"10\"). The chroma
        // predictors do not move, so the picture stays grey.
        for (int c = 0; c < 2; ++c) w.put("00 10");
    }
    std::string p = "ipum";
    // The size counts the settings byte as well as the coded data, hence the 1 added. It is
    // written with its lowest byte first, as are the width and height after it.
    const uint32_t size = uint32_t(w.bytes.size() + 1);
    for (int i = 0; i < 4; ++i) p += char(uint8_t(size >> (8 * i)));
    p += char(uint8_t(width));
    p += char(uint8_t(width >> 8));
    p += char(uint8_t(height));
    p += char(uint8_t(height >> 8));
    // These five bytes complete a header of 4 + 4 + 2 + 2 + 5 = 17 bytes; the coded data starts at
    // 17, which the damaged-macroblock case relies on when it cuts a picture there.
    p += std::string(5, '\0');  // the word at 12 and the settings byte: 8-bit DC, MPEG-2 tables
    p.append(reinterpret_cast<const char*>(w.bytes.data()), w.bytes.size());
    return p;
}

// The grey each 8 x 8 luma block shows: Y from the running DC predictor (128 at the start), as
// studio-range BT.601 puts it in full range.
std::vector<int> expected_grey(int width, int height, const std::vector<int>& differences) {
    std::vector<int> grey(size_t(width) * height);
    int y = 128;
    const int across = width / 16;
    for (int m = 0; m < across * (height / 16); ++m) {
        for (int b = 0; b < 4; ++b) {
            const size_t at = size_t(m) * 4 + size_t(b);
            // The predictor runs on from one macroblock to the next and is not reset, so one wrong
            // difference would shift the blocks after it too.
            y += at < differences.size() ? differences[at] : 0;
            // With no difference Y is 128 and the grey (128 - 16) * 255 / 219 = 130.4, rounded to
            // 130; after a difference of 4, Y is 132 and the grey 135.
            const int value = int(std::lround((y - 16) * 255.0 / 219.0));
            // The four blocks go left to right, then down: bit 0 of b selects the column and bit 1
            // the row. In a picture 32 wide, macroblock 1 with b = 2 starts at x = 16, y = 8.
            const int x0 = (m % across) * 16 + (b & 1) * 8, y0 = (m / across) * 16 + (b >> 1) * 8;
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) grey[size_t(y0 + r) * width + size_t(x0 + c)] = std::clamp(value, 0, 255);
        }
    }
    return grey;
}

struct Entry {
    std::string name;  // up to 28 bytes
    std::string picture;
    int32_t offset = -1;  // -1: where the picture is put
};

// count: the number written (the entries' when not given).
std::string archive_of(const std::vector<Entry>& entries, int64_t count = INT64_MIN) {
    // The lowest 64-bit value marks a count not given, which leaves -1 free to be written as a
    // damaged count; it goes into the file as four 0xFF bytes.
    if (count == INT64_MIN) count = int64_t(entries.size());
    std::string out = "ipua";
    const auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += char(uint8_t(v >> (8 * i)));
    };
    put32(out, uint32_t(count));
    std::string data;
    // The magic and the count take 8 bytes and each entry 32: a 4-byte offset and a 28-byte name.
    // With one entry the first picture lies at 40.
    const size_t head = 8 + 32 * entries.size();
    for (const Entry& e : entries) {
        // The offset is taken before the entry's picture is appended, while the data's size still
        // is the position where that picture will start. A given offset replaces it, to point an
        // entry somewhere wrong.
        put32(out, e.offset >= 0 ? uint32_t(e.offset) : uint32_t(head + data.size()));
        std::string name = e.name;
        // Shorter names are filled up with NULs. A name of 28 bytes fills the field and has no
        // terminator, so a reader must stop at the field's end.
        name.resize(28, '\0');
        out += name;
        data += e.picture;
    }
    return out + data;
}

// The pixels of a PNG file as RGB, read apart from the launcher; false unless it is a 24-bit PNG.
bool decode_apart(const std::string& path, std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height) {
    const std::string file = read_text(path);
    // 33 bytes are the 8-byte signature and the whole IHDR chunk (4 + 4 + 13 + 4). Within it byte
    // 24 is the bit depth and byte 25 the colour type, where 2 means RGB without alpha.
    if (file.size() < 33 || file[25] != 2 || file[24] != 8) return false;  // IHDR: 8-bit RGB
#ifdef _WIN32
    ImagingContext wic;
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    if (!wic.decode(file.data(), file.size(), &rgba, &w, &h, nullptr)) return false;
    width = uint32_t(w);
    height = uint32_t(h);
    rgb.clear();
    // The system's decoder gives four bytes a pixel; the alpha is dropped so that both platforms
    // return the same layout.
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
    return true;
#else
    // PNG numbers are stored highest byte first. The cast to uint8_t keeps bytes from 0x80 up from
    // being extended with their sign.
    const auto big = [&](size_t at) {
        return uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
               uint32_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3]);
    };
    std::string idat;
    // Walks the chunks behind the signature. Each has a length, a type, its data and a checksum,
    // so the next one is length + 12 bytes on.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = big(at);
        const std::string type = file.substr(at + 4, 4);
        if (type == "IHDR") {
            width = big(at + 8);
            height = big(at + 12);
        }
        // The data of several IDAT chunks forms one zlib stream, so they are joined before
        // unpacking.
        if (type == "IDAT") idat += file.substr(at + 8, length);
        at += length + 12;
    }
    // Each row is one filter byte followed by three bytes a pixel. The buffer must have this exact
    // size, as its size is what the unpacker is told to fill.
    std::vector<uint8_t> raw(size_t(height) * (width * 3 + 1));
    if (!zlib_uncompress(idat, raw.data(), raw.size())) return false;
    rgb.clear();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = raw.data() + size_t(y) * (width * 3 + 1);
        if (row[0] != 0) return false;  // the launcher writes unfiltered rows on the host
        rgb.insert(rgb.end(), row + 1, row + 1 + width * 3);
    }
    return true;
#endif
}

// Compares a written file with the grey worked out from the same differences that coded the
// picture. The sizes are checked with ASSERT first, because the loop indexes both arrays by the
// same pixel number.
void expect_still(const std::string& path, int width, int height, const std::vector<int>& differences) {
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(decode_apart(path, rgb, w, h)) << path;
    ASSERT_EQ(w, uint32_t(width));
    ASSERT_EQ(h, uint32_t(height));
    const std::vector<int> grey = expected_grey(width, height, differences);
    ASSERT_EQ(rgb.size(), grey.size() * 3);
    for (size_t i = 0; i < grey.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            // The decoder's fixed-point colour conversion may round the other way.
            ASSERT_NEAR(rgb[i * 3 + size_t(k)], grey[i], 1) << path << " pixel " << i;
        }
    }
}

// Eight differences fill two macroblocks. From 128 the predictor goes 132, 124, 125, 125 and then
// 145, 144, 152, 144, so the second macroblock is right only if the first one's last value is
// carried over.
const std::vector<int> course_blocks = {4, -8, 1, 0, 20, -1, 8, -8};
const std::vector<int> class_blocks = {-8, -8, 4, 1, 8, 20, 0, -1};
const std::string long_name = "abcdefghijklmnopqrstuvwxyz01";  // 28 bytes, no NUL

// Four shapes: two macroblocks side by side, two on top of each other, a name that fills its
// field, and a height of 256, whose low byte is 0 so that the high byte must be read. The order
// matters: class_A being second is what the \"Still 2\" report further down refers to.
std::vector<Entry> sample_entries() {
    return {{"course01", ipum(32, 16, course_blocks)},
            {"class_A", ipum(16, 32, class_blocks)},
            {long_name, ipum(16, 16, {20, 0, 0, -8})},
            {"tall", ipum(16, 256, {})}};
}

std::string course_file(const std::string& name) { return "stream/course/" + name + ".png"; }

TEST(Stills, TheArchiveBecomesPngFilesOfItsPicturesAndIsDeleted) {
    TempFolder data("stills");
    // Filled beforehand, so that the empty report below shows that the call clears it.
    std::wstring report = L"stale";
    EXPECT_FALSE(stills::has_stills(data.wide()));
    EXPECT_TRUE(stills::write_stills(data.wide(), report));  // no archive: nothing to do
    EXPECT_EQ(report, L"");
    EXPECT_FALSE(exists(data.at("stream/course")));

    std::filesystem::create_directories(data.at("stream"));
    write_text(data.at("stream/course.ipic"), archive_of(sample_entries()));
    EXPECT_TRUE(stills::has_stills(data.wide()));
    EXPECT_TRUE(stills::write_stills(data.wide(), report));
    EXPECT_EQ(wide_to_utf8(report),
              "Stills written as PNG files (stream\\course\\<name>.png): 4; stream\\course.ipic deleted.");
    EXPECT_FALSE(exists(data.at("stream/course.ipic")));
    EXPECT_FALSE(stills::has_stills(data.wide()));
    expect_still(data.at(course_file("course01")), 32, 16, course_blocks);
    expect_still(data.at(course_file("class_A")), 16, 32, class_blocks);
    expect_still(data.at(course_file(long_name)), 16, 16, {20, 0, 0, -8});
    expect_still(data.at(course_file("tall")), 16, 256, {});
    // Exactly four entries, so no temporary or additional file is left beside the stills.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.at("stream/course")),
                            std::filesystem::directory_iterator()),
              4);
}

TEST(Stills, FilesAlreadyThereAreKeptUntouchedAndCounted) {
    TempFolder data("stills_kept");
    std::filesystem::create_directories(data.at("stream/course"));
    write_text(data.at("stream/course.ipic"), archive_of(sample_entries()));
    // The content is no PNG at all, yet the file counts as being there: its presence under the
    // name decides, not what it holds.
    write_text(data.at(course_file("class_A")), "edited by the user");
    std::wstring report;
    EXPECT_TRUE(stills::write_stills(data.wide(), report));
    EXPECT_EQ(wide_to_utf8(report), "Stills written as PNG files (stream\\course\\<name>.png): 3, 1 already there "
                                    "kept; stream\\course.ipic deleted.");
    EXPECT_EQ(read_text(data.at(course_file("class_A"))), "edited by the user");
    expect_still(data.at(course_file("course01")), 32, 16, course_blocks);

    // All there: nothing decoded (the pictures here would not decode), the archive deleted.
    std::vector<Entry> broken = sample_entries();
    for (Entry& e : broken) e.picture = "ipum";
    // The first run deleted the archive, so it is written again; by now the folder holds a file
    // for each of the four names.
    write_text(data.at("stream/course.ipic"), archive_of(broken));
    EXPECT_TRUE(stills::write_stills(data.wide(), report));
    EXPECT_EQ(wide_to_utf8(report), "Stills written as PNG files (stream\\course\\<name>.png): 0, 4 already there "
                                    "kept; stream\\course.ipic deleted.");
    EXPECT_FALSE(exists(data.at("stream/course.ipic")));
}

// One archive that must be refused, with the exact report and the still, if any, that was finished
// before the fault was met.
struct Refused {
    const char* what;
    std::string archive;
    std::string report;
    const char* written;  // a still written before the refused one ("" none)
};

TEST(Stills, DamagedArchivesAndUnsafeNamesKeepTheArchive) {
    const std::string good = ipum(16, 16, {4});
    std::string count_too_big = archive_of({{"a", good}});
    // Byte 4 is the low byte of the count. The file then claims two entries, whose head would need
    // 8 + 64 = 72 bytes, while it is 8 + 32 + 21 = 61 bytes long.
    count_too_big[4] = 2;
    const std::string unreadable = "stream\\course.ipic could not be read as an archive of stills: it is left as it is.";
    // Faults of the magic, the count or the table's length refuse the archive as a whole. Faults
    // of one entry name that still, counted from 1, and come up when its turn is reached, so a
    // good still before it has been written and stays. The offset 8 + 64 + good.size() equals the
    // length of its archive, the first position with no byte to read. The 4096 x 4096 header
    // promises 65536 macroblocks and has data for one.
    const Refused cases[] = {
        {"empty", "", unreadable, ""},
        {"no magic", "ipub" + archive_of({{"a", good}}).substr(4), unreadable, ""},
        {"count 0", archive_of({}), unreadable, ""},
        {"count negative", archive_of({{"a", good}}, -1), unreadable, ""},
        {"entries past the end", count_too_big, unreadable, ""},
        {"offset outside", archive_of({{"a", good}, {"b", good, 100000}}),
         "Still 2 of stream\\course.ipic: its entry is damaged. The archive is kept.", "a"},
        {"a name leaving the folder", archive_of({{"a", good}, {"../up", good}}),
         "Still 2 of stream\\course.ipic: its name is no file's. The archive is kept.", "a"},
        {"a device name", archive_of({{"con", good}}),
         "Still 1 of stream\\course.ipic: its name is no file's. The archive is kept.", ""},
        {"an empty name", archive_of({{"", good}}),
         "Still 1 of stream\\course.ipic: its name is no file's. The archive is kept.", ""},
        {"width 100", archive_of({{"a", good}, {"b", ipum(100, 16, {})}}),
         "Still 2 of stream\\course.ipic: not a picture. The archive is kept.", "a"},
        {"three of four macroblocks", archive_of({{"a", ipum(32, 32, {}, 3)}}),
         "Still 1 of stream\\course.ipic: it does not decode. The archive is kept.", ""},
        // Data enough for every macroblock, so that the decoder itself finds the fault.
        {"three of four macroblocks, bytes after them", archive_of({{"a", ipum(32, 32, {}, 3) + std::string(32, '\0')}}),
         "Still 1 of stream\\course.ipic: it does not decode. The archive is kept.", ""},
        {"a damaged macroblock", archive_of({{"a", ipum(16, 16, {}).substr(0, 17) + std::string(32, '\0')}}),
         "Still 1 of stream\\course.ipic: it does not decode. The archive is kept.", ""},
        {"an offset at the archive's end", archive_of({{"a", good}, {"b", "", int32_t(8 + 64 + good.size())}}),
         "Still 2 of stream\\course.ipic: its entry is damaged. The archive is kept.", "a"},
        {"a header far larger than its data", archive_of({{"a", ipum(4096, 4096, {}, 1)}}),
         "Still 1 of stream\\course.ipic: it does not decode. The archive is kept.", ""},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that a still written by one is not counted in the next.
        TempFolder data("stills_refused");
        std::filesystem::create_directories(data.at("stream"));
        write_text(data.at("stream/course.ipic"), c.archive);
        LogCapture log;
        std::wstring report;
        EXPECT_FALSE(stills::write_stills(data.wide(), report));
        EXPECT_EQ(wide_to_utf8(report), c.report);
        // The archive must be unchanged to the byte, not just present.
        EXPECT_EQ(read_text(data.at("stream/course.ipic")), c.archive);
        EXPECT_TRUE(log.contains("stills: " + c.report)) << log.text();
        // This is where \"../up\" would end when taken from stream/course.
        EXPECT_FALSE(exists(data.at("stream/up.png")));
        size_t files = 0;
        // A refusal before the first still may leave no folder, and a directory iterator throws on
        // a missing one.
        if (exists(data.at("stream/course"))) {
            files = size_t(std::distance(std::filesystem::directory_iterator(data.at("stream/course")),
                                         std::filesystem::directory_iterator()));
        }
        EXPECT_EQ(files, *c.written ? 1u : 0u);
        if (*c.written) expect_still(data.at(course_file(c.written)), 16, 16, {4});
    }
}

// First the rule for names, then the faults of the disk, in steps that share one data folder: each
// refusal has to leave the archive in place, since the next step uses it again.
TEST(Stills, FileNamesAndFolderFaults) {
    // Device names are refused in any case and also with an extension (nul.txt), but need their
    // digit where they have one: COM alone passes, as does console. Bytes from 0x80 up pass even
    // when they are not valid UTF-8.
    const struct {
        std::string name;
        bool ok;
    } names[] = {
        {"", false},          {".", false},           {"..", false},      {"a/b", false},   {"a\\b", false},
        {"a:b", false},       {"a<b", false},         {"a>b", false},     {"a\"b", false},  {"a|b", false},
        {"a?b", false},       {"a*b", false},         {"a\x1f", false},   {"CON", false},   {"nul.txt", false},
        {"Com1", false},      {"lpt9", false},        {"COM", true},      {"console", true}, {"a.", true},
        {"a ", true},         {"caf\xc3\xa9", true},  {"\x80\xff", true}, {long_name, true},
        {std::string("ab\0/", 4), true},  // only the bytes up to the NUL count
    };
    for (const auto& n : names) EXPECT_EQ(stills::is_file_name(n.name), n.ok) << n.name;

    TempFolder data("stills_faults");
    std::filesystem::create_directories(data.at("stream"));
    write_text(data.at("stream/course.ipic"), archive_of(sample_entries()));
    write_text(data.at("stream/course"), "a file in the folder's place");
    std::wstring report;
    EXPECT_FALSE(stills::write_stills(data.wide(), report));
    const std::string text = wide_to_utf8(report);
    // The start and the later part of the sentence are checked apart, because the folder's path
    // and the system's reason differ from one machine to another.
    EXPECT_EQ(text.rfind("The folder ", 0), 0u) << text;
    EXPECT_NE(text.find("course could not be created: "), std::string::npos) << text;
    EXPECT_TRUE(exists(data.at("stream/course.ipic")));

    // The file in the way has to go first, or the folders of the next step could not be created.
    std::filesystem::remove(data.at("stream/course"));
    std::filesystem::create_directories(data.at(course_file("class_A")));  // a folder in the file's place
    EXPECT_FALSE(stills::write_stills(data.wide(), report));
    EXPECT_EQ(wide_to_utf8(report),
              "Still 2 of stream\\course.ipic: the file could not be written. The archive is kept.");
    EXPECT_TRUE(exists(data.at("stream/course.ipic")));
    // course01 comes before class_A, so it was written before the failure and is kept.
    EXPECT_TRUE(exists(data.at(course_file("course01"))));

    std::string bytes = "stale";
    EXPECT_FALSE(stills::read_file(data.wide_at("missing"), bytes));
    write_text(data.at("empty"), "");
    // An empty file is reported like a missing one, so a caller gets at least one byte whenever
    // the result is true.
    EXPECT_FALSE(stills::read_file(data.wide_at("empty"), bytes));
    EXPECT_TRUE(stills::read_file(data.wide_at("stream/course.ipic"), bytes));
    EXPECT_EQ(bytes, archive_of(sample_entries()));
#ifndef _WIN32
    // One byte over 256 MiB (a sparse file) is not read.
    std::filesystem::resize_file(data.at("stream/course.ipic"), 268435457);
    EXPECT_FALSE(stills::read_file(data.wide_at("stream/course.ipic"), bytes));
    EXPECT_FALSE(stills::write_stills(data.wide(), report));
    // The folder in class_A.png's place is still there, but the report is the one for an
    // unreadable archive: the size stops the work before any entry is looked at.
    EXPECT_EQ(wide_to_utf8(report), "stream\\course.ipic could not be read as an archive of stills: it is left as it is.");
    std::filesystem::resize_file(data.at("stream/course.ipic"), 268435456);
    // Exactly 256 MiB is still read, so the limit itself is included.
    EXPECT_TRUE(stills::read_file(data.wide_at("stream/course.ipic"), bytes));
#endif
}

}  // namespace
}  // namespace stills_tests
