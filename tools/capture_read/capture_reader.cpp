/*
 * Turns a capture folder's text files into a Capture, and a Capture into a printed report. read
 * takes summary.txt first, because the row counts of the three CSV files are checked against its
 * totals. Each CSV file then goes through read_lines, the header check and split before its rows
 * are used. A failed check ends in refuse, and the result grows in a local Capture that is moved
 * to the caller after the last check, so a refused folder leaves the caller's object as it was.
 */
#include "capture_read/capture_reader.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/log/log.h"

namespace capture_read {
namespace {

#if defined(_WIN32)
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

constexpr size_t kMostBytes = 64u << 20;

// Compared whole with the file's first line, so a renamed, moved or added column refuses the file.
// The indexes in parse_call and the field count that read gives to rows_of must change along with
// it.
const char* const kDrawsHeader =
    "order,id,thread,kind,run,part,parts,instances,count,program,prim,ad_form,blend,write_mask,ztest,zwrite,zfunc,"
    "date,datm,stencil_op,stencil_ref,mirror_pass,fold,flat,slots,merge_why,binds,bind_count,cpu_ns,target,target_w,"
    "target_h,x0,y0,x1,y1,depth_frame,textured,texture_is_target,gpu_us,ia_verts,ia_prims,vs_inv,rast_prims,ps_inv,"
    "atst,aref,agate,note";
const char* const kCommandsHeader = "index,type,run,ns";
const char* const kRunsHeader = "seq,key,commands,parts,states,steps,replay_ns,tex_from_record,tex_resolved,cuts,works";

// Gives false so that a failed check can log and return in one statement.
bool refuse(const std::string& path, const char* why) {
    log_printf("capture read: %s refused: %s", path.c_str(), why);
    return false;
}

// The file's lines (line ends of either kind), or false when it cannot be read, is too large or
// does not end in a whole line.
bool read_lines(const std::string& path, std::vector<std::string>* lines) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return refuse(path, "it cannot be opened");
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, n);
        // Tested after each chunk, so the text held can pass the limit by no more than one buffer
        // before the file is given up.
        if (text.size() > kMostBytes) {
            std::fclose(f);
            return refuse(path, "it is larger than 64 MB");
        }
    }
    std::fclose(f);
    // The loop below relies on this: with a newline at the very end, find cannot miss. It also
    // means that callers get at least one line and may use lines[0].
    if (text.empty() || text.back() != '\n') return refuse(path, "it is cut short (no whole last line)");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Drops one carriage return before the newline. The end > start test keeps an empty line
        // from looking at the character before its own start.
        size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
        lines->push_back(text.substr(start, stop - start));
        start = end + 1;
    }
    return true;
}

// There is no quoting, so a comma inside a value would split it. Empty fields are kept: "a,b,"
// gives three fields and an empty line gives one.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

// Whole-field numbers; false on anything else.
bool number(const std::string& text, int64_t* out, int base = 10) {
    // Empty text has to be refused here, since strtoll would leave end on the terminator and the
    // test below would take it as 0.
    if (text.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, base);
    if (errno || *end) return false;
    *out = v;
    return true;
}

bool unsigned_number(const std::string& text, uint64_t* out, int base = 10) {
    // strtoull accepts a minus sign and wraps, so "-1" would come out as the largest 64-bit value.
    if (text.empty() || text[0] == '-') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (errno || *end) return false;
    *out = v;
    return true;
}

bool u32(const std::string& text, uint32_t* out, int base = 10) {
    uint64_t v;
    // The range is tested before narrowing: 4294967296 is refused and does not become 0.
    if (!unsigned_number(text, &v, base) || v > 0xFFFFFFFFu) return false;
    *out = uint32_t(v);
    return true;
}

