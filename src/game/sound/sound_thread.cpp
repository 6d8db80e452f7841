// The sound thread runs at priority 6, more urgent than the game's main loop, so a tick handed
// out by the frame step runs before the frame step goes on. It is a joinable console thread:
// stopping the music system deletes its tick semaphore (which wakes it) and waits for its end,
// so nothing of it is left running when the program ends.
#include "game/sound/sound_thread.h"

#include <atomic>
#include <cstring>

#include "base/stdlib/console_stdlib.h"
#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "game/sound/bgm_stream.h"
#include "game/sound/ee_voices.h"
#include "game/sound/music_data.h"
#include "game/sound/music_sources.h"
#include "game/sound/sequencer.h"
#include "game/sound/sound_banks.h"
#include "game/sound/sound_tick.h"
#include "kernel/console_clock.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace {

using kzqx_sound::InstBank;
using kzqx_sound::MusicInfFile;
using kzqx_sound::MusicSeqFile;

// Runs the sound work once per tick and holds the menus' sequenced music data. The handler for the
// end of vblank calls the tick code; the thread, woken through the tick semaphore, then steps the
// sequencer, commits the voices, updates the stream and refreshes a cached clock. Game threads
// load, play and free music under DataLock, while the clock copies and the sequencer's state are
// guarded by the interrupt lock instead. startMusicSystem() must come first, and stopMusicSystem()
// takes things down in an order that the still running thread can bear.
constexpr int kVblankEndCause = 3;
constexpr int kMenuBgm = 0;  // the menus' music volume
// The console's place for the music's samples, and the window for a larger music.ins.
constexpr uint32_t kMusicPlace = 0xAC000;
constexpr uint32_t kMusicPlaceEnd = 0x1D9020;
constexpr uint32_t kMusicWindow = 0xA00000;
constexpr uint32_t kMusicWindowEnd = 0x1200000;

// inf, bank and seq read from blocks held beside them, so they are closed before those blocks are
// freed. insRecord.header normally equals insHeader, but is a block of its own when the header did
// not fit the pool.
struct MusicSystem {
    int tickSema = -1;
    std::atomic<int> stopRequest{0};
    joinable_thread thread{-1, -1};
    int handler = -1;
    int dataLock = -1;
    bool running = false;
    std::atomic<uint64_t> ticks{0};
    // music/music.inf
    void* infBlock = nullptr;
    MusicInfFile inf;
    // music/music.ins header and music/music.seq
    void* insHeader = nullptr;  // the header pool of music.ins
    kzqx_sound::KZSOUNDINSTRUMENT insRecord;
    InstBank bank;
    void* seqBlock = nullptr;
    MusicSeqFile seq;
    // The cached console clock, under the interrupt lock.
    int64_t clockSeconds = 0;
    uint8_t clockRecord[8] = {};
    uint8_t localRecord[8] = {};
};

MusicSystem& music() {
    static MusicSystem m;
    return m;
}

// A whole game file in a game-heap block (waiting for it); null when it cannot be had.
void* loadWhole(const char* path, uint32_t* size) {
    FileEntry entry;
    if (!fsFindEntryWaiting(path, &entry)) return nullptr;
    void* block = loadFile(path, nullptr, 0, 1);
    *size = entry.size;
    return block;
}

// Holds the music data for one scope and does nothing while the semaphore does not exist. It must
// not be nested: a second lock in the same thread would wait for itself. That is why
// freeMusicData() takes none and code under the lock calls the sequencer's stop() directly.
class DataLock {
public:
    DataLock() : id_(music().dataLock) {
        if (id_ >= 0) kernel_wait_sema(id_);
    }
    ~DataLock() {
        if (id_ >= 0) kernel_signal_sema(id_);
    }
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

private:
    int id_;
};

// The conversions run before the lock, which then covers just the copying, so interrupts are off
// briefly and the three values belong to the same second.
void refreshCachedClock() {
    const int64_t seconds = clock_now_console();
    uint8_t clock[8], local[8];
    rtc_from_seconds(clock, uint64_t(seconds), 0);
    bcd_clock_from_seconds_local(local, uint64_t(seconds), 0);
    KernelInterruptsOff off;
    MusicSystem& m = music();
    m.clockSeconds = seconds;
    std::memcpy(m.clockRecord, clock, 8);
    std::memcpy(m.localRecord, local, 8);
}

void sound_thread_main(void*) {
    MusicSystem& m = music();
    auto& seq = kzqx_sound::sequencer();
    auto& voices = kzqx_sound::eeVoices();
    while (!m.stopRequest.load()) {
        kernel_wait_sema(m.tickSema);
        // Asked again after the wait, because deleting the semaphore also wakes the thread and no
        // tick should run then.
        if (m.stopRequest.load()) break;
        kzqx_sound::soundTickBegin();
        const int menu = settings_volume(kMenuBgm);
        // Before tick(), so that a changed menu volume reaches the sounding notes in this same
        // tick.
        if (seq.followMenuVolume(menu)) gamePrintf("music: sequenced menu music at %d%% of the game's\n", menu);
        seq.tick(voices);
        if (voices.up()) voices.commit(sound_tick_time());
        kzqx_sound::bgm_stream_update();
        refreshCachedClock();
        kzqx_sound::soundTickEnd();
        // Counted at the end, so the number is of finished ticks.
        m.ticks.fetch_add(1);
    }
    finishJoinableThread(&m.thread);
}

