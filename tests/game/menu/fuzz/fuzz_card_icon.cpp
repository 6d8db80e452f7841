// Fuzz target of the memory-card icon reader: any bytes as an ".ico" file named by another
// program's save, through the check, the decoding with lights, the weights and the morph.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/menu/memcard/card_icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kzqx_menu;
    std::vector<uint8_t> file(data, data + size);  // exactly the file's bytes, nothing past them
    int32_t need = cardIconModelSize(file.data(), file.size());
    if (need <= 0) return 0;
    std::vector<uint8_t> buffer(size_t(need), 0xCD);
    const float directions[12] = {0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    const float colours[12] = {1, 0.5f, 0.25f, 0, 0.3f, 0.3f, 0.3f, 0, 0, 0, 1, 0};
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 0};
    CardIconLights lights;
    cardIconLights(&lights, directions, colours, ambient);
    CardIconModel* model = cardIconDecode(buffer.data(), buffer.size(), file.data(), file.size(), &lights);
    if (!model) return 0;
    std::vector<int16_t> positions(size_t(model->vertexCount) * 3);
    for (float t : {0.0f, 0.7f, 123.4f}) {
        int32_t weights[kCardIconShapeSlots];
        cardIconShapeWeights(*model, t, weights);
        cardIconMorph(*model, weights, positions.data());
    }
    return 0;
}
