// The renderer's diagnostics without a GPU: a frame capture written and read back by the
// reading tool's library (and damaged copies refused), the capture's settings and request rules,
// the GPU time sections over a stand-in query set, the flicker analysis over pictures and draw
// lists made here, and the sampling profiler's return-address test and report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture_read/capture_reader.h"
#include "engine/diag/rvg_capture.h"
#include "engine/diag/rvg_flicker.h"
#include "engine/diag/rvg_gpu_sections.h"
#include "engine/diag/sample_prof.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Reads the bytes unaltered (binary mode), so that spill can put a file back exactly as it was. A
// path that can't be opened gives an empty string, not an error, so a missing file shows up as a
// failed text comparison in the test that reads it.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A text file's lines as "\n"-ended lines, whichever line ends the platform wrote.
std::string text_of(const fs::path& path) {
    std::string text = slurp(path);
    // Drops each carriage return wherever it stands, not just one before a line feed, so offsets
    // worked out from the result need not match the file on disk.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Replaces the whole file. Binary mode keeps "\n" a single byte, and the stream closes on return,
// so a reader opened afterwards sees all of the text.
void spill(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Builds a call whose target size is fixed at 640x448, the size the summary's target row is
// compared with. The remaining fields keep CaptureCall's own defaults, and note may be null.
CaptureCall call_of(uint8_t kind, uint32_t count, uint32_t target, const char* note) {
    CaptureCall c;
    c.kind = kind;
    c.count = count;
    c.target = target;
    c.target_w = 640;
    c.target_h = 448;
    c.note = note;
    return c;
}

// The capture state belongs to the process, not to a test, so the fixture resets it on both sides
// of each test and points the output at a temporary folder. A setting left behind by one test
// would otherwise start a capture in the next.
class Capture : public testing::Test {
protected:
    void SetUp() override {
        folder_ = make_temp_folder("capture");
        set_env("KZ8PC_CAPTURE_DIR", folder_.c_str());
        set_env("KZ8PC_RVG_CAPTURE", nullptr);
        set_env("KZ8PC_RVG_CAPTURE_STATS", nullptr);
        // The reset comes after the variables are changed, so whatever is read from the
        // environment from here on is this test's own.
        rvg_capture_reset();
    }
    void TearDown() override {
        set_env("KZ8PC_CAPTURE_DIR", nullptr);
        set_env("KZ8PC_RVG_CAPTURE", nullptr);
        rvg_capture_reset();
    }

    // Frame 7 captured: three GS batches of 6, 3 and 4 vertices, a model draw of three parts, a
    // clear and the present, each "run" by the D3D thread, and the commands that made them.
    fs::path capture_frame_7() {
        // A request only takes effect at the next frame begin, so it has to come before frame 7 is
        // opened.
        rvg_capture_request();
        rvg_capture_frame_begin(7);
        EXPECT_TRUE(rvg_capture_active());
        // Slots are handed out in the order of recording: the clear gets 0, the three batches 1 to
        // 3, the model draw 4 and the present 5. The tests index the calls they read back by these
        // numbers.
        rvg_capture_draw(call_of(kCaptureKindClear, 0, 0x80, "clear"));
        for (uint32_t n : {6u, 3u, 4u}) rvg_capture_draw(call_of(kCaptureKindGsBatch, n, 0x80, "gs batch"));
        uint32_t model = rvg_capture_draw(call_of(kCaptureKindVu1, 36, 0x80, "model part"));
        // Raises the model draw from one part to three. The draws then have 3 x 1 + 3 = 6 parts,
        // and all six calls together have 8.
        rvg_capture_draw_parts(model, 3, 2);
        rvg_capture_draw(call_of(kCaptureKindPresent, 3, 0x80, "the picture onto the screen"));
        // Marking each slot as begun and ended gives the call its place in the D3D thread's order.
        // Calls that are not marked come back with an order of all ones, as the table test below
        // shows.
        for (uint32_t slot = 0; slot < 6; ++slot) {
            rvg_capture_call_begin(slot);
            rvg_capture_call_end(slot);
        }
        // Numeric command kinds: the first, 2, reads back as "target" and the last, 7, as "model".
        // 1 and 3 occur twice each, as "ad" and "prim" do in the report, and 0 once, as "regs"
        // does.
        const uint8_t kinds[] = {2, 0, 3, 1, 1, 3, 7};
        for (uint32_t i = 0; i < sizeof kinds; ++i) rvg_capture_command(i, kinds[i], 1000, -1);
        // The null and zero arguments stand for a frame without a device or GPU data. The last
        // three values are CPU milliseconds for the executor, the submit thread and the D3D
        // thread, in the order the summary prints them.
        rvg_capture_frame_end(nullptr, nullptr, 0, nullptr, nullptr, 0, 2.0, 0.5, 0.25);
        EXPECT_FALSE(rvg_capture_active());
        // Without a GPU the results are "in" at the next frame open and written at the one after.
        rvg_capture_frame_begin(8);
        // The files exist only after this second open, so callers may read the folder as soon as
        // the helper returns.
        rvg_capture_frame_begin(9);
        return fs::path(folder_) / "frame_7";
    }

    std::string folder_;
};

TEST_F(Capture, AFrameIsWrittenAndReadBackAsItWasRecorded) {
    LogCapture log;
    fs::path dir = capture_frame_7();
    for (const char* name : {"draws.csv", "commands.csv", "runs.csv", "summary.txt"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
        // No name with ".part" added may remain beside a finished file, or a half-written capture
        // could be taken for a whole one.
        EXPECT_FALSE(fs::exists(dir / (std::string(name) + ".part"))) << name;
    }
    EXPECT_TRUE(log.contains("rvg capture: frame 7 begins (" + dir.string() + ")"));
    // The 8 parts count each call: 1 for the clear, 3 for the batches, 3 for the model draw and 1
    // for the present. The reader's own total further down is 6, because it leaves out the clear
    // and the present.
    EXPECT_TRUE(log.contains("rvg capture: frame 7 written to " + dir.string() +
                             " - 6 Direct3D calls (8 parts), 7 commands, 0 runs; GPU 0.00 ms (the draws' issue times), "
                             "0.0 M pixel shader invocations, no GPU results"));

    capture_read::Capture got;
    // An assertion that stops the test, since the checks below index into what was read.
    ASSERT_TRUE(capture_read::read(dir.string(), &got)) << log.text();
    EXPECT_EQ(got.frame, 7u);
    // The size is asserted before the loop, which walks the expected list and would run past a
    // shorter one.
    ASSERT_EQ(got.calls.size(), 6u);
    // The D3D thread's order is the order they were recorded in.
    const std::vector<std::pair<std::string, uint32_t>> want = {
        {"clear", 0}, {"gs batch", 6}, {"gs batch", 3}, {"gs batch", 4}, {"vu1 merged", 36}, {"present", 3}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got.calls[i].order, i);
        EXPECT_EQ(got.calls[i].kind, want[i].first) << i;
        EXPECT_EQ(got.calls[i].count, want[i].second) << i;
        EXPECT_EQ(got.calls[i].target, 0x80u);
        // -1 means that no GPU time was measured, which keeps it apart from a call that took 0
        // microseconds.
        EXPECT_EQ(got.calls[i].gpu_us, -1.0);
    }
    EXPECT_EQ(got.calls[4].parts, 3u);
    EXPECT_EQ(got.calls[4].part, -1);  // none: 0xFFFF
    // The three batches and the merged model draw count as draws; the clear and the present do
    // not.
    EXPECT_EQ(got.draws, 4u);
    EXPECT_EQ(got.parts, 6u);
    ASSERT_EQ(got.commands.size(), 7u);
    EXPECT_EQ(got.commands[0].kind, "target");
    EXPECT_EQ(got.commands[6].kind, "model");
    EXPECT_EQ(got.gpu_line, "GPU: no results (the queries did not come back)");

    std::string report = capture_read::describe(got);
    // The text report has to agree with the counts checked above. Its 49 vertices are 6 + 3 + 4 +
    // 36, so the present's 3 are left out.
    EXPECT_NE(report.find("frame 7: 6 Direct3D calls, 4 draws of 6 parts, 7 commands, 0 runs"), std::string::npos);
    EXPECT_NE(report.find("calls by kind: clear 1, gs batch 3, present 1, vu1 merged 1, vertices drawn 49"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("commands by kind: ad 2, model 1, prim 2, regs 1, target 1,"),
              std::string::npos)
        << report;

    std::string summary = text_of(dir / "summary.txt");
    // The "2 other" are the clear and the present, so 4 + 0 + 2 accounts for all 6 calls.
    EXPECT_NE(summary.find("6 Direct3D calls recorded: 4 draws of 6 parts, 0 mirror passes, 2 other"), std::string::npos);
    EXPECT_NE(summary.find("CPU stages (ms): executor 2.00 (the frame's execution, wall time), submit thread 0.50 "
                           "(busy), D3D thread 0.25 (busy)"),
              std::string::npos);
    // The merged model draw counts in "parts a draw: 2-3".
    EXPECT_NE(summary.find("parts a draw: 1: 0, 2-3: 1, 4-7: 0"), std::string::npos);
    EXPECT_NE(summary.find("0x80         640x448         4       6          0      0.000       1       0       1\n"),
              std::string::npos)
        << summary;
}

// Damages one file of a good capture at a time and expects the reader to refuse the capture and
// name both the file and the reason. The reasons differ per case, so a refusal on other grounds
// fails the test.
TEST_F(Capture, DamagedFilesAreRefusedWithALogLine) {
    fs::path dir = capture_frame_7();
    const std::string draws = text_of(dir / "draws.csv");
    const std::string commands = text_of(dir / "commands.csv");
    // Cuts off the last row. The search starts at size - 2 to step over the final newline, and the
    // + 1 keeps the newline that ends the row before. With "a\nb\n" it starts at index 2, finds
    // index 1 and leaves "a\n".
    const std::string commands_but_last = commands.substr(0, commands.rfind('\n', commands.size() - 2) + 1);
    // One kind of damage: the file to replace, its whole new text, and the fragment of the log
    // line that must give the reason.
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        const char* why;
    };
    // The offset at which the last row starts, found in the same way as above, so that cutting
    // there removes exactly one complete row.
    const size_t last_row = draws.rfind('\n', draws.size() - 2) + 1;
    // The first character after the last row's first comma. One of the cases puts an "x" there,
    // which keeps the number of rows and fields right and spoils only the number.
    const size_t second_field = draws.find(',', last_row) + 1;
    // Each text breaks a single rule. The extra command row has four good fields, so only the row
    // count is wrong; the three-field row takes the place of the last one, so the row count stays
    // right and only the field count is wrong.
    const std::vector<Case> cases = {
        {"cut short in its last row", "draws.csv", draws.substr(0, draws.size() - 7), "it is cut short"},
        {"a row missing", "draws.csv", draws.substr(0, last_row), "its number of rows is not the summary's"},
        {"a row too many", "commands.csv", commands + "7,ad,-1,5\n", "its number of rows is not the summary's"},
        {"a field missing", "commands.csv", commands_but_last + "6,model,-1\n", "has 3 fields, not 4"},
        {"another header", "runs.csv", "seq,key\n", "its header is not a capture's"},
        {"a field that is no number", "draws.csv", draws.substr(0, second_field) + "x" + draws.substr(second_field + 1),
         "a field that is not a number"},
        {"empty", "summary.txt", "", "it is cut short"},
    };
    for (const Case& c : cases) {
        // Kept as raw bytes, carriage returns included, because the same file has to be whole
        // again for the next case.
        const std::string kept = slurp(dir / c.file);
        spill(dir / c.file, c.text);
        // A fresh log for each case, so that an earlier refusal can't satisfy the checks of a
        // later one.
        LogCapture log;
        capture_read::Capture got;
        EXPECT_FALSE(capture_read::read(dir.string(), &got)) << c.name;
        EXPECT_TRUE(log.contains("capture read: " + (dir / c.file).string() + " refused: ")) << c.name << log.text();
        EXPECT_TRUE(log.contains(c.why)) << c.name << log.text();
        spill(dir / c.file, kept);
    }
    // The restored capture must read again. This shows that each refusal came from its own damage
    // and not from something an earlier case left behind.
    capture_read::Capture whole;
    EXPECT_TRUE(capture_read::read(dir.string(), &whole));
}

// Runs the setting through good and bad values, then makes a capture by request after each one, so
// that a refused setting can't block the other way of starting a capture.
TEST_F(Capture, TheFrameSettingChoosesAFrameOnlyWhenItIsAPositiveNumber) {
    struct Case {
        const char* value;
        bool frame_5_captured;
    };
    // "5x" must be refused as a whole instead of being read as 5, and zero and negative numbers
    // choose no frame.
    for (const Case& c : {Case{"5", true}, Case{"0", false}, Case{"-5", false}, Case{"5x", false}, Case{"x", false}}) {
        // Resetting first makes the module forget the previous case. The new value is picked up
        // although it is set after the reset, so the setting is read later than the reset.
        rvg_capture_reset();
        set_env("KZ8PC_RVG_CAPTURE", c.value);
        LogCapture log;
        // Frame 4 comes first to show that the setting picks exactly frame 5 and not the first
        // frame that is opened.
        for (uint64_t frame = 4; frame <= 5; ++frame) {
            rvg_capture_frame_begin(frame);
            EXPECT_EQ(rvg_capture_active(), c.frame_5_captured && frame == 5) << c.value << " frame " << frame;
        }
        // Runs whether or not a frame is being captured, so ending an uncaptured frame has to be
        // harmless.
        rvg_capture_frame_end(nullptr, nullptr, 0, nullptr, nullptr, 0, 1, 0, 0);
        EXPECT_EQ(log.contains("rvg: KZ8PC_RVG_CAPTURE=5: frame 5 will be captured (capture\\frame_5\\)"),
                  c.frame_5_captured)
            << c.value;
        // The hotkey works whatever the setting.
        rvg_capture_frame_begin(6);
        rvg_capture_frame_begin(7);
        rvg_capture_request();
        rvg_capture_frame_begin(8);
        EXPECT_TRUE(rvg_capture_active()) << c.value;
        // Ends the capture of frame 8 but leaves it unwritten; the reset at the top of the loop
        // discards it.
        rvg_capture_frame_end(nullptr, nullptr, 0, nullptr, nullptr, 0, 1, 0, 0);
    }
}

// Follows one capture through its stages of recording, waiting for results and being written, and
// shows that a second one can start only after the last of them.
TEST_F(Capture, ARequestWhileTheCaptureBeforeIsReadIsDroppedAndTheNextWorks) {
    LogCapture log;
    rvg_capture_request();
    rvg_capture_frame_begin(10);
    // The first call of a capture gets slot 0 again, and a null note is accepted.
    EXPECT_EQ(rvg_capture_draw(call_of(kCaptureKindPass, 3, 0x80, nullptr)), 0u);
    rvg_capture_frame_end(nullptr, nullptr, 0, nullptr, nullptr, 0, 1, 0, 0);
    // Once the frame has ended, a draw gets kCaptureNone instead of a slot, so callers need not
    // check first whether a capture is running.
    EXPECT_EQ(rvg_capture_draw(call_of(kCaptureKindPass, 3, 0x80, nullptr)), kCaptureNone);
    // The folder for the frame's bitmaps is handed out by the first call after the capture; taking
    // it clears it, so the next call gives null and the bitmaps are asked for only once.
    EXPECT_STREQ(rvg_capture_take_bitmap_dir(), (fs::path(folder_) / "frame_10").string().c_str());
    EXPECT_EQ(rvg_capture_take_bitmap_dir(), nullptr);  // once
    rvg_capture_request();
    rvg_capture_frame_begin(11);  // results asked: still collecting
    EXPECT_FALSE(rvg_capture_active());
    EXPECT_TRUE(log.contains("rvg capture: frame 11 not captured - the capture before it is still being read"));
    rvg_capture_frame_begin(12);  // written
    // The capture before was written at the open of frame 12, so this request is honoured at the
    // next open.
    rvg_capture_request();
    rvg_capture_frame_begin(13);
    EXPECT_TRUE(rvg_capture_active());
    rvg_capture_frame_end(nullptr, nullptr, 0, nullptr, nullptr, 0, 1, 0, 0);
}

// Fills the table to its last slot and one call beyond. The extra call must be turned away without
// spoiling the capture, which still has to read back whole.
TEST_F(Capture, CallsBeyondTheTableGetNoSlotAndTheFileSaysHowManyWereKept) {
    rvg_capture_request();
    rvg_capture_frame_begin(3);
    // Slots count up from 0 without gaps. The assertion ends the test at the first wrong one
    // instead of failing again for each slot that follows.
    for (uint32_t i = 0; i < kCaptureSlots; ++i) ASSERT_EQ(rvg_capture_draw(call_of(kCaptureKindClear, 0, 1, nullptr)), i);
    EXPECT_EQ(rvg_capture_draw(call_of(kCaptureKindClear, 0, 1, nullptr)), kCaptureNone);
    rvg_capture_draw_parts(kCaptureSlots, 9, 1);  // ignored
    // The left and right edges lie outside what 16 signed bits hold. They must be clamped, -40000
    // to -32768 and 40000 to 32767, because wrapping round would turn them into positions inside
    // the range.
    rvg_capture_draw_area(0, -40000, 5, 40000, 6);
    rvg_capture_frame_end(nullptr, nullptr, 0, nullptr, nullptr, 0, 1, 0, 0);
    rvg_capture_frame_begin(4);
    rvg_capture_frame_begin(5);
    capture_read::Capture got;
    ASSERT_TRUE(capture_read::read((fs::path(folder_) / "frame_3").string(), &got));
    ASSERT_EQ(got.calls.size(), size_t(kCaptureSlots));
    // Never run: order all ones, in slot order.
    EXPECT_EQ(got.calls[0].order, 0xFFFFFFFFu);
    EXPECT_EQ(got.calls[0].x0, -32768);
    EXPECT_EQ(got.calls[0].x1, 32767);
    // The id is the slot number, so the last row kept belongs to the last slot and not to the call
    // that was refused.
    EXPECT_EQ(got.calls[kCaptureSlots - 1].id, kCaptureSlots - 1);
}

// Checks two tables of the summary that are counted from the calls: the reasons model draws began,
// and what each replayed run drew.
TEST_F(Capture, TheSummaryCountsWhyEachModelDrawBeganAndWhatEachReplayedRunDrew) {
    // Five model draws: two began for a state change, one for its index buffer, and two carry a
    // reason no version of the executor writes (13 is the first past the last); a GS batch is no
    // model draw. The first two model draws and a mirror pass replayed the frame's one run.
    rvg_capture_request();
    rvg_capture_frame_begin(3);
    // The run as recorded. Its 4, 3 and 9 open the row expected below, 12500 is printed as 12.5,
    // and its last four values close the row.
    rvg_capture_run(CaptureRun{4, 0x77, 5, 3, 2, 9, 12500, 2, 1, 0, 1});
    int n = 0;
    // Reason 2 is printed as "state" and 5 as "index". The unknown values 13 and 200 are counted
    // as "first", so an unexpected reason neither reads past the table of names nor drops out of
    // the total.
    for (uint8_t why : {2, 5, 2, 13, 200}) {
        CaptureCall c = call_of(kCaptureKindVu1, 12, 0x80, "model part");
        c.merge_why = why;
        // The first two draws point at run 0, the index of the only run recorded, and the other
        // three at none (-1).
        c.run = n++ < 2 ? 0 : -1;
        rvg_capture_draw(c);
    }
    CaptureCall gs = call_of(kCaptureKindGsBatch, 6, 0x80, "gs batch");
    CaptureCall mirror = call_of(kCaptureKindMirrorPass, 12, 0x80, "mirror");
    // The batch gets a reason on purpose: it must not appear in the table, whose percentages are
    // of the 5 model draws alone, 2 of 5 being 40.0 %.
    gs.merge_why = 3;
    // The mirror pass is counted for the run in a column of its own, so the row shows 2 model
    // draws and 1 mirror pass.
    mirror.run = 0;
    rvg_capture_draw(gs);
    rvg_capture_draw(mirror);
    rvg_capture_frame_end(nullptr, nullptr, 0, nullptr, nullptr, 0, 1, 0, 0);
    rvg_capture_frame_begin(4);
    rvg_capture_frame_begin(5);
    const std::string summary = text_of(fs::path(folder_) / "frame_3" / "summary.txt");
    const std::string want = "== Why a VU1 draw began instead of joining the draw before it ==\n"
                             "first                              2  (40.0 %)\n"
                             "state                              2  (40.0 %)\n"
                             "index                              1  (20.0 %)\n"
                             "parts a draw: 1: 5,";
    EXPECT_NE(summary.find(want), std::string::npos) << summary;
    // Without GPU results the run's GPU time and pixels are nothing.
    EXPECT_NE(summary.find("\n   4     3      9      2      1          0      0.000      12.5        2        1     0"
                           "     1\n"),
              std::string::npos);
}

// --- GPU time sections ------------------------------------------------------------------------

// Stand-in queries: mark m of a frame reads (m + 1) ms after the frame's first mark, so each
// section switched to once lasts 1 ms; a set's results come in `late` frame opens after its
// frame (at most 4, the sets' turn).
struct FakeQueries {
    // The table's functions capture nothing, so what they record has to live in statics. These
    // outlast a test; opening a set puts its count of marks back to 0.
    static inline int marks[kGpuSectionSets] = {};
    static inline uint64_t ticks[kGpuSectionSets][kGpuSectionMarks] = {};
    static inline int made = 0;
    static RvgGpuSectionQueries table() {
        return {[](int) { return true; },
                [](int set) { marks[set] = 0; },
                [](int) {},
                [](int, int) { return ++made, true; },
                [](int set, int mark) {
                    // Ticks are 1000 apart at the frequency of 1000000 a second given below, which
                    // makes 1 ms between neighbouring marks.
                    ticks[set][mark] = uint64_t(mark) * 1000;
                    // Holds the highest mark written plus one, which is the number of marks as
                    // long as they are written in rising order.
                    marks[set] = mark + 1;
                },
                [](int, uint64_t* frequency, bool* disjoint) {
                    *frequency = 1000000;
                    *disjoint = false;
                    // 1 says that the result is ready. The frequency is steady and the stretch not
                    // disjoint, so the frame's times may be used.
                    return 1;
                },
                [](int set, int mark, uint64_t* out) {
                    *out = ticks[set][mark];
                    // Only marks written since the set was opened are ready; asking for a later
                    // one gives 0, as a query without a result would.
                    return mark < marks[set] ? 1 : 0;
                }};
    }
};

class GpuSections : public testing::Test {
protected:
    void SetUp() override {
        set_env("KZ8PC_GPU_SECTIONS", "1");
        rvg_gpu_sections_reset();
        table_ = FakeQueries::table();
        rvg_gpu_sections_install(&table_);
    }
    void TearDown() override {
        // Uninstalled first, so that the module is not left with the address of table_, which is
        // destroyed along with the fixture.
        rvg_gpu_sections_install(nullptr);
        set_env("KZ8PC_GPU_SECTIONS", nullptr);
        rvg_gpu_sections_reset();
    }
    // One whole frame. It opens in section 0, so an empty list still times that section from the
    // opening mark to the closing one.
    static void frame(const std::vector<int>& switches) {
        rvg_gpu_sections_frame_open();
        for (int s : switches) rvg_gpu_section(s);
        rvg_gpu_sections_frame_close();
    }
    RvgGpuSectionQueries table_;
};

TEST_F(GpuSections, EverySectionIsReportedOncePerFrameFourFramesLate) {
    LogCapture log;
    std::vector<int> all;
    // Starts at 1 because the frame opens in section 0 by itself; switching to it would mark
    // nothing.
    for (int s = 1; s < kGpuSections; ++s) all.push_back(s);
    for (int f = 0; f < 4; ++f) frame(all);
    EXPECT_FALSE(log.contains("rvg gpu sections"));  // the first set is read at the fifth frame's open
    // The fifth open comes back to the first frame's set and reads it. Its 12 switches, the
    // opening mark and the end make 14 marks, so 13 sections last 1 ms each and the total is
    // 13.00.
    frame(all);
    EXPECT_TRUE(log.contains("rvg: GPU time by section, logged every 1 frames (KZ8PC_GPU_SECTIONS)"));
    EXPECT_TRUE(log.contains("rvg gpu sections (ms a frame, mean of 1): other 1.00, scene 1.00, effects 1.00, copy "
                             "1.00, replay blur 1.00, weather 1.00, smoke 1.00, flare 1.00, post 1.00, cars 1.00, "
                             "target copies 1.00, flare queries 1.00, fxaa 1.00, total 13.00"))
        << log.text();
}

// A switch returns the section that was current, so a caller can restore it afterwards. A switch
// to the section already current has to leave no mark, or the times checked below would shift.
TEST_F(GpuSections, SwitchesToTheCurrentSectionMarkNothingAndReturnTheOneBefore) {
    LogCapture log;
    rvg_gpu_sections_frame_open();
    EXPECT_TRUE(rvg_gpu_sections_this_frame());
    EXPECT_EQ(rvg_gpu_section(1), 0);
    EXPECT_EQ(rvg_gpu_section(1), 1);
    EXPECT_EQ(rvg_gpu_section(7), 1);
    EXPECT_EQ(rvg_gpu_section_current(), 7);
    EXPECT_EQ(rvg_gpu_section(1), 7);
    rvg_gpu_sections_frame_close();
    EXPECT_EQ(rvg_gpu_section(3), -1);  // between frames
    // Four empty frames bring the turn back to the first set. Sections without any time are left
    // out of its line.
    for (int f = 0; f < 4; ++f) frame({});
    // Marks: other, scene, flare, scene, end: 1 ms each of other and flare, 2 of scene.
    EXPECT_TRUE(log.contains("rvg gpu sections (ms a frame, mean of 1): other 1.00, scene 2.00, flare 1.00, total 4.00"))
        << log.text();
}

// More switches than a set has room for: the surplus ones are dropped, but the end mark must still
// fit, or the frame's last section would have no end.
TEST_F(GpuSections, AFrameOfManySwitchesKeeps4095MarksAndTheEndAndSaysSoOnce) {
    LogCapture log;
    for (int f = 0; f < 2; ++f) {
        rvg_gpu_sections_frame_open();
        // Alternates between sections 1 and 2, so each of the 5000 calls is a real switch that
        // asks for a mark.
        for (int i = 0; i < 5000; ++i) rvg_gpu_section(1 + i % 2);
        rvg_gpu_sections_frame_close();
        // After the reset, frame f uses set f. The count equals the table's size only if the very
        // last mark was written, which is the one kept for the end of the frame.
        EXPECT_EQ(FakeQueries::marks[f], kGpuSectionMarks);
    }
    size_t lines = 0;
    // Counts the lines over both frames: the second overflow must not repeat the message.
    for (const std::string& line : log.lines()) {
        lines += line.find("rvg: GPU sections: more than 4095 marks in a frame - the draws after the last one count "
                           "to its section") != std::string::npos;
    }
    EXPECT_EQ(lines, 1u);
}

// Both conditions are tried alone: first queries without the setting, then the setting without
// queries. In either case the frame is not timed, and a switch gives -1.
TEST_F(GpuSections, NoneRunWithoutTheSwitchOrQueries) {
    set_env("KZ8PC_GPU_SECTIONS", nullptr);
    rvg_gpu_sections_reset();
    rvg_gpu_sections_frame_open();
    EXPECT_FALSE(rvg_gpu_sections_this_frame());
    EXPECT_EQ(rvg_gpu_section(2), -1);
    rvg_gpu_sections_frame_close();
    set_env("KZ8PC_GPU_SECTIONS", "1");
    rvg_gpu_sections_reset();
    rvg_gpu_sections_install(nullptr);
    rvg_gpu_sections_frame_open();
    EXPECT_FALSE(rvg_gpu_sections_this_frame());
}

// --- the flicker analysis ------------------------------------------------------------------

using Picture = std::vector<uint32_t>;

// A plain grey picture with one filled rectangle. The rectangle must lie inside the picture, as
// nothing is clipped here; a width or height of 0 leaves the grey untouched.
Picture grey_with_rect(int x0, int y0, int width, int height, uint32_t box) {
    Picture p(size_t(kFlickerWidth) * kFlickerHeight, 0xFF404040u);
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x) p[size_t(y) * kFlickerWidth + size_t(x)] = box;
    return p;
}

Picture grey_with_box(int x0, int y0, int size, uint32_t box) { return grey_with_rect(x0, y0, size, size, box); }

// A draw into buffer 0x80, the buffer that present shows. Its GPU counts keep their defaults,
// which the draw line prints as "GPU not read".
FlickerDraw draw_of(uint32_t state, uint32_t vertices) {
    FlickerDraw d;
    d.kind = 0;
    d.prim = 0x006;
    d.vertices = vertices;
    d.frame = 0x80;
    d.state = state;
    d.x0 = 10, d.y0 = 10, d.x1 = 60, d.y1 = 60;
    return d;
}

// Stands in for the renderer: the fixture keeps the pictures itself, in the slots the module
// chooses, and hands them back when a report asks for them. Draws, frames and pictures all enter
// through present.
class Flicker : public testing::Test {
protected:
    void SetUp() override {
        folder_ = make_temp_folder("flicker");
        // The smallest setting that counts as a number of pictures; it is raised to the minimum of
        // 30, as the first test shows.
        set_env("KZ8PC_FLICKER", "2");
        set_env("KZ8PC_FLICKER_DIR", folder_.c_str());
        set_env("KZ8PC_FLICKER_RECT", nullptr);
        rvg_flicker_reset();
    }
    void TearDown() override {
        set_env("KZ8PC_FLICKER", nullptr);
        set_env("KZ8PC_FLICKER_DIR", nullptr);
        set_env("KZ8PC_FLICKER_RECT", nullptr);
        rvg_flicker_reset();
    }
    // Frame f (1, 2, ...): its draws, then its picture presented.
    void present(uint64_t f, const std::vector<FlickerDraw>& draws, Picture picture) {
        // Draws go to the frame being recorded, so they must be added before the frame is ended
        // under its number.
        for (const FlickerDraw& d : draws) rvg_flicker_add_draw(d);
        rvg_flicker_frame_end(f);
        pictures_.resize(size_t(rvg_flicker_pictures()));
        // The slot is asked for before the picture is announced as kept below, since announcing it
        // moves on to the next slot.
        pictures_[size_t(rvg_flicker_next_slot())] = std::move(picture);
        FlickerPictureInfo info;
        info.frame = f;
        info.buffer = 0x80;
        info.width = 640;
        info.height = 448;
        std::copy(std::begin(rect_), std::end(rect_), info.rect);
        rvg_flicker_picture_kept(info);
    }
    // The reader is given a slot and copies that whole picture out, so the buffer it fills must
    // hold a full picture. The vector comes in through the context pointer because the function
    // captures nothing.
    void report() {
        rvg_flicker_report(
            [](int slot, uint32_t* out, void* context) {
                const Picture& p = (*static_cast<std::vector<Picture>*>(context))[size_t(slot)];
                std::copy(p.begin(), p.end(), out);
                return true;
            },
            &pictures_);
    }
    std::string folder_;
    std::vector<Picture> pictures_;
    float rect_[4] = {0, 0, 1, 1};  // the part of the buffer shown
};

TEST_F(Flicker, TheSettingKeepsThatManyPicturesWithinItsBounds) {
    struct Case {
        const char* value;
        int pictures;
    };
    // Zero, negative and unset values turn the analysis off, and 1 means on with the default of
    // 180. From 2 upwards the value is the number of pictures, held between 30 and 600.
    for (const Case& c : {Case{nullptr, 0}, Case{"0", 0}, Case{"-4", 0}, Case{"1", 180}, Case{"2", 30}, Case{"29", 30},
                          Case{"31", 31}, Case{"600", 600}, Case{"601", 600}}) {
        set_env("KZ8PC_FLICKER", c.value);
        rvg_flicker_reset();
        EXPECT_EQ(rvg_flicker_pictures(), c.pictures) << (c.value ? c.value : "unset");
        EXPECT_EQ(rvg_flicker_enabled(), c.pictures > 0);
    }
    set_env("KZ8PC_FLICKER", "1");
    // The corners are given in the wrong order and have to be sorted before use.
    set_env("KZ8PC_FLICKER_RECT", "100,80,20,10");
    rvg_flicker_reset();
    LogCapture log;
    EXPECT_TRUE(rvg_flicker_enabled());
    EXPECT_TRUE(log.contains("rvg: KZ8PC_FLICKER_RECT: only the pixels in (20,10)-(100,80) count; up to 24 reported"));
    // Both steps at once: x from -5 to 900 is clamped to 0..639, and y from 700 to -1 is sorted
    // and clamped to 0..447.
    set_env("KZ8PC_FLICKER_RECT", "-5,700,900,-1");
    rvg_flicker_reset();
    log.clear();
    // Called for its effect: after a reset, asking reads the settings again and logs the
    // rectangle.
    rvg_flicker_enabled();
    EXPECT_TRUE(log.contains("only the pixels in (0,0)-(639,447) count"));
}

// Covers a whole report from the log lines to the table and the bitmaps. A pixel flickers when the
// pictures before and after agree on it and the one between differs; the draws are compared by the
// same rule.
TEST_F(Flicker, AOneFrameGlitchIsReportedWithTheDrawThatChangedAndNotTheSteadyOne) {
    // Frame 3 shows a white box the frames around it do not, and its second draw has another
    // state; its first draw is the same in every frame.
    const FlickerDraw steady = draw_of(0x1111, 4), moving = draw_of(0x2222, 6), changed = draw_of(0x3333, 6);
    for (uint64_t f = 1; f <= 5; ++f) {
        present(f, {steady, f == 3 ? changed : moving},
                f == 3 ? grey_with_box(100, 50, 20, 0xFFFFFFFFu) : grey_with_box(0, 0, 0, 0));
    }
    // Comes after the last frame was ended, so it belongs to a frame that is not finished, and the
    // events reported for frames 2 to 4 stay 0.
    rvg_flicker_note("ignored: notes go to the frame being recorded");
    LogCapture log;
    report();
    const std::string dir = fs::path(folder_).string();
    auto path = [&](const char* name) { return (fs::path(folder_) / name).string(); };
    EXPECT_TRUE(log.contains("rvg flicker: GPU checks over 5 frames: 0 of 0 draws held other data than written (bits "
                             "0), in 0 frames"));
    EXPECT_TRUE(log.contains("rvg flicker: F8 (1): 5 pictures kept; 1 differ from both neighbours where they agree (1 "
                             "reported), "))
        << log.text();
    // The box covers 20 x 20 = 400 pixels, and its printed corners are both inside it, so it ends
    // at 119 and 69. The file names hold the report's number, then the glitch's.
    EXPECT_TRUE(log.contains("rvg flicker: picture 2 of 5 (frame 3, buffer 0x80): 400 pixels in (100,50)-(119,69) of "
                             "640x448; flicker_1_1_a/b/c.bmp (before, it, after)"));
    EXPECT_TRUE(log.contains("rvg flicker:   frame 3: 2 draws, 0 events; before (frame 2) 2, 0; after (frame 4) 2, 0"));
    EXPECT_TRUE(log.contains("rvg flicker:   draw 1: " + rvg_flicker_draw_line(changed))) << log.text();
    EXPECT_TRUE(log.contains("rvg flicker:     the neighbours': " + rvg_flicker_draw_line(moving)));
    EXPECT_FALSE(log.contains("rvg flicker:   draw 0: "));
    EXPECT_TRUE(log.contains("rvg flicker:   no draw's GPU counts are off from both neighbours'"));
    // Picture 3 has 400 changed pixels as well, because the box disappears there, but none that
    // flicker: the picture after it looks the same.
    EXPECT_EQ(text_of(path("flicker_1.txt")),
              "picture  frame  buffer  changed  flicker (pixels of 640 x 448; oldest first)\n"
              "    0        1      80        0        0\n"
              "    1        2      80        0        0\n"
              "    2        3      80      400      400\n"
              "    3        4      80      400        0\n"
              "    4        5      80        0        0\n");
    for (const char* name : {"flicker_1_1_a.bmp", "flicker_1_1_b.bmp", "flicker_1_1_c.bmp"}) {
        // 54 bytes of headers and 640 x 448 x 3 = 860160 bytes of pixels make 860214.
        EXPECT_EQ(fs::file_size(path(name)), 860214u) << name;
    }
    // The middle bitmap holds the box: rows bottom first, blue, green, red.
    const std::string b = slurp(path("flicker_1_1_b.bmp"));
    // Both pixels are in picture row 60, stored as row 447 - 60 = 387 since the bottom row comes
    // first; a row takes 640 x 3 = 1920 bytes. Column 110 is inside the box, which spans 100 to
    // 119, and column 130 outside it.
    const size_t white = 54 + size_t(447 - 60) * 1920 + 110 * 3, grey = 54 + size_t(447 - 60) * 1920 + 130 * 3;
    EXPECT_EQ(uint8_t(b[white]), 0xFF);
    EXPECT_EQ(uint8_t(b[grey]), 0x40);
    EXPECT_EQ(b.substr(0, 2), "BM");
    // Its header: a 640 x 448 picture (rows bottom first) of 24 bits a pixel.
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    };
    EXPECT_EQ(word(18), 640u);
    EXPECT_EQ(word(22), 448u);
    EXPECT_EQ(uint8_t(b[28]), 24);
    (void)dir;
}

