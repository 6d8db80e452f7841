// What the executor hands to its draw side: working out the draw state from the GS registers,
// the pending GS draw, the primitives that vertex kicks complete, and the command kinds the draw
// side handles itself (primitives, GIF packets, vector-unit strips and triangles, model parts,
// post effects, flare queries). The Direct3D side is rvg_exec_draw_win.cpp, the host's (which has
// no device) rvg_exec_draw_host.cpp; tests install draw sides of their own.
#pragma once

#include <cstdint>

#include "engine/rvg/exec/rvg_gs_file.h"
#include "engine/rvg/record/rvg_cmdlist.h"

struct RvgRunTarget;

class RvgExecDraw {
public:
    virtual ~RvgExecDraw() = default;
    // The whole draw state worked out again from the registers.
    virtual void registers() {}
    // Only the texture side worked out again; false when the whole state must be.
    virtual bool textureOnly() { return false; }
    // The pending GS draw: whether it holds vertices, and its flush.
    virtual bool pending() { return false; }
    virtual void flush() {}
    // A primitive that a vertex kick completed: 1 (point), 2 (line, sprite) or 3 vertices.
    virtual void primitive(uint32_t /*type*/, const RvgGsVertex* /*vertices*/, int /*count*/) {}
    // TEXFLUSH while the draw state is valid.
    virtual void texflush() {}
    // prim, gif, strip, tri16, model, pfx colour, pfx split, flare query, half blend, post aa.
    virtual void command(const RvgCommand& /*command*/) {}
    // The flare batch.
    virtual bool flareBatchPending() { return false; }
    virtual void flareBatchFlush() {}
    // The per-frame draw notes, forgotten at each frame's close.
    virtual void frameReset() {}
    // Resolved runs: the bytes of a whole draw state (0: states are not kept), the state just
    // worked out saved into them (a reason when it cannot be replayed, else null), and a saved
    // state put back for replay `replay` (false when its targets changed: it is then worked out
    // from the registers). A state put back has its texture looked up again.
    virtual uint32_t stateSize() { return 0; }
    virtual const char* stateSave(uint8_t* /*out*/, RvgRunTarget* /*target*/) { return "a draw without its target"; }
    virtual bool stateLoad(const uint8_t* /*saved*/, uint64_t /*replay*/) { return false; }
    // The same for a change of texture registers alone: the bytes of its texture side (0: not
    // kept), the side textureOnly just gave saved (`texture_only` its answer), and a saved side
    // put back (or, when it no longer holds, taken as textureOnly takes it); textureOnly's answer.
    virtual uint32_t textureSize() { return 0; }
    virtual void textureSave(uint8_t* /*out*/, bool /*texture_only*/) {}
    virtual bool textureLoad(const uint8_t* /*saved*/) { return textureOnly(); }
};

RvgExecDraw& rvg_exec_draw();
// Installs a draw side; null puts the stand-in back.
void rvg_exec_draw_set(RvgExecDraw* draw);
