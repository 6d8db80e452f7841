// The frame capture's files: draws.csv, commands.csv with runs.csv, and summary.txt. Each is
// written under a ".part" name beside its place and renamed over it once whole, so a reader
// never meets a half-written file under the real name.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>

#include "base/log/log.h"
#include "engine/diag/rvg_capture.h"

namespace {

#if defined(_WIN32)
constexpr char kFileSep = '\\';
#else
constexpr char kFileSep = '/';
#endif

using Calls = std::vector<const CaptureCall*>;

// The position in the table is the stencil_op code itself, so a new operation goes at the end and
// the bound of 7 moves with it. A code past the table prints "?" in draws.csv instead of reading
// beyond the array.
const char* stencil_name(uint8_t op) {
    static const char* const names[7] = {"-",           "replace",  "date keep", "date invert",
                                         "fold replace", "fold date", "date pair"};
    return op < 7 ? names[op] : "?";
}

// Maps merge_why to its text for draws.csv and for the summary's table of verdicts. The 13 entries
// are matched by the verdicts array in rvg_capture_write_summary and by its limit of 12, so a new
// reason has to change all of them together.
const char* merge_name(uint8_t why) {
    static const char* const names[13] = {"first",      "none",   "state",      "vs/cull", "buffers",
                                          "index",      "batch",  "record",     "ps consts", "slots",
                                          "target tex", "C = Ad", "vs consts"};
    return why < 13 ? names[why] : "?";
}

// 255 is the default of CaptureCall::prim and means that no primitive type was given, hence "-".
// Codes 8 to 254 print "?", so an unset value and an unexpected one can be told apart in the file.
const char* prim_name(uint8_t prim) {
    static const char* const names[8] = {"point",    "line",    "line strip", "triangle",
                                         "tri strip", "tri fan", "sprite",     "reserved"};
    if (prim == 255) return "-";
    return prim < 8 ? names[prim] : "?";
}

// Codes above 4 fall back to entry 0, the same folding the summary applies when it picks the row
// to add a mirror pass to.
const char* cause_name(uint8_t cause) {
    static const char* const names[5] = {"-", "texture", "vertex", "both", "neither"};
    return names[cause < 5 ? cause : 0];
}

// Indexed by bit number in CaptureCall::binds: a mask of 0x11 has bits 0 and 4 set and so names
// rtv and raster. The summary's loops run over the same 17 bits, so a new binding needs its name
// here and a larger bound there.
const char* const kBindNames[17] = {"rtv", "dsv", "viewport", "scissor", "raster", "blend", "depth", "ps",   "vs",
                                    "topology", "vb", "ib", "srv0", "samp0", "srv1", "ps cb", "vs cb"};

// A file written under a temporary name, renamed into place at close.
struct PartFile {
    // The final name and the temporary one lie in the same folder, so the rename at close doesn't
    // have to move data to another volume.
    std::string path, part;
    FILE* f = nullptr;
    // The folder must already exist, since fopen creates none. If the open fails, f stays null,
    // which the callers test before writing and which turns close() into a no-op.
    PartFile(const std::string& folder, const char* name) {
        path = folder + kFileSep + name;
        part = path + ".part";
        f = std::fopen(part.c_str(), "w");
    }
    // Leaving the scope is what publishes the file; the writers in rvg_capture_write never call
    // close() themselves.
    ~PartFile() { close(); }
    // Renames only a file that was written whole. After a failed write, flush or rename, the
    // temporary file is removed and a file already standing under the real name is left as it was.
    // Clearing f makes a second call, such as the one from the destructor, do nothing.
    void close() {
        if (!f) return;
        // The stream's error flag has to be read before fclose, which ends the stream's life.
        bool ok = std::ferror(f) == 0;
        // fclose stands on the left of && so that it runs even when an earlier write failed. Its
        // own result counts too, because buffered data may reach the disk only here and a full
        // disk can show up this late.
        ok = std::fclose(f) == 0 && ok;
        f = nullptr;
        // The error_code forms report a failed rename or remove through e instead of throwing
        // filesystem_error, which matters because this runs inside a destructor.
        std::error_code e;
        if (ok) std::filesystem::rename(part, path, e);
        if (!ok || e) std::filesystem::remove(part, e);
    }
};

// gpu_us stays at -1 until a result is stored, so a call without one adds 0 to a sum instead of
// taking a microsecond off it. draws.csv and the top lists print the raw value, where -1 still
// shows that the time is absent.
double gpu_of(const CaptureCall& c) { return c.gpu_us >= 0 ? c.gpu_us : 0.0; }

// The heading, the format string and the argument list are three parallel lists with nothing to
// tie them together. A new column must go into the same place in all three, or the values after it
// land under the wrong headings. The note is written without quotes, as the last column.
void rvg_capture_write_draws(FILE* f, const Calls& calls) {
    std::fputs("order,id,thread,kind,run,part,parts,instances,count,program,prim,ad_form,blend,write_mask,ztest,zwrite,"
               "zfunc,date,datm,stencil_op,stencil_ref,mirror_pass,fold,flat,slots,merge_why,binds,bind_count,cpu_ns,"
               "target,target_w,target_h,x0,y0,x1,y1,depth_frame,textured,texture_is_target,gpu_us,ia_verts,ia_prims,"
               "vs_inv,rast_prims,ps_inv,atst,aref,agate,note\n",
               f);
    for (const CaptureCall* p : calls) {
        const CaptureCall& c = *p;
        // A part of 0xFFFF means the call belongs to no single part and prints as -1. The 64-bit
        // counters are cast because the type behind uint64_t differs between platforms, while %llu
        // expects unsigned long long.
        std::fprintf(f,
                     "%u,%u,%u,%s,%d,%d,%u,%u,%u,%s,%s,%s,0x%02X,%u,%u,%u,%u,%u,%u,%s,%u,%u,%u,%u,%u,%s,0x%X,%d,%u,0x%"
                     "X,%u,%u,%d,%d,%d,%d,%u,%u,%u,%.2f,%llu,%llu,%llu,%llu,%llu,%u,%u,%u,%s\n",
                     c.order, c.id, c.thread, capture_kind_name(c.kind), c.run, c.part == 0xFFFF ? -1 : int(c.part),
                     c.parts, c.instances, c.count, capture_program_name(c.program), prim_name(c.prim),
                     capture_form_name(c.ad_form), c.blend, c.write_mask, c.ztest, c.zwrite, c.zfunc, c.date, c.datm,
                     stencil_name(c.stencil_op), c.stencil_ref, c.mirror_pass, c.fold, c.flat, c.slots,
                     merge_name(c.merge_why), c.binds, __builtin_popcount(c.binds), c.cpu_ns, c.target, c.target_w,
                     c.target_h, c.x0, c.y0, c.x1, c.y1, c.depth_frame, c.textured, c.texture_is_target, c.gpu_us,
                     (unsigned long long)c.ia_verts, (unsigned long long)c.ia_prims, (unsigned long long)c.vs_inv,
                     (unsigned long long)c.rast_prims, (unsigned long long)c.ps_inv, c.atst, c.aref, c.agate,
                     c.note ? c.note : "");
    }
}

void rvg_capture_write_commands(FILE* f, const CaptureFrame& capture) {
    std::fputs("index,type,run,ns\n", f);
    for (const CaptureCommand& c : capture.commands) {
        std::fprintf(f, "%u,%s,%d,%u\n", c.index, capture_command_name(c.kind), c.run, c.ns);
    }
}

void write_runs(FILE* f, const CaptureFrame& capture) {
    std::fputs("seq,key,commands,parts,states,steps,replay_ns,tex_from_record,tex_resolved,cuts,works\n", f);
    for (const CaptureRun& r : capture.runs) {
        // The key is padded to 16 hex digits, so 0x1A2B prints as 0000000000001A2B and keys line
        // up and compare as text.
        std::fprintf(f, "%d,%016llX,%u,%u,%u,%u,%u,%u,%u,%u,%u\n", r.seq, (unsigned long long)r.key, r.commands,
                     r.parts, r.states, r.steps, r.replay_ns, r.tex_from_record, r.tex_resolved, r.cuts, r.works);
    }
}

// One row of the summary's tables: sums over its calls.
struct Row {
    uint32_t calls = 0, parts = 0;
    // Sums are kept in double, since a frame's pixel counts can pass what 32 bits hold.
    double gpu = 0, cpu_us = 0, ps = 0, verts = 0, rast = 0, binds = 0;
    // cpu_ns is turned into microseconds here, and the binds mask is reduced to its number of set
    // bits: 0x11 adds 2. table_row later divides that sum by the calls to print an average.
    void add(const CaptureCall& c) {
        ++calls;
        parts += c.parts;
        gpu += gpu_of(c);
        cpu_us += c.cpu_ns / 1000.0;
        ps += double(c.ps_inv);
        verts += double(c.ia_verts);
        rast += double(c.rast_prims);
        binds += __builtin_popcount(c.binds);
    }
};

void table_header(FILE* f, const char* label) {
    std::fprintf(f, "%-28s %7s %7s %10s %10s %10s %9s %8s %7s\n", label, "draws", "parts", "GPU us", "PS Mpx",
                 "verts k", "rast k", "CPU us", "binds");
}

void table_row(FILE* f, const char* label, const Row& r) {
    // Leaves out empty rows, and also keeps the average at the end of the row from dividing by
    // zero. With 3 calls and 6 bindings, the last column shows 2.00.
    if (!r.calls) return;
    std::fprintf(f, "%-28s %7u %7u %10.0f %10.3f %10.1f %9.1f %8.0f %7.2f\n", label, r.calls, r.parts, r.gpu,
                 r.ps / 1e6, r.verts / 1000, r.rast / 1000, r.cpu_us, r.binds / r.calls);
}

// Takes the list by value, so sorting it leaves the caller's issue order alone; only pointers are
// copied. Every kind of call is ranked, passes, copies and clears included, and the kind column
// tells them apart.
void rvg_capture_write_top(FILE* f, const char* title, Calls calls, bool by_pixels) {
    // Compares the raw gpu_us, so calls without a result (-1) sink to the end. std::sort doesn't
    // keep the order of equal entries, so calls that tie may appear in either order.
    std::sort(calls.begin(), calls.end(), [by_pixels](const CaptureCall* a, const CaptureCall* b) {
        return by_pixels ? a->ps_inv > b->ps_inv : a->gpu_us > b->gpu_us;
    });
    std::fprintf(f, "== %s ==\n", title);
    std::fprintf(f, "%6s %12s %4s %4s %5s %8s %8s %9s %10s %6s %7s %s\n", "order", "kind", "run", "part", "parts",
                 "program", "form", "GPU us", "PS Mpx", "verts", "target", "note");
    for (size_t i = 0; i < calls.size() && i < 25; ++i) {
        const CaptureCall& c = *calls[i];
        std::fprintf(f, "%6u %12s %4d %4d %5u %8s %8s %9.1f %10.3f %6llu 0x%-5X %s\n", c.order,
                     capture_kind_name(c.kind), c.run, c.part == 0xFFFF ? -1 : int(c.part), c.parts,
                     capture_program_name(c.program), capture_form_name(c.ad_form), c.gpu_us, double(c.ps_inv) / 1e6,
                     (unsigned long long)c.ia_verts, c.target, c.note ? c.note : "");
    }
    std::fputs("\n", f);
}

// Expects the calls already sorted by order, as rvg_capture_write passes them. Each section makes
// its own pass over the list and keeps its own totals, so sections can be added or moved without
// affecting one another.
void rvg_capture_write_summary(FILE* f, const CaptureFrame& capture, const Calls& calls) {
    uint32_t c = uint32_t(calls.size()), d = 0, p = 0, mp = 0;
    for (const CaptureCall* call : calls) {
        // Relies on the enum placing the three draw kinds first. Mirror passes are counted apart,
        // and what remains is printed as "other": 100 calls with 70 draws and 10 mirror passes
        // leave 20.
        if (call->kind <= kCaptureKindGsBatch) ++d, p += call->parts;
        else if (call->kind == kCaptureKindMirrorPass) ++mp;
    }
    std::fprintf(f, "KZ8 PC frame capture - frame %llu\n", (unsigned long long)capture.frame);
    std::fprintf(f,
                 "%u Direct3D calls recorded: %u draws of %u parts, %u mirror passes, %u other (passes, copies, "
                 "clears, the present); %u commands executed, %u runs replayed\n\n",
                 c, d, p, mp, c - d - mp, unsigned(capture.commands.size()), unsigned(capture.runs.size()));
    std::fprintf(f,
                 "CPU stages (ms): executor %.2f (the frame's execution, wall time), submit thread %.2f (busy), D3D "
                 "thread %.2f (busy)\n",
                 capture.executor_ms, capture.submit_ms, capture.d3d_ms);
    // A frequency of 0 marks a capture without GPU results, and the whole GPU line is then
    // replaced by a notice rather than printed as zeros.
    if (capture.frequency) {
        double issue = 0, ps = 0, verts = 0, rast = 0;
        for (const CaptureCall* call : calls) {
            issue += gpu_of(*call);
            ps += double(call->ps_inv);
            verts += double(call->ia_verts);
            rast += double(call->rast_prims);
        }
        // The span and the sum answer different questions: the span runs from the first timestamp
        // to the last and includes the gaps between calls, while the sum adds only the time inside
        // each call. Both are held in microseconds and divided by 1000 for ms.
        std::fprintf(f,
                     "GPU: from the first call's start to the last call's end %.2f ms%s; the calls' issue times sum to "
                     "%.2f ms; pixel shader invocations %.1f M, vertices %.1f k, primitives rasterized %.1f k%s\n",
                     (capture.gpu_last_us - capture.gpu_first_us) / 1000,
                     capture.disjoint ? " (DISJOINT: the clock changed, times unreliable)" : "", issue / 1000,
                     ps / 1e6, verts / 1000, rast / 1000,
                     capture.statistics ? "" : " (KZ8PC_RVG_CAPTURE_STATS=0: no pipeline statistics, the counts are 0)");
    } else {
        std::fputs("GPU: no results (the queries did not come back)\n", f);
    }
    std::fputs(
        "(How to read the GPU numbers. A call's PS invocations are its fill - the pixels (samples) it shaded - exact "
        "and its own. Its GPU us are the time between the timestamps written before and after it on the command "
        "processor: the front end's cost of issuing it plus any wait for the pipeline behind it, so in a fill-bound "
        "frame the waits land on whatever calls queue behind the heavy ones; and the capture's own queries slow the "
        "captured frame - its total here is well above the frame's usual GPU time (the F3 view's), the more so with "
        "the pipeline statistics on. Use the pixel counts for what a draw costs the shading units, the issue times "
        "for the front end's cost of small draws, and compare totals between kinds rather than reading one draw's us "
        "as its cost. KZ8PC_RVG_CAPTURE_STATS=0 captures timestamps alone, nearer the frame's real timing, without "
        "the pixel counts.)\n\n",
        f);
    if (!capture.mark_ms.empty()) {
        std::fputs("Executor CPU profile (ms, this frame):", f);
        for (size_t i = 0; i < capture.mark_ms.size(); ++i) {
            // Marks under 0.005 ms are skipped because they would print as 0.00. Names are looked
            // up with the same index, so mark_names must be at least as long as mark_ms, and
            // count_names as long as counts.
            if (capture.mark_ms[i] >= 0.005f) std::fprintf(f, " %s %.2f,", capture.mark_names[i], capture.mark_ms[i]);
        }
        std::fputs("\nCounts:", f);
        for (size_t i = 0; i < capture.counts.size(); ++i) {
            if (capture.counts[i]) std::fprintf(f, " %s %u,", capture.count_names[i], capture.counts[i]);
        }
        std::fputs("\n\n", f);
    }

    std::fputs("== By kind ==\n", f);
    table_header(f, "kind");
    Row kinds[kCaptureKindCount], all;
    for (const CaptureCall* call : calls) {
        // The check protects the array from a kind outside the enum. Such a call still enters ALL,
        // which can therefore be more than the sum of the rows above it.
        if (call->kind < kCaptureKindCount) kinds[call->kind].add(*call);
        all.add(*call);
    }
    for (int k = 0; k < kCaptureKindCount; ++k) table_row(f, capture_kind_name(uint8_t(k)), kinds[k]);
    table_row(f, "ALL", all);
    std::fputs("\n", f);

    std::fputs("== VU1 draws by lighting program and C = Ad form ==\n", f);
    table_header(f, "program / form");
    // Walks all calls once for each of the 72 pairs of 9 programs and 8 forms; table_row drops the
    // pairs nothing used. A draw whose program is above 8, such as the default 255, appears in no
    // row here.
    for (int program = 0; program <= 8; ++program) {
        for (int form = 0; form < 8; ++form) {
            Row r;
            for (const CaptureCall* call : calls) {
                if (call->kind <= kCaptureKindVu1Merged && call->program == program && call->ad_form == form) r.add(*call);
            }
            char label[64];
            std::snprintf(label, sizeof label, "%s / %s", capture_program_name(uint8_t(program)),
                          capture_form_name(uint8_t(form)));
            table_row(f, label, r);
        }
    }
    std::fputs("\n", f);

    std::fputs("== Why a VU1 draw began instead of joining the draw before it ==\n", f);
    uint32_t verdicts[13] = {}, t = 0, by_parts[6] = {};
    for (const CaptureCall* call : calls) {
        if (call->kind > kCaptureKindVu1Merged) continue;
        ++t;
        // Verdicts past the table are counted under 0 ("first") to stay inside the array, whereas
        // draws.csv prints "?" for the same draw.
        verdicts[call->merge_why > 12 ? 0 : call->merge_why]++;
        uint16_t n = call->parts;
        // Sorts draws into groups whose upper limits are 1, 3, 7, 15 and 31: a draw of 5 parts
        // goes to index 2, the "4-7" group, and one of 32 to index 5.
        by_parts[n <= 1 ? 0 : n <= 3 ? 1 : n <= 7 ? 2 : n <= 15 ? 3 : n <= 31 ? 4 : 5]++;
    }
    for (int v = 0; v < 13; ++v) {
        if (verdicts[v]) {
            // t can't be zero here, since a nonzero verdict means at least one VU1 draw was
            // counted.
            std::fprintf(f, "%-28s %7u  (%.1f %%)\n", merge_name(uint8_t(v)), verdicts[v], verdicts[v] * 100.0 / t);
        }
    }
    std::fprintf(f, "parts a draw: 1: %u, 2-3: %u, 4-7: %u, 8-15: %u, 16-31: %u, 32+: %u\n\n", by_parts[0], by_parts[1],
                 by_parts[2], by_parts[3], by_parts[4], by_parts[5]);

    std::fputs("== Alpha mirror passes by cause ==\n", f);
    table_header(f, "cause");
    Row causes[5];
    uint32_t folded = 0;
    for (const CaptureCall* call : calls) {
        if (call->kind == kCaptureKindMirrorPass) causes[call->mirror_cause > 4 ? 0 : call->mirror_cause].add(*call);
        // Summed over all calls, not just mirror passes, because a folded pass is recorded on the
        // draw that absorbed it. The total equals a number of draws only while fold is 0 or 1.
        folded += call->fold;
    }
    for (int k = 0; k < 5; ++k) table_row(f, cause_name(uint8_t(k)), causes[k]);
    std::fprintf(f, "(%u draws with their mirror pass folded in)\n\n", folded);

    std::fputs("== Bindings issued before a draw (the binding cache's calls) ==\n", f);
    uint32_t bind_groups[6] = {}, bind_calls[17] = {};
    for (const CaptureCall* call : calls) {
        int n = __builtin_popcount(call->binds);
        // Counts of 0, 1 and 2 are their own index and larger ones share a group: 3 and 4 go to
        // index 3, 5 to 8 to index 4, the rest to index 5. Every recorded call is included, not
        // only the draws.
        bind_groups[n <= 2 ? n : n <= 4 ? 3 : n <= 8 ? 4 : 5]++;
        for (int b = 0; b < 17; ++b) bind_calls[b] += (call->binds >> b) & 1;
    }
    std::fprintf(f, "binds a draw: 0: %u, 1: %u, 2: %u, 3-4: %u, 5-8: %u, 9+: %u\n", bind_groups[0], bind_groups[1],
                 bind_groups[2], bind_groups[3], bind_groups[4], bind_groups[5]);
    std::fputs("which:", f);
    for (int b = 0; b < 17; ++b) {
        if (bind_calls[b]) std::fprintf(f, " %s %u,", kBindNames[b], bind_calls[b]);
    }
    std::fputs("\n\n", f);

    rvg_capture_write_top(f, "The 25 draws with the most pixel shader invocations", calls, true);
    rvg_capture_write_top(f, "The 25 draws with the longest issue time", calls, false);

    std::fputs("== Resolved runs replayed (a car each, mostly) ==\n", f);
    std::fprintf(f, "%4s %5s %6s %6s %6s %10s %10s %9s %8s %8s %5s %5s\n", "seq", "parts", "steps", "draws", "mirr",
                 "GPU us", "PS Mpx", "replay us", "tex rec", "tex res", "cuts", "works");
    for (size_t j = 0; j < capture.runs.size(); ++j) {
        const CaptureRun& r = capture.runs[j];
        uint32_t draws = 0, mirrors = 0;
        double gpu = 0, ps = 0;
        for (const CaptureCall* call : calls) {
            // A call is matched to a run by its position in capture.runs, not by the seq that is
            // printed, so runs have to be stored in the order of the numbers the calls carry. A
            // negative run marks a call made outside any replay.
            if (call->run < 0 || size_t(call->run) != j) continue;
            // Mirror passes are only counted; their GPU time and pixels stay out of the run's
            // sums. Any other kind of call carrying the run's number counts as a draw.
            if (call->kind == kCaptureKindMirrorPass) ++mirrors;
            else ++draws, gpu += gpu_of(*call), ps += double(call->ps_inv);
        }
        std::fprintf(f, "%4d %5u %6u %6u %6u %10.0f %10.3f %9.1f %8u %8u %5u %5u\n", r.seq, r.parts, r.steps, draws,
                     mirrors, gpu, ps / 1e6, r.replay_ns / 1000.0, r.tex_from_record, r.tex_resolved, r.cuts, r.works);
    }
    std::fputs("\n", f);

    std::fputs("== By target ==\n", f);
    struct Group {
        uint32_t target;
        uint16_t w, h;
        Row row;
        uint32_t clears = 0, copies = 0, passes = 0;
    };
    // Kept in order of first use, which follows the sorted calls. The search is linear, so its
    // cost grows with the number of distinct targets in the frame.
    std::vector<Group> groups;
    for (const CaptureCall* call : calls) {
        // The size is part of the identity: one base address used at two sizes gives two rows.
        auto g = std::find_if(groups.begin(), groups.end(), [call](const Group& x) {
            return x.target == call->target && x.w == call->target_w && x.h == call->target_h;
        });
        // insert returns an iterator to the new element, which stays correct even if the vector
        // had to move its storage.
        if (g == groups.end()) g = groups.insert(groups.end(), Group{call->target, call->target_w, call->target_h, {}});
        uint8_t k = call->kind;
        // Passes, copies and clears raise a counter only. The GPU time and pixels of a target's
        // row thus cover its draws and mirror passes, not everything that wrote to it.
        if (k == kCaptureKindPass || k == kCaptureKindPresent || k == kCaptureKindFlareBatch) ++g->passes;
        else if (k == kCaptureKindCopy || k == kCaptureKindResolve) ++g->copies;
        else if (k == kCaptureKindClear) ++g->clears;
        else if (k <= kCaptureKindMirrorPass) g->row.add(*call);
    }
    std::fprintf(f, "%-10s %-11s %7s %7s %10s %10s %7s %7s %7s\n", "target", "native", "draws", "parts", "GPU us",
                 "PS Mpx", "clears", "copies", "passes");
    // Printed without table_row, so a target that was only cleared or copied still gets its line,
    // with zeros in the draw columns.
    for (const Group& g : groups) {
        std::fprintf(f, "0x%-8X %5ux%-5u %7u %7u %10.0f %10.3f %7u %7u %7u\n", g.target, g.w, g.h, g.row.calls,
                     g.row.parts, g.row.gpu, g.row.ps / 1e6, g.clears, g.copies, g.passes);
    }
    std::fputs("\n", f);

    std::fputs("== Commands executed, by kind (the executor's time) ==\n", f);
    std::fprintf(f, "%-16s %8s %10s %8s\n", "kind", "count", "total us", "us each");
    // One entry for each value a uint8_t can take, so any kind is a valid index without a check,
    // including 255 for replayed runs.
    uint32_t command_counts[256] = {};
    double command_ns[256] = {};
    for (const CaptureCommand& cmd : capture.commands) {
        command_counts[cmd.kind]++;
        command_ns[cmd.kind] += cmd.ns;
    }
    for (int k = 0; k < 256; ++k) {
        if (!command_counts[k]) continue;
        double total = command_ns[k] / 1000;
        std::fprintf(f, "%-16s %8u %10.1f %8.2f\n", capture_command_name(uint8_t(k)), command_counts[k], total,
                     total / command_counts[k]);
    }
    std::fputs("\nFiles: draws.csv (every call in the D3D thread's order, one row each: its kind, run and part, parts, "
               "instances, program, blend form, write mask, depth and stencil state, DATE, mirror pass, merge verdict, "
               "the bindings issued for it, the stage's time, its target and area, and the GPU's timestamps and "
               "pipeline statistics), commands.csv (every command the executor ran, its kind, run and time), runs.csv "
               "(every resolved run replayed), frame.bmp and target_<base>_<w>x<h>.bmp (the targets at the frame's "
               "present).\n",
               f);
}

}  // namespace

