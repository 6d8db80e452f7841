// Stand-in until the memory cards exist: no card is ever being written. A file of its own so
// that tests can put a card that is busy in its place.
#include "platform/window_services.h"

bool memcard_busy() { return false; }