int vblankEndHandler(int) {
    sound_tick_vblank();
    return 1;
}

void attachMusicInf(MusicSystem& m) {
    uint32_t size = 0;
    m.infBlock = loadWhole("music/music.inf", &size);
    if (m.infBlock && !m.inf.open(m.infBlock, size)) {
        // A file that does not open is freed here, so infBlock is set exactly when inf is usable.
        gameHeapFree(m.infBlock);
        m.infBlock = nullptr;
    }
}

// The music's samples go to the console's place when they fit, else to the music window.
uint32_t musicPlace(int32_t samples) {
    // The console's place holds 0x1D9020 - 0xAC000 = 1232928 bytes. One byte more sends the
    // samples to the window, which holds 0x800000. The count must not be negative, as
    // checkBankFile() ensures.
    if (uint32_t(samples) + kMusicPlace <= kMusicPlaceEnd) return kMusicPlace;
    // The music window holds nothing but music.ins: the samples take it from its start.
    if (uint32_t(samples) <= kMusicWindowEnd - kMusicWindow) {
        gamePrintf("snd: music/music.ins: %d bytes of samples, more than its PS2 place (SPU 0x%05X..0x%05X): at SPU "
                   "0x%07X (the music's window)\n",
                   samples, kMusicPlace, kMusicPlaceEnd, kMusicWindow);
        return kMusicWindow;
    }
    gamePrintf("snd: music/music.ins: %d bytes of samples, more than its PS2 place (SPU 0x%05X..0x%05X), and the "
               "music's window is full: at 0x%05X (over the reverb)\n",
               samples, kMusicPlace, kMusicPlaceEnd, kMusicPlace);
    return kMusicPlace;
}

// Needs the data lock held and also clears up after a load that stopped halfway. The sequencer is
// detached first, since the sound thread may tick at any moment and would otherwise read freed
// blocks.
void freeMusicData(MusicSystem& m) {
    kzqx_sound::sequencer().attach(nullptr, nullptr);
    m.seq.close();
    m.bank.close();
    if (m.seqBlock) gameHeapFree(m.seqBlock);
    // Freed apart from the pool when the record kept the file's block; the comparison prevents
    // freeing the pool twice.
    if (m.insRecord.header && m.insRecord.header != m.insHeader) gameHeapFree(m.insRecord.header);
    if (m.insHeader) gameHeapFree(m.insHeader);
    m.seqBlock = m.insHeader = nullptr;
    m.insRecord = kzqx_sound::KZSOUNDINSTRUMENT();
}

}  // namespace

namespace kzqx_sound {
uint64_t soundThreadTicks() {
    return music().ticks.load();
}
}  // namespace kzqx_sound

bool musicSystemRunning() {
    return music().running;
}

// Sets up lock, voices, sequencer and clock before the thread exists, and adds the interrupt
// handler last, when there is a semaphore and a thread to serve it. Calling it while running
// changes nothing.
int startMusicSystem() {
    MusicSystem& m = music();
    if (m.running) return 0;
    m.dataLock = createSemaphoreRetrying(1);
    attachMusicInf(m);
    kzqx_sound::musicSourcesStart();
    kzqx_sound::raceMusicListLoad();
    kzqx_sound::EeVoices& voices = kzqx_sound::eeVoices();
    voices.setUp();
    voices.setTickRate(60);
    kzqx_sound::sequencer().setUp();
    voices.reverbAttributes(4, 0, 0, 4095, 4095);
    voices.reverbReturnVolume(4095, 4095);
    voices.reverbOn(1, 1);
    // Left at 1 by an earlier stop; without the reset a new thread would end at once.
    m.stopRequest = 0;
    m.ticks = 0;
    refreshCachedClock();
    m.tickSema = createSemaphoreRetrying(0);
    kzqx_sound::soundTickSetSemaphore(m.tickSema);
    startJoinableThread(&m.thread, sound_thread_main, nullptr, 6, nullptr, 4096);
    m.handler = kernel_add_intc_handler(kVblankEndCause, vblankEndHandler, 1);
    kernel_enable_intc(kVblankEndCause);
    m.running = true;
    // -1 means that music.inf could not be had; the system is running all the same and has to be
    // stopped.
    return m.infBlock ? 0 : -1;
}