bool i32(const std::string& text, int32_t* out) {
    int64_t v;
    if (!number(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    return true;
}

bool hex(const std::string& text, uint32_t* out) {
    // Needs a lower-case 0x and at least one character after it; the prefix is cut off before the
    // digits are converted.
    return text.size() > 2 && text[0] == '0' && text[1] == 'x' && u32(text.substr(2), out, 16);
}

// The row must have all 49 fields, which rows_of has checked, as the indexes are not tested here.
// They count the columns of kDrawsHeader from 0: 29 is target, 39 gpu_us and 48 note. On false the
// call may be partly filled, and read drops it.
bool parse_call(const std::vector<std::string>& f, Call* c) {
    c->kind = f[3];
    c->program = f[9];
    c->prim = f[10];
    c->note = f[48];
    char* end = nullptr;
    c->gpu_us = std::strtod(f[39].c_str(), &end);
    // strtod stops at the terminator for empty text too, so emptiness is a test of its own.
    bool ok = !f[39].empty() && *end == 0;
    return ok && u32(f[0], &c->order) && u32(f[1], &c->id) && u32(f[2], &c->thread) && i32(f[4], &c->run) &&
           i32(f[5], &c->part) && u32(f[6], &c->parts) && u32(f[7], &c->instances) && u32(f[8], &c->count) &&
           hex(f[29], &c->target) && u32(f[30], &c->target_w) && u32(f[31], &c->target_h) && i32(f[32], &c->x0) &&
           i32(f[33], &c->y0) && i32(f[34], &c->x1) && i32(f[35], &c->y1) && unsigned_number(f[44], &c->ps_inv);
}

// Rows after the header, each split into exactly `fields` fields.
bool rows_of(const std::string& path, const char* header, size_t fields, std::vector<std::vector<std::string>>* rows) {
    std::vector<std::string> lines;
    if (!read_lines(path, &lines)) return false;
    if (lines[0] != header) return refuse(path, "its header is not a capture's");
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> row = split(lines[i]);
        if (row.size() != fields) {
            char why[96];
            // Row index i counts from 0 with the header as 0, so i + 1 is the line number an
            // editor shows.
            std::snprintf(why, sizeof why, "line %zu has %zu fields, not %zu", i + 1, row.size(), fields);
            return refuse(path, why);
        }
        rows->push_back(std::move(row));
    }
    return true;
}

}  // namespace

bool read(const std::string& folder, Capture* out) {
    Capture capture;
    const std::string summary_path = folder + kSep + "summary.txt";
    std::vector<std::string> summary;
    if (!read_lines(summary_path, &summary)) return false;
    unsigned long long frame = 0;
    unsigned calls = 0, draws = 0, parts = 0, mirrors = 0, other = 0, commands = 0, runs = 0;
    if (summary.size() < 4 || std::sscanf(summary[0].c_str(), "KZ8 PC frame capture - frame %llu", &frame) != 1 ||
        std::sscanf(summary[1].c_str(),
                    "%u Direct3D calls recorded: %u draws of %u parts, %u mirror passes, %u other (passes, copies, "
                    "clears, the present); %u commands executed, %u runs replayed",
                    &calls, &draws, &parts, &mirrors, &other, &commands, &runs) != 7) {
        return refuse(summary_path, "its totals line is missing");
    }
    // Parts are left out of the sum because they divide draws and are not calls: 5 draws, 1 mirror
    // pass and 2 others must make 8 calls.
    if (draws + mirrors + other != calls) return refuse(summary_path, "its totals do not add up");
    capture.frame = frame;
    capture.draws = draws;
    capture.parts = parts;
    capture.runs = runs;
    for (const std::string& line : summary) {
        // A search with rfind from position 0 can match only at the start of the line. If several
        // lines match, the last one is kept.
        if (line.rfind("GPU: ", 0) == 0) capture.gpu_line = line;
    }

    const std::string draws_path = folder + kSep + "draws.csv";
    std::vector<std::vector<std::string>> rows;
    if (!rows_of(draws_path, kDrawsHeader, 49, &rows)) return false;
    // The file has a row for each recorded call, mirror passes and others included, so the count
    // to match is calls and not draws.
    if (rows.size() != calls) return refuse(draws_path, "its number of rows is not the summary's number of calls");
    for (const auto& row : rows) {
        Call c;
        if (!parse_call(row, &c)) return refuse(draws_path, "a row holds a field that is not a number");
        capture.calls.push_back(std::move(c));
    }

    const std::string commands_path = folder + kSep + "commands.csv";
    // rows_of appends, so the rows of the file before must go first or the count would be wrong.
    rows.clear();
    if (!rows_of(commands_path, kCommandsHeader, 4, &rows)) return false;
    if (rows.size() != commands) return refuse(commands_path, "its number of rows is not the summary's");
    for (const auto& row : rows) {
        Command c;
        c.kind = row[1];
        if (!u32(row[0], &c.index) || !i32(row[2], &c.run) || !u32(row[3], &c.ns)) {
            return refuse(commands_path, "a row holds a field that is not a number");
        }
        capture.commands.push_back(std::move(c));
    }

    const std::string runs_path = folder + kSep + "runs.csv";
    rows.clear();
    // The rows of runs.csv are checked for field count and number only; their values are neither
    // converted nor kept.
    if (!rows_of(runs_path, kRunsHeader, 11, &rows)) return false;
    if (rows.size() != runs) return refuse(runs_path, "its number of rows is not the summary's");
    *out = std::move(capture);
    return true;
}

