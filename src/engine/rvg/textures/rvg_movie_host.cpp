// Without Direct3D no shared texture opens: a movie decoded on a graphics card never reaches a
// host build.
#include "engine/rvg/textures/rvg_movie.h"

const RvgMovieDevice* rvg_movie_platform_device() { return nullptr; }