TEST_F(Flicker, AGlitchAlongTheTopOrLeftEdgeIsBoxedToItsOwnRowOrColumn) {
    struct Case {
        int x0, y0, width, height;
        const char* line;
    };
    // Boxes whose right or bottom edge is itself 0, a value that is easily mistaken for "nothing
    // found yet" when the box is measured.
    const Case cases[] = {
        {0, 10, 1, 20, "rvg flicker: picture 1 of 3 (frame 2, buffer 0x80): 20 pixels in (0,10)-(0,29) of 640x448"},
        {10, 0, 20, 1, "rvg flicker: picture 1 of 3 (frame 2, buffer 0x80): 20 pixels in (10,0)-(29,0) of 640x448"},
        {0, 0, 1, 12, "rvg flicker: picture 1 of 3 (frame 2, buffer 0x80): 12 pixels in (0,0)-(0,11) of 640x448"},
    };
    for (const Case& c : cases) {
        // Starts each case with no pictures kept, so the glitch is picture 1 of 3 every time.
        rvg_flicker_reset();
        for (uint64_t f = 1; f <= 3; ++f) {
            const uint32_t box = f == 2 ? 0xFFFFFFFFu : 0xFF404040u;
            present(f, {}, grey_with_rect(c.x0, c.y0, c.width, c.height, box));
        }
        LogCapture log;
        report();
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
}

TEST_F(Flicker, DrawsWhoseGpuCountsAreOffFromBothNeighboursAreListedWhenTheCountsWereRead) {
    // Frame 2 glitches. Its first draw covered more pixels in more primitives than the same draw
    // in frames 1 and 3; its second draw's GPU counts were not read (only the pixels that passed
    // were), so only those are compared.
    FlickerDraw counted = draw_of(0x1111, 6), unread = draw_of(0x2222, 9);
    // The figures both neighbours share. The first draw leaves passed at its default of -1, not
    // read, so that column is equal in all three frames and is not listed as off.
    counted.gpu_verts = 6, counted.gpu_prims = 2, counted.gpu_pixels = 100;
    unread.gpu_verts = 9, unread.gpu_prims = 3, unread.gpu_pixels = 500, unread.passed = 40;
    FlickerDraw counted_off = counted, unread_off = unread;
    counted_off.gpu_prims = 3, counted_off.gpu_pixels = 900;
    // A vertex count of -1 marks the GPU counts as unread. The zeros in prims and pixels then mean
    // nothing and must not be reported against the neighbours' 3 and 500; only passed, 400 against
    // 40, is off.
    unread_off.gpu_verts = -1, unread_off.gpu_prims = 0, unread_off.gpu_pixels = 0, unread_off.passed = 400;
    for (uint64_t f = 1; f <= 3; ++f) {
        const bool glitch = f == 2;
        present(f, {glitch ? counted_off : counted, glitch ? unread_off : unread},
                grey_with_box(100, 50, 20, glitch ? 0xFFFFFFFFu : 0xFF404040u));
    }
    LogCapture log;
    report();
    EXPECT_TRUE(log.contains("rvg flicker:   GPU counts off (prims pixels ): draw 0: prims 3 (neighbours 2 / 2), pixels "
                             "900 (100 / 100), passed -1 (-1 / -1): " + rvg_flicker_draw_line(counted_off)))
        << log.text();
    EXPECT_TRUE(log.contains("rvg flicker:   GPU counts off (passed): draw 1: prims 0 (neighbours 3 / 3), pixels 0 (500 / "
                             "500), passed 400 (40 / 40): " + rvg_flicker_draw_line(unread_off)));
}

TEST_F(Flicker, ASteadySceneReportsNothingAndADrawChangeWithoutAGlitchIsNotSought) {
    const FlickerDraw steady = draw_of(0x1111, 4);
    // The second draw has a new state in each frame, 0x1001, 0x1002 and so on, yet the pictures
    // are all alike, so there is no glitch to look for a cause of.
    for (uint64_t f = 1; f <= 6; ++f) present(f, {steady, draw_of(0x1000 + uint32_t(f), 3)}, grey_with_box(0, 0, 0, 0));
    LogCapture log;
    report();
    EXPECT_TRUE(log.contains("6 pictures kept; 0 differ from both neighbours where they agree (0 reported)"));
    EXPECT_FALSE(log.contains("rvg flicker: picture "));
}

// Both pictures count as different, but only one of two adjacent glitches is reported, the one
// with more pixels: 900 against 100.
TEST_F(Flicker, AdjacentGlitchesReportTheLargerAndTheDrawsThatStayedAlike) {
    // Pictures 2 and 3 each flicker (a box only in that one); 3's is the larger. The draws are
    // the same in every frame.
    const FlickerDraw steady = draw_of(0x1111, 4);
    const Picture plain = grey_with_box(0, 0, 0, 0);
    present(1, {steady}, plain);
    present(2, {steady}, plain);
    present(3, {steady}, grey_with_box(0, 0, 10, 0xFFFFFFFFu));
    // This box lies away from the one in the picture before, so at each box the two neighbours
    // still agree and both pictures count as flickering.
    present(4, {steady}, grey_with_box(300, 300, 30, 0xFF0000FFu));
    present(5, {steady}, plain);
    present(6, {steady}, plain);
    LogCapture log;
    report();
    EXPECT_TRUE(log.contains("6 pictures kept; 2 differ from both neighbours where they agree (1 reported)")) << log.text();
    EXPECT_TRUE(log.contains("rvg flicker: picture 3 of 6 (frame 4, buffer 0x80): 900 pixels"));
    EXPECT_TRUE(log.contains("rvg flicker:   no draw differs from both neighbours' where they agree"));
}

TEST_F(Flicker, GlitchesFarApartAreReportedInPictureOrder) {
    // Picture 1 flickers a little, picture 4 a lot: chosen largest first, they are reported (and
    // their bitmaps numbered) oldest first.
    const Picture plain = grey_with_box(0, 0, 0, 0);
    present(1, {}, plain);
    present(2, {}, grey_with_box(10, 10, 4, 0xFFFFFFFFu));
    present(3, {}, plain);
    present(4, {}, plain);
    present(5, {}, grey_with_box(200, 100, 30, 0xFFFFFFFFu));
    present(6, {}, plain);
    LogCapture log;
    report();
    EXPECT_TRUE(log.contains("6 pictures kept; 2 differ from both neighbours where they agree (2 reported)")) << log.text();
    const std::string text = log.text();
    // The smaller glitch, 4 x 4 = 16 pixels, must get bitmap number 1 because it is the older,
    // although the larger one was chosen first.
    const size_t small = text.find("rvg flicker: picture 1 of 6 (frame 2, buffer 0x80): 16 pixels in (10,10)-(13,13) of "
                                   "640x448; flicker_1_1_a/b/c.bmp");
    const size_t large = text.find("rvg flicker: picture 4 of 6 (frame 5, buffer 0x80): 900 pixels in (200,100)-(229,129) "
                                   "of 640x448; flicker_1_2_a/b/c.bmp");
    ASSERT_NE(small, std::string::npos) << text;
    ASSERT_NE(large, std::string::npos) << text;
    // Compares positions in the log text, which shows the order the lines were written in and not
    // just that both exist.
    EXPECT_LT(small, large);
    EXPECT_TRUE(fs::exists(fs::path(folder_) / "flicker_1_2_b.bmp"));
}

// A draw was not got as written when either its held-other or its bound-wrong bits are set; the
// glitch's frame and its neighbours are counted apart.
TEST_F(Flicker, DrawsNotGotAsWrittenAreCountedByEitherSign) {
    // Frame 2 holds three faulty draws, and the one with both signs counts once, giving 3. Frame 1
    // holds one of them and frame 3 none, hence "before 1, after 0".
    FlickerDraw clean = draw_of(0x10, 3), held = draw_of(0x11, 3), bound = draw_of(0x12, 3), both = draw_of(0x13, 3);
    held.held_other = 4;
    bound.bound_wrong = 0x100;
    both.held_other = 1;
    both.bound_wrong = 2;
    present(1, {clean, held}, grey_with_box(0, 0, 0, 0));
    present(2, {clean, held, bound, both}, grey_with_box(100, 50, 20, 0xFFFFFFFFu));
    present(3, {clean}, grey_with_box(0, 0, 0, 0));
    LogCapture log;
    report();
    EXPECT_TRUE(log.contains("rvg flicker:   draws the GPU did not get as written: 3 (before 1, after 0)")) << log.text();
}

TEST_F(Flicker, DrawLinesTellWhatTheGpuCountedAndWhatItDidNotGetAsWritten) {
    FlickerDraw gs = draw_of(0xABCDEF01, 6);
    gs.texture = 0x1234 | 0x13u << 16;  // 8-bit indexed
    // Printed lowest byte first with the top byte as alpha: 0x80102030 becomes "30 20 10 a 80".
    // The first vertex's colour is printed as one hexadecimal number instead.
    gs.mean = 0x80102030;
    gs.v0_colour = 0x80FF0000;
    gs.v0_u = 1.5f;
    gs.v0_v = 2.25f;
    FlickerDraw vu1 = draw_of(7, 36);
    vu1.kind = 1;
    // A negative target is printed as "none".
    vu1.frame = -1;
    vu1.gpu_verts = 36;
    vu1.gpu_prims = 12;
    vu1.gpu_pixels = 4000;
    vu1.passed = 3900;
    // A set of bits, each printed by name: the two set here come out as "VS constants" and
    // "indices". The wrong bindings are printed as a plain hexadecimal mask.
    vu1.held_other = 1 | 8;
    vu1.bound_wrong = 0x104;
    FlickerDraw skipped = draw_of(1, 3);
    // A skipped draw names the reason it was skipped, and its line ends after the area, with
    // nothing about GPU counts.
    skipped.kind = 2;
    skipped.skip = 4;
    struct Case {
        FlickerDraw draw;
        const char* line;
    };
    const Case cases[] = {
        {gs, "gs 6 | FRAME 0x80 (view 00000000) | PRIM 006 | tex 0x1234 T8 mean 30 20 10 a 80 | view 00000000 | "
             "state ABCDEF01 | ps 00000000 | data 00000000 | v0 rgba 80FF0000 uv 1.50 2.25 | GS (10,10)-(60,60) | GPU not "
             "read"},
        {vu1, "vu1 36 | FRAME none (view 00000000) | PRIM 006 | untextured | view 00000000 | state 00000007 | ps 00000000 "
              "| data 00000000 | GS (10,10)-(60,60) | GPU 36 verts, 12 prims, 4000 pixels, 3900 passed | GPU HELD OTHER: VS "
              "constants indices | BOUND WRONG 00104"},
        {skipped, "skipped gs 3 (scissor) | FRAME 0x80 (view 00000000) | PRIM 006 | untextured | view 00000000 | state "
                  "00000001 | ps 00000000 | data 00000000 | GS (10,10)-(60,60)"},
    };
    // Compares whole lines, since the other tests build the text they expect with this same
    // function and would not notice a change in its format.
    for (const Case& c : cases) EXPECT_EQ(rvg_flicker_draw_line(c.draw), c.line);
}

TEST_F(Flicker, WithARectangleTheDrawsOfOtherTargetsOverItAreListed) {
    set_env("KZ8PC_FLICKER_RECT", "100,50,200,150");
    // The fixture has already reset once without a rectangle; this reset makes the new one take
    // effect.
    rvg_flicker_reset();
    FlickerDraw over = draw_of(1, 4), wide = draw_of(2, 4), elsewhere = draw_of(3, 4), shown = draw_of(4, 4);
    over.frame = wide.frame = elsewhere.frame = 0x200;  // another target than the shown buffer
    // Spans 150 to 300 across and 10 to 60 down, so it overlaps the rectangle only in part, which
    // is enough to be listed.
    over.x0 = 150, over.x1 = 300;
    wide.x0 = 0, wide.x1 = 639, wide.y0 = 100;
    // Starts at 300, to the right of the rectangle's edge at 200, so it must not be listed.
    elsewhere.x0 = 300, elsewhere.x1 = 400;
    // Belongs to the shown buffer, so it is left out of the rectangle's list and is found instead
    // by touching the glitch's box.
    shown.x0 = 130, shown.x1 = 200, shown.y0 = 70, shown.y1 = 100;
    // Over the rectangle too: one draw gone in frame 3, one new in frame 2.
    FlickerDraw gone = over, fresh = over;
    gone.vertices = 5, gone.gpu_verts = 5, gone.gpu_prims = 3, gone.gpu_pixels = 50, gone.passed = 40;
    fresh.vertices = 7, fresh.gpu_verts = 7, fresh.gpu_prims = 4, fresh.gpu_pixels = 60, fresh.passed = 30;
    present(1, {over, wide, elsewhere, shown, gone}, grey_with_box(0, 0, 0, 0));
    present(2, {over, wide, elsewhere, shown, gone, fresh}, grey_with_box(120, 60, 20, 0xFFFFFFFFu));
    present(3, {over, wide, elsewhere, shown, fresh}, grey_with_box(0, 0, 0, 0));
    LogCapture log;
    report();
    EXPECT_TRUE(log.contains("rvg flicker:   in the rectangle: draw 0: prims 0 (0 / 0), pixels 0 (0 / 0), passed -1 (-1 / "
                             "-1): " + rvg_flicker_draw_line(over)))
        << log.text();
    EXPECT_FALSE(log.contains("in the rectangle: draw 1:"));
    EXPECT_FALSE(log.contains("in the rectangle: draw 2:"));
    EXPECT_FALSE(log.contains("in the rectangle: draw 3:"));
    // A neighbour without the draw gives -1 for its counts.
    EXPECT_TRUE(log.contains("rvg flicker:   in the rectangle: draw 4: prims 3 (3 / -1), pixels 50 (50 / -1), passed 40 "
                             "(40 / -1): " + rvg_flicker_draw_line(gone)));
    EXPECT_TRUE(log.contains("rvg flicker:   in the rectangle: draw 5: prims 4 (-1 / 4), pixels 60 (-1 / 60), passed 30 "
                             "(-1 / 30): " + rvg_flicker_draw_line(fresh)));
    // The shown buffer's draw over the box, mapped to the buffer's GS pixels.
    EXPECT_TRUE(log.contains("rvg flicker:   touches it (GS (120,60)-(140,80) of 0x80): draw 3: ")) << log.text();
}

TEST_F(Flicker, TheDrawsTouchingTheBoxAreSoughtWhereTheShownPartOfTheBufferPutsIt) {
    // The picture shows the buffer's right half from a quarter down to three quarters: the box
    // at (80,56)-(159,111) of the picture is (360,140)-(400,168) of the buffer. 41 draws touch
    // it: 40 are listed.
    rect_[0] = 0.5f, rect_[1] = 0.25f, rect_[2] = 1.0f, rect_[3] = 0.75f;
    FlickerDraw inside = draw_of(1, 4), unmapped = draw_of(2, 4);
    inside.x0 = 370, inside.x1 = 380, inside.y0 = 150, inside.y1 = 160;
    // Lies where the box is in the picture, not where it is in the buffer, so it would be listed
    // only if the mapping were left out.
    unmapped.x0 = 80, unmapped.x1 = 100, unmapped.y0 = 60, unmapped.y1 = 70;
    std::vector<FlickerDraw> draws = {unmapped};
    // Keeps the unmapped draw as number 0 and fills up to 42, so draws 1 to 41 touch the box. Draw
    // 40 is the last one listed and 41 is the "1 more".
    draws.resize(42, inside);
    for (uint64_t f = 1; f <= 3; ++f) {
        present(f, draws, grey_with_rect(80, 56, 80, 56, f == 2 ? 0xFFFFFFFFu : 0xFF404040u));
    }
    LogCapture log;
    report();
    EXPECT_TRUE(log.contains("rvg flicker:   touches it (GS (360,140)-(400,168) of 0x80): draw 40: ")) << log.text();
    EXPECT_FALSE(log.contains("draw 41: "));
    EXPECT_TRUE(log.contains("rvg flicker:   (1 more draws touch it)"));
    EXPECT_FALSE(log.contains("draw 0: " + rvg_flicker_draw_line(unmapped)));
}

// A glitch is judged against a picture on each side, so two pictures can't show one. The whole log
// is compared, so nothing else may be written.
TEST_F(Flicker, FewerThanThreePicturesWriteNothing) {
    present(1, {}, grey_with_box(0, 0, 0, 0));
    present(2, {}, grey_with_box(0, 0, 0, 0));
    LogCapture log;
    report();
    EXPECT_EQ(log.text(), "rvg flicker: F8: fewer than 3 pictures kept\n");
    EXPECT_FALSE(fs::exists(fs::path(folder_) / "flicker_1.txt"));
}

TEST_F(Flicker, APictureWhoseDrawsLeftTheRingStillGetsItsBitmaps) {
    // 30 pictures and 38 frames kept: the pictures' frames are numbered far apart, so frame
    // 3's draws were overwritten by frame 41's.
    const Picture plain = grey_with_box(0, 0, 0, 0);
    present(1, {}, plain);
    present(3, {}, grey_with_box(5, 5, 10, 0xFFFFFFFFu));
    // Ends a frame that has no picture. 41 - 38 = 3, so it takes the place in the ring where frame
    // 3's draws were, while the pictures themselves stay kept.
    rvg_flicker_frame_end(41);
    present(5, {}, plain);
    LogCapture log;
    report();
    EXPECT_TRUE(log.contains("rvg flicker:   the draws of frame 3 are no longer kept")) << log.text();
    EXPECT_TRUE(fs::exists(fs::path(folder_) / "flicker_1_1_b.bmp"));
}

// --- the sampling profiler ------------------------------------------------------------------

TEST(SampleProf, ReturnAddressesFollowTheCallInstructions) {
    // The six bytes that stand just before the address being tested, the last of them next to it.
    // Six is the length of the longest call form tried here, FF with a 32-bit displacement.
    struct Case {
        const char* name;
        uint8_t before[6];
        bool call;
    };
    // After FF, the middle three bits of the next byte tell a near call (2) from other
    // instructions: D0 has 2, E0 has 4 and 98 has 3. The top two bits set the length, so FF 50
    // still needs a displacement byte and can't end a call in two bytes.
    const Case cases[] = {
        {"call rel32", {0x90, 0xE8, 1, 2, 3, 4}, true},
        {"call eax", {0, 0, 0, 0, 0xFF, 0xD0}, true},
        {"call [eax]", {0, 0, 0, 0, 0xFF, 0x10}, true},
        {"jmp eax (reg 4)", {0, 0, 0, 0, 0xFF, 0xE0}, false},
        {"call [eax + 8] (mod 01 in two bytes)", {0, 0, 0, 0, 0xFF, 0x50}, false},
        {"call [ebp + disp8]", {0, 0, 0, 0xFF, 0x55, 0x08}, true},
        {"call [rip + disp32]", {0xFF, 0x15, 1, 2, 3, 4}, true},
        {"call [eax + disp32]", {0xFF, 0x90, 1, 2, 3, 4}, true},
        {"call [eax + disp32] of another register field", {0xFF, 0x98, 1, 2, 3, 4}, false},
        {"no call", {0, 0, 0, 0, 0, 0}, false},
    };
    // 0x1100 lies well inside the image, so the bytes alone decide the outcome here; the checks
    // below vary the address instead.
    for (const Case& c : cases) EXPECT_EQ(sample_prof_is_return_address(0x1100, 0x1000, 0x2000, c.before), c.call) << c.name;
    const uint8_t call[6] = {0x90, 0xE8, 1, 2, 3, 4};
    EXPECT_FALSE(sample_prof_is_return_address(0x1007, 0x1000, 0x2000, call));  // within 8 of the start
    EXPECT_TRUE(sample_prof_is_return_address(0x1008, 0x1000, 0x2000, call));
    EXPECT_FALSE(sample_prof_is_return_address(0x2000, 0x1000, 0x2000, call));  // past the end
}

TEST(SampleProf, TheReportNamesTheThreadItsHottestFunctionsAndTheCallsThatLedOutside) {
    // No setting, zero and negative numbers all give 0; a positive number is taken as it is.
    EXPECT_EQ(sample_prof_interval(nullptr), 0);
    EXPECT_EQ(sample_prof_interval("0"), 0);
    EXPECT_EQ(sample_prof_interval("-2"), 0);
    EXPECT_EQ(sample_prof_interval("5"), 5);

    // The image is 0x1000..0x2000; every byte there ends a rel32 call.
    auto read_before = [](uint64_t, uint8_t out[6]) {
        const uint8_t call[6] = {0, 0xE8, 0, 0, 0, 0};
        std::copy(call, call + 6, out);
        return true;
    };
    // Splits the image into two functions at 0x1800: the sampled addresses 0x1010 and 0x1020 are
    // in draw_flush, and the stack's 0x19xx addresses are in walk.
    auto symbol = [](uint64_t a, bool inside, void*) -> std::string {
        if (!inside) return "[ntdll.dll!NtWaitForSingleObject]";
        return a < 0x1800 ? "draw_flush" : "walk";
    };
    // Makes the line number out of the address's low byte, so the report shows which address was
    // looked up: 0x1010 gives 16, 0x1020 gives 32 and 0x1900 gives 0.
    auto line = [](uint64_t a, void*) -> std::string { return "rvg_exec.cpp:" + std::to_string(a & 0xFF); };
    const SampleNames names{symbol, line, nullptr};
    SampleCounts counts;
    // The first value lies outside the image and must be passed over as ordinary data; the other
    // three count as return addresses, the nearest caller first.
    const uint64_t stack[] = {0x99, 0x1900, 0x1910, 0x1920};
    for (int i = 0; i < 3; ++i) sample_prof_count(&counts, 0x1010, false, stack, 4, 0x1000, 0x2000, read_before);
    sample_prof_count(&counts, 0x1020, false, stack, 4, 0x1000, 0x2000, read_before);
    // The other half of the samples are outside the image, so the report has to name the outside
    // function and the chain of calls inside that led to it.
    for (int i = 0; i < 4; ++i) sample_prof_count(&counts, 0x7000, true, stack, 4, 0x1000, 0x2000, read_before);
    EXPECT_EQ(counts.samples, 8u);
    LogCapture log;
    sample_prof_report("executor", &counts, names, 0x1000, 0x2000);
    const std::vector<std::string> want = {
        "sample prof: executor: 8 samples; the hottest functions (own time, % of the thread's samples):",
        "sample prof:    50.0%  draw_flush  (hottest lines rvg_exec.cpp:16 37.5%, rvg_exec.cpp:32 12.5%)",
        "sample prof:           from walk (rvg_exec.cpp:0) 50.0%",
        "sample prof:    50.0%  [ntdll.dll!NtWaitForSingleObject]",
        "sample prof:   outside  50.0%  [ntdll.dll!NtWaitForSingleObject] from walk (rvg_exec.cpp:0) < walk "
        "(rvg_exec.cpp:16) < walk (rvg_exec.cpp:32)",
    };
    for (const std::string& w : want) EXPECT_TRUE(log.contains(w)) << w << "\n" << log.text();
    // Reporting empties the counts, so each report covers only the samples taken since the one
    // before.
    EXPECT_EQ(counts.samples, 0u);
    log.clear();
    sample_prof_report("executor", &counts, names, 0x1000, 0x2000);  // emptied: nothing
    EXPECT_EQ(log.text(), "");
}

}  // namespace
