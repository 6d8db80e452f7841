// Fuzz target: a model set from a disc image or a mod. Whatever it holds, relocation either
// refuses it and leaves it unchanged, or relocates it so that drawing every model at every level
// and branch, and stepping, timing and resetting its animations, stays inside the set's block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/model_set.h"

namespace {

class FuzzBranches : public ModelSet::Callback {
public:
    int selectBranch(int key) override { return (key + turn) % 4 - 1; }
    int levelOfDetail(float) override { return turn % 5; }
    int turn = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    constexpr size_t kFront = 64;
    std::vector<uint8_t> memory(kFront + size);
    std::memcpy(memory.data() + kFront, data, size);
    rvg_game_memory_set(memory.data(), memory.size());
    uint8_t* set = memory.data() + kFront;
    auto bytes = uint32_t(size);
    std::vector<uint8_t> before(memory);
    if (!relocateModelSet(set, bytes, "fuzz")) {
        if (memory != before) std::abort();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        return 0;
    }
    if (modelSetCheck(set, bytes) != nullptr) std::abort();
    std::vector<uint8_t> once(memory);
    if (!relocateModelSet(set, bytes) || memory != once) std::abort();

    static std::vector<uint8_t> packets(256 * 1024);
    rvgWorldScale(0, 1, 1, 1);
    rvgContext.attribTop = 0;
    rvgContextReset();
    gfx_set_buffer(packets.data(), uint32_t(packets.size()));
    rvgBeginFrame();
    rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
    rvgDepthBuffer(0x40000, '1');
    FuzzBranches branches;
    setModelSetCallback(&branches);
    setLodProjectionScale(100);
    setModelLodMode(2);
    setTextureLodEnabled(true);
    for (int turn = 0; turn < 4; ++turn) {
        branches.turn = turn;
        drawModelSet(set);
        stepModelSetAnimations(set, 0.25f * float(turn), -1);
        setModelSetAnimationTime(set, 0.5f);
    }
    resetModelSetPaletteAnims(set, -1);
    selectModelSetMaterials(set, 1);
    selectModelSetClutVariation(set, 1);
    drawModelSetModel(set, 0);
    setModelSetCallback(nullptr);
    setTextureLodEnabled(false);
    setModelLodMode(0);
    rvgEndFrame();
    // The set's texture sets leave the list of sets drawn from memory before its block goes, as
    // the game's owners of a set do.
    modelSetForgetTextures(set);
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    return 0;
}
