/*
 * Parses KZ8PC_RVG_SKIP once per process into category flags and matches each draw's facts against
 * them; the parser and the two-argument match also work on a list the caller holds.
 */
#include "engine/rvg/exec/rvg_skip_list.h"

#include <cstdlib>
#include <string>

#include "base/log/log.h"

namespace {

const RvgSkipList& process_list() {
    static const RvgSkipList list = [] {
        const char* value = std::getenv("KZ8PC_RVG_SKIP");
        RvgSkipList l = rvg_skip_list_parse(value);
        if (l.on) log_printf("rvg: KZ8PC_RVG_SKIP=%s: those draws are left out (a debug aid)", value);
        return l;
    }();
    return list;
}

}  // namespace

RvgSkipList rvg_skip_list_parse(const char* value) {
    RvgSkipList l;
    if (!value || !*value) return l;
    // The added commas let the first and last words match whole: "ad,alpha" becomes ",ad,alpha,",
    // while "ad, alpha" misses alpha because of the space.
    const std::string wrapped = "," + std::string(value) + ",";
    auto has = [&wrapped](const char* word) { return wrapped.find("," + std::string(word) + ",") != std::string::npos; };
    l.on = true;
    l.local = has("local");
    l.envmtx = has("envmtx");
    l.envmap = has("envmap");
    l.lights = has("lights");
    l.constant = has("const");
    l.ad = has("ad");
    l.alpha = has("alpha");
    l.self = has("self");
    return l;
}

bool rvg_skip_list() { return process_list().on; }

bool rvg_skip_match(const RvgSkipList& l, const RvgSkipDraw& d) {
    if (!l.on) return false;
    if (d.part) {
        const int k = d.light_kind;
        if ((k == 4 && l.local) || (k == 5 && l.envmtx) || (k == 6 && l.envmap) || (k == 7 && l.constant) ||
            (k >= 1 && k <= 3 && l.lights))
            return true;
    }
    // A part whose lighting kind matched nothing above still goes through these tests, as a GS
    // draw does.
    return (d.ad_blend && l.ad) || (d.alpha_only && !d.depth_as_frame && l.alpha) || (d.self_textured && l.self);
}

bool rvg_skip_match(const RvgSkipDraw& d) { return rvg_skip_match(process_list(), d); }
