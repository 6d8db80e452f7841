// Stand-in until the graphics library starts the renderer from the game: the program brings up
// the D3D and submit threads and the pipeline right after the device, as the executor's set-up
// will.
#include "engine/rvg/native/rvg_d3d.h"
#include "engine/rvg/native/rvg_queue.h"
#include "platform/startup.h"

void renderer_start() {
    rvg_d3d_thread_start();
    rvg_submit_thread_start();
    rvg_pipeline_init();
}
