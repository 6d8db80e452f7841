// Stand-ins for the renderer units that do not exist yet. Each does the least the frame
// hand-off needs.
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"

bool rvg_gpu_queries_make(int) { return false; }
void rvg_gpu_queries_begin(int) {}
void rvg_gpu_queries_end(int) {}
bool rvg_gpu_queries_read(int, double*) { return false; }
void rvg_context_flush() {}
