// The replacement loader: one state under one exclusive lock, one to three loader threads that
// take scans, loads, pre-cache jobs and dumps from two queues, and the operations of the texture
// cache, its upkeep and the texture menu. Files are read, decoded, converted and written outside
// the lock; the lock guards tables, queues and counters only.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/log/log.h"
#include "devices/osd/texture_menu.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_texrepl.h"
#include "engine/rvg/textures/rvg_texrepl_files.h"
#include "engine/texrepl/rvg_texrepl_cache.h"
#include "engine/texrepl/rvg_texrepl_dds.h"
#include "files/settings/settings.h"

namespace {

// texrepl_lookup moves an entry from not loaded to loading, and repl_run_load from there to loaded
// or failed. texrepl_trim takes idle loaded entries back to not loaded; texrepl_refresh does so
// for changed or failed files.
enum : uint8_t { kReplNotLoaded = 0, kReplLoading = 1, kReplLoaded = 2, kReplFailed = 3 };
// Scan is zero and the default kind of a job, which texrepl_start relies on when it queues an
// empty job.
enum : uint8_t { kReplJobScan = 0, kReplJobLoad = 1, kReplJobPreCache = 2, kReplJobDump = 3 };
// 192 MiB of pixels waiting to be written as dumps.
constexpr uint32_t kDumpPendingLimit = 0xC000000u;
// Both in seconds, on the texrepl_now clock.
constexpr double kTrimAge = 30.0, kKeepAfterOff = 300.0;

// One known replacement. It owns one reference each to the texture and the view, set while the
// state is loaded and null otherwise.
struct ReplacementEntry {
    ReplacementFile file;
    // preCacheQueued stops a second pre-cache job for the same file; a refresh that finds the file
    // changed clears it.
    uint8_t state = kReplNotLoaded, preCacheQueued = 0;
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    uint32_t width = 0, height = 0, meanColour = 0;
    uint8_t alphaMin = 0, alphaMax = 128;
    uint32_t dataSize = 0;
    double lastUse = 0;
    // Raised when a refresh replaces the file or retries a failure, so a load queued earlier can
    // tell that its result is out of date.
    uint32_t generation = 0;
};

// Carries its own copy of the file record and pixels, so a loader thread can work on it without
// the lock while the table changes.
struct TexreplJob {
    uint8_t kind = kReplJobScan;
    TextureKey key = 0;
    ReplacementFile file;
    bool refresh = false, selected = false;
    uint32_t generation = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Rate limiter for dumps that share a palette: how many came in the current one-second window, and
// until when the palette is refused.
struct PaletteRecord {
    double windowStart = 0, blockedUntil = 0;
    uint32_t count = 0;
};

// Made once by texrepl_start and kept for the life of the process, since the loader threads have
// no exit. The folder paths are filled in before those threads start, which is why they read them
// without the lock.
struct TexreplState {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
    // Normal holds the pre-cache jobs alone and is served when urgent is empty, so conversions in
    // bulk do not delay loads, scans or dumps.
    std::deque<std::unique_ptr<TexreplJob>> urgent, normal;
    std::unordered_map<TextureKey, ReplacementEntry> table;
    // loadedList is what texrepl_trim walks; usedList gathers the keys loaded since
    // texrepl_take_used last emptied it.
    std::vector<TextureKey> loadedList, usedList;
    // Keys already on disk or queued for it. A key goes in when its job is queued and comes out
    // again if the write fails.
    std::unordered_set<TextureKey> dumped, dumpedSelected;
    std::unordered_map<uint64_t, PaletteRecord> palettes;
    uint32_t pendingDumpBytes = 0;
    std::wstring dumpsRoot, preCacheFolder;
    std::vector<std::wstring> folders;
    bool listed = false;
    uint32_t files = 0, failedLoads = 0, dumpsWritten = 0, dumpsWaiting = 0, loadsWaiting = 0, preCacheMade = 0,
             preCacheWaiting = 0;
    bool refreshPending = false;
    // Result of a refresh scan, parked here until texrepl_refresh merges it.
    std::unique_ptr<ReplacementTable> refreshTable;
    uint32_t refreshesDone = 0, lastChanged = 0, lastNew = 0, lastGone = 0;
    // Must be in ascending key order, because the menu functions search it by halves.
    std::vector<RecentTexture> recent;
    // keptKey names the texture whose pixels are in keptPixels; it can lag behind selected until
    // that texture is offered again.
    TextureKey selected = 0, keptKey = 0;
    uint32_t keptWidth = 0, keptHeight = 0;
    std::vector<uint32_t> keptPixels;
};

// Atomics so that they can be read without the lock. Started turns true before the state exists,
// so code that needs the state tests the pointer too.
std::atomic<bool> g_repl_started{false}, g_repl_replace{true}, g_repl_pre_cache{true}, g_repl_compress{true}, g_repl_select_mode{false},
    g_repl_refresh_ready{false};
std::atomic<int> g_repl_dump{0};
// Time replacement was last switched off; negative means it has not been.
std::atomic<double> g_repl_switched_off{-1.0};
// The loaded counter lets texrepl_take_used skip the lock when nothing was loaded, and a budget of
// 0 means not worked out yet.
std::atomic<uint32_t> g_repl_loaded_counter{0}, g_repl_refresh_count{0}, g_repl_budget{0};
std::atomic<uint64_t> g_repl_selected_key{0}, g_repl_generation{0};
std::atomic<TexreplState*> g_repl_state{nullptr};

// Holds the lock for a scope. Slim reader/writer locks are not recursive, so code inside such a
// scope must not call a function that makes another hold.
class TexreplHold {
public:
    explicit TexreplHold(TexreplState* s) : s_(s) { AcquireSRWLockExclusive(&s_->lock); }
    ~TexreplHold() { ReleaseSRWLockExclusive(&s_->lock); }
    TexreplHold(const TexreplHold&) = delete;
    TexreplHold& operator=(const TexreplHold&) = delete;

private:
    TexreplState* s_;
};

void bump_generation() { g_repl_generation.fetch_add(1); }

std::string repl_key_text(TextureKey key) {
    char text[17];
    // The low half of the key is passed first, then the high half.
    texrepl_key_text(uint32_t(key), uint32_t(key >> 32), text);
    return text;
}

template <class T>
void repl_drop(T*& object) {
    if (!object) return;
    // A true answer means the reference has been taken over for later release; otherwise it is
    // released here. The pointer is nulled in both cases, so a second drop does nothing.
    if (!rvg_release_deferred(object)) object->Release();
    object = nullptr;
}

// Wakes one thread, enough for the single job just queued.
void repl_wake(TexreplState* s) { WakeConditionVariable(&s->wake); }

// The file's size and write time and the compress setting go into the name request along with the
// key and path, so loading, pre-caching and the clean-up in repl_run_scan must all build names
// here.
std::wstring texrepl_cache_name(const TexreplState& s, TextureKey key, const ReplacementFile& f, bool compress) {
    const std::u16string name = texrepl_cache_file_name(key, reinterpret_cast<const char16_t*>(f.path.data()),
                                                        f.path.size(), f.size, f.writeTime, compress);
    return s.preCacheFolder + std::wstring(name.begin(), name.end());
}

// Under the lock.
void repl_queue_precache_all(TexreplState* s) {
    for (auto& [key, entry] : s->table) {
        if (entry.preCacheQueued) continue;
        entry.preCacheQueued = 1;
        auto job = std::make_unique<TexreplJob>();
        job->kind = kReplJobPreCache;
        job->key = key;
        job->file = entry.file;
        s->normal.push_back(std::move(job));
        ++s->preCacheWaiting;
    }
    // Many jobs may have been added, so all the threads are woken.
    WakeAllConditionVariable(&s->wake);
}

// Under the lock.
void texrepl_publish_selection(TexreplState* s) {
    // Publishes 0 unless select mode is on and the dump setting is 1, so texrepl_selected_key
    // needs neither the lock nor those tests.
    g_repl_selected_key = g_repl_select_mode && g_repl_dump == 1 ? s->selected : 0;
}

void repl_list_folders(const TexreplState& s, ReplacementTable* combined) {
    for (const std::wstring& folder : s.folders) {
        ReplacementTable own;
        texrepl_list_files(folder, &own, 0);
        uint32_t used = 0;
        for (auto& [key, file] : own) {
            // Earlier folders win whatever the file kind. If a folder has 10 keys and 3 are
            // already taken, the log says 10 files, 7 used.
            if (combined->count(key)) continue;
            combined->emplace(key, std::move(file));
            ++used;
        }
        log_printf("textures: %s: %u replacement files (%u used)", texrepl_narrow(folder).c_str(),
                   uint32_t(own.size()), used);
    }
}

// Does both the first listing and the refresh. The disk work runs without the lock, which is taken
// only to hand over the result.
void repl_run_scan(TexreplState* s, const TexreplJob& job) {
    const double start = texrepl_now();
    auto table = std::make_unique<ReplacementTable>();
    repl_list_folders(*s, table.get());
    if (job.refresh) {
        TexreplHold hold(s);
        // The table is stored before the flag is raised, so whoever sees the flag finds the table
        // under the lock. The live entries are not touched here.
        s->refreshTable = std::move(table);
        g_repl_refresh_ready = true;
        return;
    }
    std::unordered_set<TextureKey> dumps, selected;
    texrepl_list_dumps(s->dumpsRoot + L"dumps\\", &dumps);
    texrepl_list_dumps(s->dumpsRoot + L"dumps_selected\\", &selected);
    uint32_t removed = 0;
    if (g_repl_pre_cache) {
        // Names for both compress settings are kept, so switching compression does not cost the
        // files made under the other one.
        std::unordered_set<std::wstring> keep;
        for (const auto& [key, file] : *table) {
            keep.insert(texrepl_cache_name(*s, key, file, true));
            keep.insert(texrepl_cache_name(*s, key, file, false));
        }
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW((s->preCacheFolder + L"*.kz8tex").c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring path = s->preCacheFolder + data.cFileName;
                if (!keep.count(path) && DeleteFileW(path.c_str())) ++removed;
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
    }
    uint32_t files;
    {
        TexreplHold hold(s);
        for (auto& [key, file] : *table) {
            ReplacementEntry& e = s->table[key];
            e.file = std::move(file);
        }
        s->files = files = uint32_t(s->table.size());
        // Merged rather than assigned, as texrepl_dump may have added keys while the folders were
        // being listed.
        s->dumped.insert(dumps.begin(), dumps.end());
        s->dumpedSelected = selected;
        // From here on texrepl_lookup gives real answers instead of "loading" for every key.
        s->listed = true;
        if (g_repl_pre_cache) repl_queue_precache_all(s);
    }
    bump_generation();
    log_printf("textures: %u folders listed in %.0f ms: %u replacement files; %u dumps there already%s",
               uint32_t(s->folders.size()), (texrepl_now() - start) * 1000.0, files, uint32_t(dumps.size()),
               removed ? "; old pre-cache files removed" : "");
}

// Prepares a file into a texture; `as_stored` tells a DDS file used byte for byte.
bool repl_prepare(const TexreplState& s, TextureKey key, const ReplacementFile& file, ReplacementTexture* texture,
             bool* as_stored, const char** reason) {
    *as_stored = false;
    *reason = "it could not be read";
    // Read once, so a setting changed midway cannot make the cache name disagree with how the
    // texture is converted.
    const bool compress = g_repl_compress, pre_cache = g_repl_pre_cache;
    const std::wstring cached = texrepl_cache_name(s, key, file, compress);
    std::vector<uint8_t> bytes;
    auto from_cache = [&]() { return pre_cache && texrepl_cache_read(cached, file.size, file.writeTime, texture); };
    RgbaImage image;
    if (file.kind != kReplacementDds) {
        // The pre-cache is tried before decoding, so a hit costs neither the decode nor its
        // reservation.
        if (from_cache()) return true;
        if (!texrepl_image_decode(file, &image)) {
            *reason = "it could not be decoded (or is over 8192 texels a side)";
            return false;
        }
    } else {
        // Reserved before the read and capped at 512 MiB, since texrepl_read_file refuses anything
        // that large: a 5 GiB file reserves 512 MiB and is then turned down.
        texrepl_reserve_decode(file.size >> 32 ? 0x20000000u : std::min<uint64_t>(file.size, 0x20000000u));
        if (!texrepl_read_file(file.path, &bytes, 0)) return false;
        const int parsed = texrepl_dds_parse(&bytes, texture, &image, reason);
        if (parsed == kDdsRefused) return false;
        // A DDS file used as stored returns before the pre-cache is looked at, since it needs no
        // conversion. That is known only after parsing, hence the order here differs from the
        // other kinds.
        if (parsed == kDdsAsStored) {
            *as_stored = true;
            return true;
        }
        bytes.clear();
        if (from_cache()) return true;
    }
    texrepl_convert(image, compress, texture);
    if (pre_cache) {
        texrepl_make_folders(s.preCacheFolder);
        // A failed write costs only the cached copy: it is logged and the texture in memory still
        // counts as prepared.
        if (!texrepl_cache_write(cached, file.size, file.writeTime, *texture)) {
            rvg_log_once("rvg-texrepl-cache", "textures: the pre-cache could not be written (%s)",
                         texrepl_narrow(cached).c_str());
        }
    }
    return true;
}

// Gives both objects or neither. The pointers passed in must be null or own a reference, because
// what they hold is dropped first.
bool repl_create_texture(const ReplacementTexture& x, ID3D11Texture2D** texture, ID3D11ShaderResourceView** view) {
    ID3D11Device* device = rvg_device();
    // 16 is the size of the init array below.
    if (!device || x.levels == 0 || x.levels > 16) return false;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = x.width;
    desc.Height = x.height;
    desc.MipLevels = x.levels;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT(x.format);
    desc.SampleDesc.Count = 1;
    // An immutable texture gets its contents at creation, so every level must be described in init
    // beforehand.
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA init[16];
    // Levels lie one after another from dataOffset. With an offset of 128 and levels of 64, 16 and
    // 4 bytes they start at 128, 192 and 208, and at ends as 212.
    size_t at = x.dataOffset;
    for (uint32_t i = 0; i < x.levels; ++i) {
        init[i].pSysMem = x.data.data() + at;
        init[i].SysMemPitch = texrepl_row_pitch(x.format, x.width, x.height, i);
        init[i].SysMemSlicePitch = 0;
        at += size_t(texrepl_level_size(x.format, x.width, x.height, i));
    }
    // Until now the level pointers were just computed, not read; this makes sure the last level
    // ends inside the data before the device reads any of them.
    if (at > x.data.size()) return false;
    repl_drop(*view);
    repl_drop(*texture);
    if (FAILED(device->CreateTexture2D(&desc, init, texture))) {
        *texture = nullptr;
        return false;
    }
    if (FAILED(device->CreateShaderResourceView(*texture, nullptr, view))) {
        *view = nullptr;
        // Without a view the texture is of no use to the caller, so it goes too.
        repl_drop(*texture);
        return false;
    }
    return true;
}

// Prepares and creates the texture with no lock held, then takes the lock to install it in the
// entry if the entry still wants this file.
void repl_run_load(TexreplState* s, const TexreplJob& job) {
    const double start = texrepl_now();
    ReplacementTexture x;
    bool as_stored;
    const char* reason;
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    bool ok = repl_prepare(*s, job.key, job.file, &x, &as_stored, &reason);
    if (ok && !repl_create_texture(x, &texture, &view)) {
        ok = false;
        reason = "the device refused it";
    }
    bool logged_failure = !ok;
    {
        TexreplHold hold(s);
        auto it = s->table.find(job.key);
        // The entry may have gone or moved on during the load. A job queued at generation 0 whose
        // file a refresh replaced finds 1 here; its result is dropped without a failure line, and
        // a later lookup queues the new file.
        if (it == s->table.end() || it->second.generation != job.generation) {
            repl_drop(view);
            repl_drop(texture);
            logged_failure = false;
            ok = false;
        } else if (ok) {
            ReplacementEntry& e = it->second;
            repl_drop(e.view);
            repl_drop(e.texture);
            e.texture = texture;
            e.view = view;
            e.width = x.width;
            e.height = x.height;
            e.meanColour = x.meanColour;
            e.alphaMin = x.alphaMin;
            e.alphaMax = x.alphaMax;
            // Limited to what 32 bits can hold instead of wrapping.
            e.dataSize = uint32_t(std::min<uint64_t>(texrepl_data_size(x.format, x.width, x.height, x.levels),
                                                     0xFFFFFFFFu));
            // Starts the idle time now; left at 0, the next texrepl_trim could drop the texture
            // before its first use.
            e.lastUse = texrepl_now();
            e.state = kReplLoaded;
            s->loadedList.push_back(job.key);
            s->usedList.push_back(job.key);
            g_repl_loaded_counter.fetch_add(1);
        } else {
            // A failure sticks: texrepl_lookup answers "none" for the key until a refresh resets
            // the entry.
            it->second.state = kReplFailed;
            ++s->failedLoads;
        }
        if (s->loadsWaiting) --s->loadsWaiting;
    }
    // Gives back whatever repl_prepare reserved on this thread, on success and failure alike.
    // After a load that reserved nothing it has no effect.
    texrepl_release_decode();
    if (logged_failure) {
        log_printf("textures: %s not used: %s", texrepl_narrow(job.file.path).c_str(), reason);
    } else if (ok && settings_file_log()) {
        log_printf("textures: %s: %s, %ux%u, %u levels, %.1f ms", repl_key_text(job.key).c_str(),
                   texrepl_narrow(job.file.path).c_str(), x.width, x.height, x.levels,
                   (texrepl_now() - start) * 1000.0);
    }
}

// Converts ahead of need so that a later load finds the pre-cache file. The setting is tested
// again here because it may have been switched off while the job waited.
void repl_run_precache(TexreplState* s, const TexreplJob& job) {
    bool made = false;
    if (g_repl_pre_cache) {
        const std::wstring path = texrepl_cache_name(*s, job.key, job.file, g_repl_compress);
        // Existence is enough to skip the work; the contents are checked when the file is loaded.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            bool wanted = true;
            if (job.file.kind == kReplacementDds) {
                std::vector<uint8_t> head;
                uint32_t flags = 0, levels = 0;
                // Reading just the head tells whether a DDS file needs converting, without loading
                // all of it.
                wanted = texrepl_read_file(job.file.path, &head, 148) && head.size() >= 128;
                if (wanted) {
                    std::memcpy(&flags, head.data() + 80, 4);
                    std::memcpy(&levels, head.data() + 28, 4);
                    // In a DDS file, offset 80 holds the pixel format flags, where 4 marks a
                    // four-character code, and offset 28 the level count. A file with such a code
                    // or with its own mip levels is passed over.
                    wanted = !(flags & 4) && levels <= 1;
                }
            }
            if (wanted) {
                ReplacementTexture x;
                bool as_stored;
                const char* reason;
                // A file used as stored left no pre-cache file, so it is not counted as made.
                made = repl_prepare(*s, job.key, job.file, &x, &as_stored, &reason) && !as_stored;
            }
        }
    }
    texrepl_release_decode();
    TexreplHold hold(s);
    if (s->preCacheWaiting) --s->preCacheWaiting;
    if (made) ++s->preCacheMade;
}

void repl_run_dump(TexreplState* s, const TexreplJob& job) {
    const std::wstring folder = s->dumpsRoot + (job.selected ? L"dumps_selected\\" : L"dumps\\");
    texrepl_make_folders(folder);
    const std::string text = repl_key_text(job.key);
    const bool ok = texrepl_png_write(folder + std::wstring(text.begin(), text.end()) + L".png", job.pixels.data(),
                                      job.width, job.height);
    if (!ok) {
        rvg_log_once("rvg-texrepl-dump", "textures: a dump could not be written (%s%s.png)",
                     texrepl_narrow(folder).c_str(), text.c_str());
    }
    TexreplHold hold(s);
    // Must match the sum added when the job was queued, or the pending total drifts; the
    // subtraction stops at 0.
    const uint32_t bytes = uint32_t(job.pixels.size() * 4);
    s->pendingDumpBytes -= std::min(s->pendingDumpBytes, bytes);
    if (s->dumpsWaiting) --s->dumpsWaiting;
    // On failure the key is taken out of its set again, so the texture may be dumped another time.
    if (ok) {
        ++s->dumpsWritten;
    } else {
        (job.selected ? s->dumpedSelected : s->dumped).erase(job.key);
    }
}

DWORD WINAPI repl_loader_thread(void*) {
    rvg_thread_releases_directly();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    // Already set: texrepl_start stores the pointer before it creates the threads.
    TexreplState* s = g_repl_state.load();
    for (;;) {
        std::unique_ptr<TexreplJob> job;
        {
            // Sleeping gives up the lock and waking takes it again. The queues are tested in a
            // loop because a thread can wake with nothing to do, or after another has taken the
            // job.
            TexreplHold hold(s);
            while (s->urgent.empty() && s->normal.empty()) SleepConditionVariableSRW(&s->wake, &s->lock, INFINITE, 0);
            std::deque<std::unique_ptr<TexreplJob>>& q = s->urgent.empty() ? s->normal : s->urgent;
            // The job leaves the queue under the lock and runs after the lock is dropped, so long
            // work on one thread does not block the others.
            job = std::move(q.front());
            q.pop_front();
        }
        switch (job->kind) {
        case kReplJobScan: repl_run_scan(s, *job); break;
        case kReplJobLoad: repl_run_load(s, *job); break;
        case kReplJobPreCache: repl_run_precache(s, *job); break;
        default: repl_run_dump(s, *job); break;
        }
    }
}

// --- the texture menu's operations ---

void texrepl_status(TextureMenuStatus* out) {
    *out = TextureMenuStatus{};
    // -1 says the selection is not in the recent list; a zero would point at the first entry.
    out->selected_index = -1;
    TexreplState* s = g_repl_state.load();
    if (!g_repl_started || !s) return;
    TexreplHold hold(s);
    out->listed = s->listed;
    out->folders = uint32_t(s->folders.size());
    out->files = s->files;
    out->loaded = uint32_t(s->loadedList.size());
    out->loads_waiting = s->loadsWaiting;
    out->failed = s->failedLoads;
    out->dumps_written = s->dumpsWritten;
    out->dumps_waiting = s->dumpsWaiting;
    out->pre_cache_made = s->preCacheMade;
    out->pre_cache_waiting = s->preCacheWaiting;
    out->recent_count = uint32_t(s->recent.size());
    out->selected_low = uint32_t(s->selected);
    out->selected_high = uint32_t(s->selected >> 32);
    out->refresh_pending = s->refreshPending;
    out->refreshes = s->refreshesDone;
    out->last_changed = s->lastChanged;
    out->last_new = s->lastNew;
    out->last_gone = s->lastGone;
    if (s->selected == 0) return;
    auto it = std::lower_bound(s->recent.begin(), s->recent.end(), s->selected,
                               [](const RecentTexture& r, TextureKey k) { return r.key < k; });
    bool in_list = it != s->recent.end() && it->key == s->selected;
    if (in_list) {
        out->selected_index = int32_t(it - s->recent.begin());
        out->width = it->width;
        out->height = it->height;
        out->replaced = it->replaced != 0;
    }
    out->dumped = s->dumpedSelected.count(s->selected) != 0;
    // True when the selected texture's pixels are at hand, the same condition
    // texrepl_dump_selected needs to succeed.
    out->kept = s->keptKey == s->selected && !s->keptPixels.empty();
    // A selection that has left the recent list can still show its size, taken from the kept
    // pixels.
    if (!in_list && out->kept) {
        out->width = uint16_t(s->keptWidth);
        out->height = uint16_t(s->keptHeight);
    }
}

void texrepl_set_select_mode(bool on) {
    TexreplState* s = g_repl_state.load();
    // The exchange returns the old value, so a call that changes nothing stops here without
    // raising the generation.
    if (!g_repl_started || !s || g_repl_select_mode.exchange(on) == on) return;
    {
        TexreplHold hold(s);
        texrepl_publish_selection(s);
    }
    bump_generation();
}

void texrepl_settings_changed() {
    TexreplState* s = g_repl_state.load();
    if (!g_repl_started || !s) return;
    // Taken before the settings are read again, so that switching the pre-cache on can be told
    // from its having been on.
    const bool pre_cache_before = g_repl_pre_cache;
    texrepl_sync_settings();
    {
        TexreplHold hold(s);
        texrepl_publish_selection(s);
        // Before the listing is done there is nothing to queue, and the scan queues the jobs
        // itself when it finishes.
        if (!pre_cache_before && g_repl_pre_cache && s->listed) repl_queue_precache_all(s);
    }
    bump_generation();
}

// Moves through the recent list in key order and wraps at both ends. An empty list clears the
// selection.
void texrepl_select_step(int32_t direction) {
    TexreplState* s = g_repl_state.load();
    if (!g_repl_started || !s) return;
    {
        TexreplHold hold(s);
        const size_t n = s->recent.size();
        if (n == 0) {
            s->selected = 0;
        } else {
            // Position of the selection, or where it would stand if it has left the list, so
            // stepping goes on from the same place.
            const size_t p = size_t(std::lower_bound(s->recent.begin(), s->recent.end(), s->selected,
                                                     [](const RecentTexture& r, TextureKey k) { return r.key < k; }) -
                                    s->recent.begin());
            const bool found = p < n && s->recent[p].key == s->selected;
            size_t at;
            if (s->selected == 0) {
                at = direction > 0 ? 0 : n - 1;
            } else {
                // With keys 10, 20, 30, forward from 30 gives (2 + 1) % 3 = 0, key 10. From 25, no
                // longer listed, p is 2: forward picks 30 and back (2 + 3 - 1) % 3 = 1, key 20.
                // Adding n keeps the unsigned value from wrapping at p = 0.
                at = (direction > 0 ? (found ? p + 1 : p) : p + n - 1) % n;
            }
            s->selected = s->recent[at].key;
        }
        texrepl_publish_selection(s);
    }
    bump_generation();
}

bool texrepl_dump_selected() {
    TexreplState* s = g_repl_state.load();
    if (!g_repl_started || !s) return false;
    TexreplHold hold(s);
    // The kept pixels must belong to the current selection; just after a step they may still be
    // the previous texture's.
    if (s->selected == 0 || s->keptKey != s->selected || s->keptPixels.empty()) return false;
    auto job = std::make_unique<TexreplJob>();
    job->kind = kReplJobDump;
    job->key = s->selected;
    job->selected = true;
    job->width = s->keptWidth;
    job->height = s->keptHeight;
    // A copy, so the same texture can be dumped again. Neither the dumped set nor the pending
    // limit is consulted for this explicit request.
    job->pixels = s->keptPixels;
    s->pendingDumpBytes += uint32_t(job->pixels.size() * 4);
    ++s->dumpsWaiting;
    s->dumpedSelected.insert(job->key);
    s->urgent.push_back(std::move(job));
    repl_wake(s);
    return true;
}

bool texrepl_refresh_request() {
    TexreplState* s = g_repl_state.load();
    // Refused while the pre-cache is on. True does not promise a new scan: a request made while
    // one is pending, or before the first listing, queues nothing.
    if (!g_repl_started || !s || g_repl_pre_cache) return false;
    TexreplHold hold(s);
    if (!s->refreshPending && s->listed) {
        s->refreshPending = true;
        auto job = std::make_unique<TexreplJob>();
        job->kind = kReplJobScan;
        job->refresh = true;
        // Put at the front, ahead of loads and dumps already waiting.
        s->urgent.push_front(std::move(job));
        repl_wake(s);
    }
    return true;
}

uint32_t texrepl_refresh_count() { return g_repl_refresh_count.load(); }

// Handed to the menu by address in texrepl_start, so it has static storage.
const TextureMenuEngine kMenuEngine = {texrepl_status,        texrepl_set_select_mode, texrepl_settings_changed,
                                       texrepl_select_step,   texrepl_dump_selected,   texrepl_refresh_request,
                                       texrepl_refresh_count};

}  // namespace

double texrepl_now() {
    // Read once on first use, as the counter's frequency is fixed while the system runs.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / frequency;
}

void texrepl_sync_settings() {
    const bool replace = settings_textures_replace();
    // The exchange gives the old value, so the time is recorded on the change from on to off and
    // not on later calls with it still off.
    if (g_repl_replace.exchange(replace) && !replace) g_repl_switched_off = texrepl_now();
    g_repl_pre_cache.exchange(settings_textures_pre_cache());
    g_repl_compress.exchange(settings_textures_compress());
    g_repl_dump.exchange(settings_textures_dump());
}

void texrepl_start() {
    // Later calls return here, including after a failed allocation; the state pointer then stays
    // null and the other functions answer as if off.
    if (g_repl_started.exchange(true)) return;
    TexreplState* s = new (std::nothrow) TexreplState;
    if (!s) return;
    g_repl_state = s;
    texrepl_sync_settings();
    char buffer[1024];
    settings_texture_replacement_folder(buffer, sizeof buffer);
    s->dumpsRoot = texrepl_widen(buffer);
    settings_texture_cache_folder(buffer, sizeof buffer);
    s->preCacheFolder = texrepl_widen(buffer);
    for (int i = 0, n = settings_texture_folder_count(); i < n; ++i) {
        settings_texture_folder(i, buffer, sizeof buffer);
        if (buffer[0]) s->folders.push_back(texrepl_widen(buffer));
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const DWORD cpus = info.dwNumberOfProcessors;
    // For example 2 processors give one thread, 6 give two and 16 give three.
    const int threads = cpus < 4 ? 1 : cpus < 8 ? 2 : 3;
    for (int i = 0; i < threads; ++i) {
        HANDLE h = CreateThread(nullptr, 0, repl_loader_thread, reinterpret_cast<void*>(intptr_t(i)), 0, nullptr);
        // Closing the handle does not stop the thread; nothing here waits for it.
        if (h) CloseHandle(h);
    }
    {
        TexreplHold hold(s);
        // A job with default values is the first scan, so the folders are listed on a loader
        // thread and not on the caller's.
        s->urgent.push_back(std::make_unique<TexreplJob>());
        repl_wake(s);
    }
    texture_menu_set_engine(&kMenuEngine);
}

bool texrepl_active() { return g_repl_started && g_repl_state.load() && (g_repl_replace || g_repl_dump != 0); }
bool texrepl_replace_on() { return g_repl_replace; }

// Answers at once and never waits for a file: the first request for a key queues its load and
// reports "loading", and later ones report the outcome.
int texrepl_lookup(TextureKey key, ReplacementLookup* out) {
    TexreplState* s = g_repl_state.load();
    if (!s || !g_repl_replace) return kTexreplNone;
    TexreplHold hold(s);
    // Until the first scan is in, no key can be ruled out, so each one is reported as loading.
    if (!s->listed) return kTexreplLoading;
    auto it = s->table.find(key);
    if (it == s->table.end()) return kTexreplNone;
    ReplacementEntry& e = it->second;
    switch (e.state) {
    case kReplFailed: return kTexreplNone;
    case kReplLoaded:
        e.lastUse = texrepl_now();
        if (out) {
            // The references added here belong to the caller, who must release them; they keep the
            // objects alive if texrepl_trim drops the entry's own.
            e.texture->AddRef();
            e.view->AddRef();
            out->texture = e.texture;
            out->view = e.view;
            out->width = e.width;
            out->height = e.height;
            out->meanColour = e.meanColour;
            out->alphaMin = e.alphaMin;
            out->alphaMax = e.alphaMax;
            out->dataSize = e.dataSize;
        }
        return kTexreplReady;
    case kReplNotLoaded: {
        // Changed under the same lock that found it not loaded, so further lookups do not queue
        // the file twice.
        e.state = kReplLoading;
        auto job = std::make_unique<TexreplJob>();
        job->kind = kReplJobLoad;
        job->key = key;
        job->file = e.file;
        job->generation = e.generation;
        s->urgent.push_back(std::move(job));
        ++s->loadsWaiting;
        repl_wake(s);
        return kTexreplLoading;
    }
    default: return kTexreplLoading;
    }
}

// With no output this still starts the load or renews the last use, and adds no references.
void texrepl_exists(TextureKey key) { texrepl_lookup(key, nullptr); }

void texrepl_take_used(std::vector<TextureKey>* keys) {
    keys->clear();
    TexreplState* s = g_repl_state.load();
    if (!s || g_repl_loaded_counter.load() == 0) return;
    TexreplHold hold(s);
    // Hands over the gathered keys and leaves the caller's emptied vector to be filled next.
    keys->swap(s->usedList);
    // Loads raise the counter under this same lock, so none can slip in between the swap and the
    // reset.
    g_repl_loaded_counter = 0;
}

// Merges a finished refresh scan into the table. On true, keys holds each key that went, came,
// changed or is to be retried after a failure; unchanged replacements stay loaded.
bool texrepl_refresh(std::vector<TextureKey>* keys) {
    keys->clear();
    TexreplState* s = g_repl_state.load();
    if (!s || !g_repl_refresh_ready.load()) return false;
    uint32_t changed = 0, added = 0, gone = 0, files;
    {
        TexreplHold hold(s);
        std::unique_ptr<ReplacementTable> fresh = std::move(s->refreshTable);
        g_repl_refresh_ready = false;
        if (!fresh) fresh = std::make_unique<ReplacementTable>();
        for (auto it = s->table.begin(); it != s->table.end();) {
            ReplacementEntry& e = it->second;
            auto f = fresh->find(it->first);
            if (f == fresh->end()) {
                keys->push_back(it->first);
                ++gone;
                repl_drop(e.view);
                repl_drop(e.texture);
                // erase returns the next entry, which is why the loop advances by hand.
                it = s->table.erase(it);
                continue;
            }
            const bool same = f->second.path == e.file.path && f->second.size == e.file.size &&
                              f->second.writeTime == e.file.writeTime;
            // A failed file is tried again even when unchanged, and its key is reported, but it
            // does not count as changed.
            if (!same || e.state == kReplFailed) {
                e.file = std::move(f->second);
                // Makes a load still running for the old file discard its result in repl_run_load.
                ++e.generation;
                repl_drop(e.view);
                repl_drop(e.texture);
                e.state = kReplNotLoaded;
                e.preCacheQueued = 0;
                keys->push_back(it->first);
                if (!same) ++changed;
            }
            // Matched files are taken out, so what remains after the loop is exactly the new ones.
            fresh->erase(f);
            ++it;
        }
        for (auto& [key, file] : *fresh) {
            s->table[key].file = std::move(file);
            keys->push_back(key);
            ++added;
        }
        ++s->refreshesDone;
        s->files = files = uint32_t(s->table.size());
        // Entries that had failed were just reset or removed, so the count starts afresh.
        s->failedLoads = 0;
        // Allows texrepl_refresh_request to queue the next scan.
        s->refreshPending = false;
        s->lastChanged = changed;
        s->lastNew = added;
        s->lastGone = gone;
    }
    g_repl_refresh_count.fetch_add(1);
    log_printf("textures: refreshed: %u files changed, %u new, %u gone (%u in all)", changed, added, gone, files);
    return true;
}

uint64_t texrepl_generation() { return g_repl_generation.load(); }

uint32_t texrepl_budget() {
    if (uint32_t b = g_repl_budget.load()) return b;
    uint64_t budget = 0x20000000u;
    ID3D11Device* device = rvg_device();
    IDXGIDevice* dxgi = nullptr;
    IDXGIAdapter* adapter = nullptr;
    DXGI_ADAPTER_DESC desc;
    if (device && SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi))) &&
        SUCCEEDED(dxgi->GetAdapter(&adapter)) && SUCCEEDED(adapter->GetDesc(&desc))) {
        // Half the dedicated memory, held between 512 MiB and 3 GiB: 2 GiB gives 1 GiB, and 8 GiB
        // gives 3 GiB. The upper bound also keeps the result within 32 bits.
        budget = std::clamp<uint64_t>(uint64_t(desc.DedicatedVideoMemory) / 2, 0x20000000u, 0xC0000000u);
    }
    if (adapter) adapter->Release();
    if (dxgi) dxgi->Release();
    // Kept for later calls, including the 512 MiB used when the adapter could not be asked.
    g_repl_budget = uint32_t(budget);
    log_printf("textures: up to %u MB of replacements kept loaded", uint32_t(budget >> 20));
    return uint32_t(budget);
}

