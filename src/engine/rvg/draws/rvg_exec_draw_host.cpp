// The host's draw side: the host has no Direct3D device, so the registers are kept and the list
// walked, but no command draws; each kind that would is logged once.
#include <atomic>
#include <cstdio>

#include "engine/rvg/draws/rvg_exec_draw.h"
#include "engine/rvg/record/rvg_util.h"

namespace {

class HostDraw : public RvgExecDraw {
public:
    void command(const RvgCommand& command) override {
        // Checked first: a frame holds thousands of such commands.
        std::atomic<bool>& logged = logged_[command.kind & 31];
        if (logged.load(std::memory_order_relaxed) || logged.exchange(true, std::memory_order_relaxed)) return;
        char key[48];
        std::snprintf(key, sizeof key, "rvg-not-drawn-%u", unsigned(command.kind));
        rvg_log_once(key, "rvg: \"%s\" commands are walked but not drawn (no device)", rvg_kind_name(command.kind));
    }

private:
    std::atomic<bool> logged_[32] = {};
};

HostDraw g_host_draw;
std::atomic<RvgExecDraw*> g_draw{&g_host_draw};

}  // namespace

RvgExecDraw& rvg_exec_draw() { return *g_draw.load(std::memory_order_relaxed); }
void rvg_exec_draw_set(RvgExecDraw* draw) { g_draw.store(draw ? draw : &g_host_draw); }
