// Installs the Direct3D queries of frame capture and of the GPU time sections (Windows, once
// the device exists).
#pragma once

void rvg_diag_queries_install();