void stopMusicSystem() {
    MusicSystem& m = music();
    if (!m.running) return;
    kzqx_sound::stopMusic();
    stopSequencedMusic();
    kzqx_sound::eeVoices().shutDown();
    // The sound thread is still alive here; once the data is detached its sequencer ticks return
    // early.
    freeSequencedMusic();
    m.inf.close();
    if (m.infBlock) gameHeapFree(m.infBlock);
    m.infBlock = nullptr;
    kernel_disable_intc(kVblankEndCause);
    if (m.handler >= 0) kernel_remove_intc_handler(kVblankEndCause, m.handler);
    m.handler = -1;
    // Must be set before the semaphore is deleted, or the woken thread would see no request and go
    // round its loop again.
    m.stopRequest = 1;
    // Takes the semaphore away from the tick code before its id stops being valid.
    kzqx_sound::soundTickSetSemaphore(-1);
    kernel_delete_sema(m.tickSema);  // its waiter wakes and sees the stop request
    m.tickSema = -1;
    // Past this point nothing else uses the thread's state, so the ids can be reset for another
    // start.
    joinThread(&m.thread);
    m.thread = {-1, -1};
    kernel_delete_sema(m.dataLock);
    m.dataLock = -1;
    kzqx_sound::musicSourcesStop();
    m.running = false;
}

// The lock keeps the sound thread from replacing the 64-bit value halfway through the read; the
// caller gets its low 32 bits.
uint32_t cachedClockNow() {
    KernelInterruptsOff off;
    return uint32_t(music().clockSeconds);
}

void cachedClockRecord(uint8_t record[8]) {
    KernelInterruptsOff off;
    std::memcpy(record, music().clockRecord, 8);
}

// A set insHeader marks the data as loaded, so a second call returns at once. Failures after the
// allocation go through freeMusicData(), which clears the mark and lets a later call try again.
int music_sequence_load() {
    MusicSystem& m = music();
    DataLock lock;
    if (m.insHeader) return 0;
    const char* ins = "music/music.ins";
    int32_t headerSize = 0, sampleSize = 0;
    const int check = kzqx_sound::checkBankFile(ins, true, &headerSize, &sampleSize);
    if (check != 0) {
        gamePrintf("snd: music/music.ins is not an INST bank: no sequenced music\n");
        return -1;
    }
    m.insHeader = gameHeapAlloc(size_t(headerSize));
    if (!m.insHeader) return -1;
    // The pool and the load pointer are shared with the other banks: they are lent to this one
    // load and put back right after it, so later banks do not land in the music's place.
    kzqx_sound::setSharedHeaderPool(m.insHeader, headerSize);
    const uint32_t previous = kzqx_sound::setCurrentLoadPointer(musicPlace(sampleSize));
    kzqx_sound::loadBank(&m.insRecord, ins, false);
    kzqx_sound::setCurrentLoadPointer(previous);
    kzqx_sound::setSharedHeaderPool(nullptr, 0);
    const kzqx_sound::KZSOUNDINSTRUMENT& r = m.insRecord;
    if (r.header_size == 0 || !m.bank.open(r.header, size_t(r.header_size), r.sound_address)) {
        freeMusicData(m);
        return -1;
    }
    uint32_t size = 0;
    m.seqBlock = loadWhole("music/music.seq", &size);
    if (!m.seqBlock || !m.seq.open(m.seqBlock, size)) {
        freeMusicData(m);
        return -1;
    }
    // Attached last, when both files are open, so a tick never meets a half-loaded pair.
    kzqx_sound::sequencer().attach(&m.seq, &m.bank);
    return 0;
}

void freeSequencedMusic() {
    MusicSystem& m = music();
    DataLock lock;
    // Stopping first marks the slots for release; their voices end at a tick while the system
    // runs.
    kzqx_sound::sequencer().stop();
    freeMusicData(m);
}

// Stops the old song in any case, so missing data or an unknown song leaves silence. A song of -1
// picks one at random from the source's list, and music.inf turns the choice into a song number in
// music.seq.
void playSequencedMusic(int source, int song, float gain) {
    MusicSystem& m = music();
    DataLock lock;
    auto& seq = kzqx_sound::sequencer();
    seq.stop();
    if (!seq.loaded()) return;
    const int count = m.inf.songCount(source);
    if (count <= 0) return;  // a source without songs plays nothing
    if (song == -1) song = ps2_rand() % count;
    kzqx_sound::MusicSong entry;
    if (!m.inf.song(source, song, &entry)) return;
    // Before start(), which computes the track volumes from the master set here.
    seq.setMusicGain(gain, settings_volume(kMenuBgm));
    seq.start(entry.seqSong);
}

int sequencedSongCount(int source) {
    DataLock lock;
    return music().inf.songCount(source);
}

// The output is written on success alone. This needs music.inf but not the bank or the sequence
// file.
bool sequencedSongNumber(int source, int song, int32_t* seqSong) {
    DataLock lock;
    kzqx_sound::MusicSong entry;
    if (!music().inf.song(source, song, &entry)) return false;
    *seqSong = entry.seqSong;
    return true;
}

void stopSequencedMusic() {
    DataLock lock;
    kzqx_sound::sequencer().stop();
}
