// Stand-ins for the services of areas not built yet: the saves, the on-screen notices and the
// input map. Each goes when its area is built.
#include <atomic>
#include <cstddef>

#include "platform/neighbours.h"
#include "platform/settings_value.h"

// --- saves -------------------------------------------------------------------------------------

std::wstring saves_root(const std::wstring& shared_folder, const std::wstring&) {
    std::wstring root = shared_folder;
    if (!root.empty() && root.back() != L'\\' && root.back() != L'/') root += L'\\';
    return root + L"saves\\Veloran 3 Q-Line\\";
}

// --- on-screen notices -------------------------------------------------------------------------

void osd_notice_post(const char*) {}