// Builds one list of pointers into capture.calls, sorts it, and hands it to the draws and summary
// writers, then logs the totals. The capture must not be recording meanwhile: growth of calls
// would leave the pointers dangling, and a call still being filled would be written in part.
void rvg_capture_write(CaptureFrame& capture) {
    // next_slot is a running counter and is cut to the table's size, so a value of 40000 would
    // give 32768 calls. capture.calls must hold at least that many entries.
    uint32_t n = std::min(capture.next_slot.load(), kCaptureSlots);
    Calls calls(n);
    for (uint32_t i = 0; i < n; ++i) calls[i] = &capture.calls[i];
    // Slots are handed out by the recording threads, so the list is put into the order recorded on
    // each call. Calls that kept the default order of 0xFFFFFFFF end up last, and the id settles
    // ties so the result is repeatable.
    std::sort(calls.begin(), calls.end(), [](const CaptureCall* a, const CaptureCall* b) {
        return std::tie(a->order, a->id) < std::tie(b->order, b->id);
    });
    {
        // The braces matter: each file is closed and renamed at the end of its block, before the
        // next one is opened.
        PartFile draws(capture.directory, "draws.csv");
        if (draws.f) rvg_capture_write_draws(draws.f, calls);
    }
    {
        PartFile commands(capture.directory, "commands.csv");
        if (commands.f) {
            rvg_capture_write_commands(commands.f, capture);
            // Opened inside the commands block, so runs.csv is attempted only when commands.csv
            // could be opened. Being declared later it is destroyed first, and so reaches its
            // final name first.
            PartFile runs(capture.directory, "runs.csv");
            if (runs.f) write_runs(runs.f, capture);
        }
    }
    {
        PartFile summary(capture.directory, "summary.txt");
        if (summary.f) rvg_capture_write_summary(summary.f, capture, calls);
    }
    // These totals take in every call, and parts defaults to 1, so a clear or a copy left at the
    // default adds one. The parts in the log line can therefore be higher than those in the
    // summary's heading, which adds up the draws alone.
    uint32_t parts = 0;
    double gpu = 0, ps = 0;
    for (const CaptureCall* call : calls) {
        parts += call->parts;
        gpu += gpu_of(*call);
        ps += double(call->ps_inv);
    }
    log_printf("rvg capture: frame %llu written to %s - %u Direct3D calls (%u parts), %u commands, %u runs; GPU %.2f ms "
               "(the draws' issue times), %.1f M pixel shader invocations, %s",
               (unsigned long long)capture.frame, capture.directory.c_str(), n, parts,
               unsigned(capture.commands.size()), unsigned(capture.runs.size()), gpu / 1000, ps / 1e6,
               capture.frequency ? "see summary.txt" : "no GPU results");
}
