// Stand-in for the sound processor's streamed voices until their unit is built.
#include "engine/sound/native/spu2_state.h"

namespace spu2 {

// Stops the streamed voices' stream (not built yet) and the music feeder.
void streams_stop() {
    pcm_feeder_stop();
}

}  // namespace spu2