void texrepl_trim() {
    TexreplState* s = g_repl_state.load();
    if (!s) return;
    const double now = texrepl_now();
    TexreplHold hold(s);
    std::vector<TextureKey> kept;
    for (TextureKey key : s->loadedList) {
        auto it = s->table.find(key);
        // Keys whose entry was removed or reset since loading fall out of the list here.
        if (it == s->table.end() || it->second.state != kReplLoaded) continue;
        ReplacementEntry& e = it->second;
        if (now - e.lastUse > kTrimAge) {
            repl_drop(e.view);
            repl_drop(e.texture);
            // The entry itself stays, so the next lookup simply loads the file again.
            e.state = kReplNotLoaded;
        } else {
            kept.push_back(key);
        }
    }
    s->loadedList.swap(kept);
}

bool texrepl_keep_loaded() {
    if (g_repl_replace) return true;
    const double off = g_repl_switched_off.load();
    // True for 300 seconds after replacement was switched off, so switching it back on soon need
    // not reload everything.
    return off >= 0 && texrepl_now() - off < kKeepAfterOff;
}

void texrepl_dump(TextureKey key, const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t palette) {
    TexreplState* s = g_repl_state.load();
    if (g_repl_dump != 2 || !g_repl_started || !s || width == 0 || height == 0) return;
    const double now = texrepl_now();
    {
        TexreplHold hold(s);
        // A cheap first test, so a texture already dumped costs no pixel copy.
        if (s->dumped.count(key)) return;
    }
    auto job = std::make_unique<TexreplJob>();
    job->kind = kReplJobDump;
    job->key = key;
    job->width = width;
    job->height = height;
    job->pixels.assign(pixels, pixels + size_t(width) * height);
    TexreplHold hold(s);
    // Tested again because the lock was free during the copy and another thread may have queued
    // the same key.
    if (s->dumped.count(key)) return;
    if (palette != 0) {
        PaletteRecord& r = s->palettes[palette];
        if (now < r.blockedUntil) {
            // Each refused attempt moves the end forward, so the palette must go without attempts
            // for 5 seconds before its textures are dumped again.
            r.blockedUntil = now + 5;
            return;
        }
        if (now - r.windowStart > 1) {
            r.windowStart = now;
            r.count = 0;
        }
        // Counts new textures using this palette within a second of the window's start: eleven
        // pass, and the twelfth blocks the palette.
        if (++r.count >= 12) {
            r.blockedUntil = now + 5;
            rvg_log_once("rvg-texrepl-animated",
                         "textures: a texture whose palette is animated is not dumped at every step (Select mode "
                         "dumps the step shown)");
            return;
        }
        // Bounds the memory spent on palettes by forgetting them all. This ends the life of r,
        // which must not be used after it.
        if (s->palettes.size() > 65536) s->palettes.clear();
    }
    // Tested before this dump is added, so the total can pass the limit by one texture. The key is
    // not marked as dumped, which leaves it free to be offered again.
    if (s->pendingDumpBytes > kDumpPendingLimit) {
        rvg_log_once("rvg-texrepl-dumpfull",
                     "textures: the dumps wait for the disk: some textures are dumped when they are decoded again");
        return;
    }
    // Marked when queued rather than when written, so no second job is made meanwhile;
    // repl_run_dump removes the mark if writing fails.
    s->dumped.insert(key);
    s->pendingDumpBytes += uint32_t(job->pixels.size() * 4);
    ++s->dumpsWaiting;
    s->urgent.push_back(std::move(job));
    repl_wake(s);
}

void texrepl_offer_selected(TextureKey key, const uint32_t* pixels, uint32_t width, uint32_t height) {
    TexreplState* s = g_repl_state.load();
    if (!s) return;
    TexreplHold hold(s);
    // Compared under the lock, as the menu may have moved on since the caller read the selected
    // key.
    if (key != s->selected) return;
    s->keptKey = key;
    s->keptWidth = width;
    s->keptHeight = height;
    s->keptPixels.assign(pixels, pixels + size_t(width) * height);
}

bool texrepl_select_on() { return g_repl_select_mode && g_repl_dump == 1; }

void texrepl_set_recent(std::vector<RecentTexture>* list) {
    TexreplState* s = g_repl_state.load();
    if (!s) return;
    TexreplHold hold(s);
    // The caller gets the previous list back in exchange. The new one must be sorted by key for
    // the searches in texrepl_status and texrepl_select_step.
    s->recent.swap(*list);
}

TextureKey texrepl_selected_key() { return g_repl_selected_key.load(); }
