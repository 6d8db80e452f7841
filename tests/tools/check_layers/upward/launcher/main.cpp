#include "kz8pc/start.h"
