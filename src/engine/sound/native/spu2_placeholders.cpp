// Stand-ins for the sound processor's neighbours that are not built yet: the streamed voices,
// the music feeder and the sound trace. Each is replaced by the unit that owns it.
#include "engine/sound/native/spu2_state.h"

namespace spu2 {

// Stops the streamed voices' stream and the music feeder; nothing streams yet.
void streams_stop() {}

// The trace's key-on lines and per-batch step; the trace level stays 0 until the trace exists.
void trace_key_on(const uint64_t*, const RegisterImage*, const VoiceBlock*) {}
void trace_batch_step() {}

}  // namespace spu2