std::string describe(const Capture& capture) {
    std::string text;
    char line[512];
    std::snprintf(line, sizeof line, "frame %llu: %zu Direct3D calls, %u draws of %u parts, %zu commands, %u runs\n",
                  (unsigned long long)capture.frame, capture.calls.size(), capture.draws, capture.parts,
                  capture.commands.size(), capture.runs);
    text += line;
    if (!capture.gpu_line.empty()) text += capture.gpu_line + "\n";
    text += "calls in the D3D thread's order:\n";
    // A sorted map, so the kinds print in the same order whatever order the calls came in.
    std::map<std::string, uint32_t> kinds;
    uint64_t vertices = 0;
    for (const Call& c : capture.calls) {
        kinds[c.kind]++;
        // Only these three kinds add to the vertex total; the count of any other kind shows just
        // in its own line.
        if (c.kind == "vu1" || c.kind == "vu1 merged" || c.kind == "gs batch") vertices += c.count;
        char order[16] = "-";
        // An order with all bits set is printed as "-" instead of a number.
        if (c.order != 0xFFFFFFFFu) std::snprintf(order, sizeof order, "%u", c.order);
        std::snprintf(line, sizeof line,
                      "  %6s %-12s count %u parts %u prim %s program %s target 0x%X %ux%u area (%d,%d)-(%d,%d) gpu "
                      "%.2f us%s%s\n",
                      order, c.kind.c_str(), c.count, c.parts, c.prim.c_str(), c.program.c_str(), c.target, c.target_w,
                      c.target_h, c.x0, c.y0, c.x1, c.y1, c.gpu_us, c.note.empty() ? "" : " - ", c.note.c_str());
        text += line;
    }
    text += "calls by kind:";
    for (const auto& [kind, n] : kinds) {
        std::snprintf(line, sizeof line, " %s %u,", kind.c_str(), n);
        text += line;
    }
    std::snprintf(line, sizeof line, " vertices drawn %llu\n", (unsigned long long)vertices);
    text += line;
    std::map<std::string, uint32_t> command_kinds;
    for (const Command& c : capture.commands) command_kinds[c.kind]++;
    text += "commands by kind:";
    for (const auto& [kind, n] : command_kinds) {
        std::snprintf(line, sizeof line, " %s %u,", kind.c_str(), n);
        text += line;
    }
    text += "\n";
    return text;
}

}  // namespace capture_read
