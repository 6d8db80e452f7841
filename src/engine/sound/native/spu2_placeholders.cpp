// Stand-ins for the sound processor's neighbours that are not built yet: the streamed voices
// and the music feeder. Each is replaced by the unit that owns it.
#include "engine/sound/native/spu2_state.h"

namespace spu2 {

// Stops the streamed voices' stream and the music feeder; nothing streams yet.
void streams_stop() {}

}  // namespace spu2
