// Effect banks go to the console's places in the first 2 MiB of sound memory; one larger than
// its place goes to the effects' window instead of overwriting what follows it. se.inf's names
// and the banks' tone tables are read through checked offsets: a damaged file leaves its sounds
// silent, never read past.
#include "game/sound/effect_banks.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/stdlib/game_printf.h"
#include "engine/sound/spu2.h"
#include "files/game/game_file.h"
#include "game/file/game_volume.h"
#include "game/sound/ee_voices.h"
#include "game/sound/sound_windows.h"
#include "kernel/game_heap.h"

namespace kzqx_sound {
namespace {

// Largest se.inf accepted, 1 MiB. readWhole tests the size before it makes room for the bytes, so
// a damaged length cannot ask for a huge buffer.
constexpr uint32_t kLargestSeInf = 1 << 20;

// The position here is the sound index that callers pass, and the spelling must equal the name in
// se.inf exactly. Reordering this list changes which effect an index plays, and the Pod's names
// must stay together from kFirstPodSound to the end.
const char* const kNames[kSoundNames] = {
    "buy", "cancel", "car_wash", "cursor", "disable", "next", "oil", "ok", "param", "return", "select", "slide",
    "wheel", "b_off", "body_noiz", "clash", "clash2", "clash3", "clash4", "clash5", "count_d", "count_s", "heri",
    "in_car", "off_bound", "off_roadnoiz", "off_skill", "on_bound", "on_road", "on_skill", "rain_noiz", "rumble",
    "turbine", "turbine2", "air", "city", "crowds", "sea", "tunnel", "tunnel2", "pod_genki", "pod_iya",
    "pod_kowai1", "pod_kowai2", "pod_kyoro", "pod_naku", "pod_nemui", "pod_odoroku", "pod_okoru", "pod_sabishii",
    "pod_wink"};

// A stretch of sound memory filled from the bottom: current is where the next bank goes, end is
// the first byte past the stretch. A bank that exactly reaches end still fits.
struct Place {
    uint32_t current, end;
};

// code packs three fields: the bank in the top 8 bits, the first program in bits 12 to 23, the
// second program in the low 12. For example 0x02005006 is bank 2, program 5, second program 6.
struct SeEntry {
    std::string name;
    uint32_t code;
};

// State shared by all the functions below. A sound index goes through nameEntry to a row of se,
// whose code picks the bank and program; banks, headerBlock and inst are parallel arrays with the
// same bank index. seLoaded guards the lookups by name.
struct Effects {
    KZSOUNDINSTRUMENT banks[kEffectBanks];
    void* headerBlock[kEffectBanks] = {};  // each bank's header pool
    InstBank inst[kEffectBanks];
    bool seLoaded = false;
    std::vector<SeEntry> se;
    // Row in se for each sound index, or -1 for a name that must stay silent.
    int nameEntry[kSoundNames];
    bool podOn = false;
    float raceFactor = 1.0f, effectsOn = 1.0f, level = 1.0f;
    bool muted = false;
};

Effects& effects() {
    static Effects e;
    return e;
}

// Extra gain for whatever the current thread plays. It scales both tones and notes, and at zero or
// below they are not started. playSoundEffect and playMenuEffect borrow it and put the old value
// back.
thread_local float t_effectVolume = 1.0f;
thread_local SoundNoteTraceMark t_traceMark;

// Built byte by byte, so it works at any alignment and on any host byte order.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Ordinary sounds fall back to row 0 of se.inf when their name is not found, while Pod sounds fall
// back to -1, which is silence.
void resetNames(Effects& e) {
    for (int i = 0; i < kSoundNames; ++i) e.nameEntry[i] = i < kFirstPodSound ? 0 : -1;
}

// Reads the whole file into bytes; false when it cannot be had.
bool readWhole(const char* path, uint32_t largest, std::vector<uint8_t>* bytes) {
    char host[512];
    if (fsLocate(path, host, sizeof host, nullptr, nullptr) != 0) return false;
    const int handle = game_file_open(host);
    if (handle < 0) return false;
    const uint64_t size = game_file_size(handle);
    // Judged before the resize and the read; an oversized file still passes through the close
    // below.
    bool ok = size <= largest;
    if (ok) {
        bytes->resize(size_t(size));
        ok = game_file_read(handle, 0, bytes->data(), uint32_t(size)) == int64_t(size);
    }
    game_file_close(handle);
    return ok;
}

// se.inf: +8 base, +12 count, +16 entries {name pointer, code}; names resolved against base.
bool parseSeInf(const std::vector<uint8_t>& b, std::vector<SeEntry>* out) {
    if (b.size() < 16) return false;
    const uint32_t base = le32(&b[8]), count = le32(&b[12]);
    // Dividing the room left, rather than multiplying count by 8, keeps a huge count from wrapping
    // past the test. A 40-byte file has 24 bytes after its header, so it may claim at most 3
    // entries.
    if (count > (b.size() - 16) / 8) return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Turns the stored pointer into a file offset: base 0x100000 and pointer 0x100040 give
        // 0x40. A pointer below base wraps to a very large unsigned value and so fails the size
        // test that follows.
        const uint32_t at = le32(&b[16 + 8 * size_t(i)]) - base;
        SeEntry entry{"", le32(&b[20 + 8 * size_t(i)])};
        if (at < b.size()) {
            // The search stops at the end of the file; a name with no terminator before that
            // leaves the entry unnamed.
            const void* zero = std::memchr(&b[at], 0, b.size() - at);
            if (zero) entry.name.assign(reinterpret_cast<const char*>(&b[at]), static_cast<const uint8_t*>(zero) - &b[at]);
        }
        out->push_back(std::move(entry));  // an entry whose name lies outside keeps its place, unnamed
    }
    return true;
}

// A bank's header pool, and the loader's block when the header stayed there.
void freeBankHeader(Effects& e, int bank) {
    KZSOUNDINSTRUMENT& r = e.banks[bank];
    // Closed before the header it was opened on is freed.
    e.inst[bank].close();
    // The header may lie in the pool block itself or in a block of its own. The comparison keeps a
    // shared block from being freed twice.
    if (r.header && r.header != e.headerBlock[bank]) gameHeapFree(r.header);
    if (e.headerBlock[bank]) gameHeapFree(e.headerBlock[bank]);
    e.headerBlock[bank] = nullptr;
    r = KZSOUNDINSTRUMENT();
}

// Loads one bank into its slot and returns 0 when it was loaded, -1 when the file is not there, -2
// when it is no bank or there is no memory for its header. The file is checked before the slot is
// emptied, so a failed check leaves the earlier bank as it was. A bank with a bad tone table still
// returns 0, but with header_size 0.
int loadEffectBank(Effects& e, int bank, const char* path, Place& place, bool wait, bool engn = false) {
    int32_t headerSize = 0, sampleSize = 0;
    const int check = checkBankFile(path, wait, &headerSize, &sampleSize);
    if (check == -2) {
        gamePrintf("snd: %s is not an ENGN / INST sound bank: not loaded\n", path);
        return -2;
    }
    if (check == -1) return -1;
    KZSOUNDINSTRUMENT& r = e.banks[bank];
    freeBankHeader(e, bank);
    e.headerBlock[bank] = gameHeapAlloc(size_t(headerSize));
    if (!e.headerBlock[bank]) {
        gamePrintf("snd: %s: no memory for its %d-byte header: not loaded\n", path, headerSize);
        return -2;
    }
    // Window space is reserved and released under the address of the slot's record, so what an
    // earlier load of this slot held is given back before a new reservation.
    soundWindowRelease(kEffectsWindow, &r);
    uint32_t address = place.current;
    bool inPlace = true;
    // Added in 64 bits so that a large sample size cannot wrap. An untouched place of
    // 0x5040..0xAC000 takes up to 0xA6FC0 bytes.
    if (uint64_t(place.end) < uint64_t(place.current) + uint32_t(sampleSize)) {
        const int64_t at = soundWindowReserve(kEffectsWindow, sampleSize, &r);
        if (at >= 0) {
            gamePrintf("snd: %s: %d bytes of samples, more than its PS2 place (SPU 0x%05X..0x%05X): at SPU 0x%07X (the "
                       "effects' window)\n",
                       path, sampleSize, place.current, place.end, uint32_t(at));
            address = uint32_t(at);
            // Keeps place.current where it is, so the next bank can still use the room this one
            // was too big for.
            inPlace = false;
        } else {
            gamePrintf("snd: %s: %d bytes of samples, more than its PS2 place (SPU 0x%05X..0x%05X), and the effects' "
                       "window is full: at 0x%05X (over what follows)\n",
                       path, sampleSize, place.current, place.end, place.current);
        }
    }
    // The pool and the load pointer are settings of the loader, not arguments, so both must be in
    // place before loadBank runs. The pool is taken away again right after, so that a later load
    // does not use this bank's block.
    setSharedHeaderPool(e.headerBlock[bank], headerSize);
    setCurrentLoadPointer(address);
    loadBank(&r, path, engn);
    setSharedHeaderPool(nullptr, 0);
    // The loader's pointer has moved with the load; taking it over makes the next bank in this
    // place follow this one.
    if (inPlace) place.current = currentLoadPointer();
    // An ENGN bank (the road noise) has sample tables, not tones: the cars read its header.
    if (!engn && r.header_size != 0 && !e.inst[bank].open(r.header, size_t(r.header_size), r.sound_address, false)) {
        gamePrintf("snd: %s: its tone or instrument table lies outside its header: silent\n", path);
        // Zero is the mark toneOf tests, so the bank's sounds are refused from here on although
        // the load itself returns 0.
        r.header_size = 0;
    }
    return 0;
}

// Resolves a se.inf code to a tone; second selects the low program field instead of the first. The
// bank number is tested before it indexes anything, and an ENGN bank is refused because its tone
// table is never opened.
bool toneOf(const Effects& e, uint32_t code, bool second, BankTone* out) {
    const int bank = int(code >> 24);
    const int program = int(second ? code & 0xFFF : (code >> 12) & 0xFFF);
    if (bank >= kEffectBanks || e.banks[bank].header_size == 0 || !e.inst[bank].isOpen()) return false;
    return e.inst[bank].tone(program, out);
}

// Keeps a level within 16 bits for the request's volumes, with full scale at 16384 less one on the
// positive side.
int clampLevel(int v) { return v < -16384 ? -16384 : v > 16383 ? 16383 : v; }

// A negative priority means the tone's own. Otherwise the caller's value is cut to 8 bits, where a
// larger number makes the voice easier to steal.
KeyOnRequest requestFor(const BankTone& tone, int left, int right, uint16_t pitch, int priority) {
    KeyOnRequest r{};
    r.volumes[0] = int16_t(left);
    r.volumes[1] = int16_t(right);
    r.pitch = pitch;
    r.startAddress = tone.sampleAddress;
    r.adsr = tone.adsr;
    r.duration = tone.duration;
    r.priority = uint8_t(priority < 0 ? uint8_t(tone.priority) : uint8_t(priority));
    r.flags = tone.reverb & 1;
    return r;
}

// The last event kept for a note's byte, for the key-on trace line.
std::string lastEvent(int8_t* owner) {
    // The log is keyed by the address of the note's voice byte, the same key SoundNote::stop uses.
    // What voice, priority and request hold depends on the event, so each case prints only those
    // that apply to it.
    int32_t voice = 0, priority = 0, request = 0;
    uint32_t age = 0;
    char text[128];
    switch (spu2::keyon_log_take(reinterpret_cast<uintptr_t>(owner), &voice, &priority, &request, &age)) {
    case kTraceStolen:
        std::snprintf(text, sizeof text, "stolen %d frames ago (voice %d at prio %d, by a prio %d request)", int(age),
                      voice, priority, request);
        break;
    case kTraceEnded:
        std::snprintf(text, sizeof text, "ended %d frames ago (voice %d: the status said silent)", int(age), voice);
        break;
    case kTraceStop0:
        std::snprintf(text, sizeof text, "stop(0) %d frames ago (zero volume; voice %d)", int(age), voice);
        break;
    case kTraceStop1: std::snprintf(text, sizeof text, "stop(1) %d frames ago (voice %d)", int(age), voice); break;
    default: return "no note (first key-on, or noted too long ago)";
    }
    return text;
}

// Steps 1 to 4 of a note's play: its levels and pitch; false when it must stop instead.
bool noteLevels(const BankTone& tone, float left, float right, float pitchFactor, int* l, int* r, uint16_t* pitch) {
    // Gains become fixed point with 16384 as 1.0: a tone volume of 12000 at left 0.5 gives 12000 *
    // 8192 >> 14 = 6000. The product is taken before the shift.
    const int ll = tone.volume * int(left * 16384.0f) >> 14, rr = tone.volume * int(right * 16384.0f) >> 14;
    if ((ll == 0 && rr == 0) || t_effectVolume <= 0.0f) return false;
    *l = int(float(clampLevel(ll)) * t_effectVolume);
    *r = int(float(clampLevel(rr)) * t_effectVolume);
    *pitch = uint16_t(key_pitch(tone.lowKey * 256, tone.root) * int(pitchFactor * 4096.0f) >> 12);
    return true;
}

}  // namespace

const char* soundName(int index) { return index >= 0 && index < kSoundNames ? kNames[index] : ""; }

// Does nothing while se.inf is loaded. If se.inf could not be read, seLoaded stays false and the
// next call loads the banks again as well.
void loadSoundEffectBanks(bool wait) {
    Effects& e = effects();
    if (e.seLoaded) return;
    // The system bank has a stretch of its own. The others share the second one and are packed in
    // load order, so changing the order of the table changes their addresses.
    Place system{0x1E0000, 0x1F9020}, place{0x5040, 0xAC000};
    const struct {
        int bank;
        const char* path;
        Place* place;
        bool engn;
    } banks[] = {{0, "sound/kz8sys.ins", &system, false},
                 {1, "sound/kz8se01.ins", &place, false},
                 {2, "sound/kz8se02.ins", &place, false},
                 {4, "sound/rn_01.es", &place, true}};
    for (const auto& b : banks) {
        // Not waited for, a missing bank would otherwise leave its sounds silent without a word.
        if (loadEffectBank(e, b.bank, b.path, *b.place, wait, b.engn) == -1 && !wait) {
            gamePrintf("snd: %s is not there: its sounds are silent\n", b.path);
        }
    }
    const char* pod = "sound/kz8pod.ins";
    // Loaded last into what the shared place has left, and never waited for: the game runs without
    // this bank.
    const int podLoad = loadEffectBank(e, 3, pod, place, false);
    e.podOn = false;
    if (podLoad == -1) {
        gamePrintf("snd: %s not found: the Pod's voice is off\n", pod);
    } else if (podLoad == 0 && e.banks[3].header_size != 0) {
        e.podOn = true;
        gamePrintf("snd: %s -> bank %d, SPU 0x%07X..0x%07X, %d programs\n", pod, 3, e.banks[3].sound_address,
                   uint32_t(e.banks[3].sound_address + uint32_t(e.banks[3].sample_size)), e.inst[3].toneCount());
    } else {
        gamePrintf("snd: %s is not a sound bank: the Pod's voice is off\n", pod);
    }
    resetNames(e);
    std::vector<uint8_t> inf;
    // Waits until the entry is known before readWhole tries to locate the file; the entry itself
    // is not used.
    if (wait) {
        FileEntry entry;
        fsFindEntryWaiting("sound/se.inf", &entry);
    }
    if (!readWhole("sound/se.inf", kLargestSeInf, &inf) || !parseSeInf(inf, &e.se)) {
        gamePrintf("snd: sound/se.inf could not be read: the effects by name are silent\n");
        // With no rows and seLoaded false, the lookups by name fail, while the banks stay loaded
        // for those who read them through effectBank.
        e.se.clear();
        e.seLoaded = false;
        return;
    }
    e.seLoaded = true;
    for (int i = 0; i < kSoundNames; ++i) e.nameEntry[i] = i < kFirstPodSound ? 0 : -1;
    // Marks names already matched, so that when se.inf holds a name twice its first row wins.
    std::vector<bool> taken(kSoundNames, false);
    for (size_t k = 0; k < e.se.size(); ++k) {
        for (int i = 0; i < kSoundNames; ++i) {
            if (!taken[size_t(i)] && e.se[k].name == kNames[i]) {
                e.nameEntry[i] = int(k);
                taken[size_t(i)] = true;
                break;
            }
        }
    }
    int named = 0;
    for (int i = kFirstPodSound; i < kSoundNames; ++i) named += taken[size_t(i)];
    if (!e.podOn) {
        gamePrintf("snd: no Pod bank: its %d sounds are silent (se.inf names %d)\n", kSoundNames - kFirstPodSound, named);
        return;
    }
    // This pass only counts and reports. It leaves nameEntry alone, and playback makes its own
    // checks.
    int ready = 0;
    for (int i = kFirstPodSound; i < kSoundNames; ++i) {
        const int entry = e.nameEntry[i];
        if (entry < 0) {
            gamePrintf("snd: %s is not in se.inf: silent\n", kNames[i]);
            continue;
        }
        const uint32_t code = e.se[size_t(entry)].code;
        const int bank = int(code >> 24), program = int((code >> 12) & 0xFFF);
        if (bank != 3) {
            gamePrintf("snd: %s (se.inf %d) is on bank %d, not %d: silent\n", kNames[i], entry, bank, 3);
        } else if (program >= e.inst[3].toneCount()) {
            gamePrintf("snd: %s (se.inf %d, program %d): no such program in bank %d: silent\n", kNames[i], entry, program, 3);
        } else {
            ++ready;
        }
    }
    gamePrintf("snd: %d of %d Pod sounds ready\n", ready, kSoundNames - kFirstPodSound);
}

// Gives back window space and headers, then clears seLoaded so that loadSoundEffectBanks can run
// again. The volume, switch and mute settings are kept.
void freeSoundEffectBanks() {
    Effects& e = effects();
    for (int b = 0; b < kEffectBanks; ++b) {
        soundWindowRelease(kEffectsWindow, &e.banks[b]);
        freeBankHeader(e, b);
    }
    e.se.clear();
    e.seLoaded = false;
    e.podOn = false;
    setCurrentLoadPointer(kRaceLoadPointer);
    resetNames(e);
}

// A bank number out of range gives bank 0, not an error. The reference is to the live record,
// whose contents change when the banks are loaded or freed.
const KZSOUNDINSTRUMENT& effectBank(int bank) { return effects().banks[bank >= 0 && bank < kEffectBanks ? bank : 0]; }
bool podVoiceOn() { return effects().podOn; }

bool toneByName(int index, bool second, BankTone* out) {
    const Effects& e = effects();
    if (!e.seLoaded || index < 0 || index >= kSoundNames) return false;
    const int entry = e.nameEntry[index];
    // Needed even for the fallback row 0: a se.inf with no entries loads successfully and leaves
    // that row outside the vector.
    if (entry < 0 || size_t(entry) >= e.se.size()) return false;
    return toneOf(e, e.se[size_t(entry)].code, second, out);
}

bool checkedToneByName(int index, int wantedBank, BankTone* out) {
    const Effects& e = effects();
    if (!e.seLoaded || index < 0 || index >= kSoundNames) return false;
    const int entry = e.nameEntry[index];
    if (entry < 0 || size_t(entry) >= e.se.size()) return false;
    const uint32_t code = e.se[size_t(entry)].code;
    const int bank = int(code >> 24);
    // A negative wantedBank accepts banks 0 to 3. Bank 4 holds no tones, and bank 3 counts only
    // while the Pod's voice is on.
    if ((wantedBank >= 0 && bank != wantedBank) || bank >= 4 || (bank == 3 && !e.podOn)) return false;
    return toneOf(e, code, false, out);
}

RaceSoundsHeard& raceSoundsHeard() {
    static RaceSoundsHeard heard;
    return heard;
}

// Kept per thread, so it must be set on the thread that then plays the note. It affects the trace
// text alone, not the sound.
void setSoundNoteTraceMark(const SoundNoteTraceMark& mark) { t_traceMark = mark; }
void clearSoundNoteTraceMark() { t_traceMark = SoundNoteTraceMark{}; }

std::string soundNoteTraceSlot() {
    const SoundNoteTraceMark& m = t_traceMark;
    // 32 slots to a car: 4 of its own, then 7 for each of 4 wheels.
    if (m.car < 0 || m.note < 0 || m.note > 31) return "not a car slot";
    char text[160];
    // Slots from 4 up split by sevens: slot 13 gives (13 - 4) / 7 = wheel 1 and remainder 2,
    // "squeal 5".
    if (m.note < 4) {
        static const char* const kCarNotes[4] = {"gear whine", "turbo", "road", "silent"};
        std::snprintf(text, sizeof text, "car %d slot %d (%s)", int(m.car), int(m.note), kCarNotes[m.note]);
    } else {
        // Each wheel's seven notes, named by the surface codes the race sounds them for.
        static const char* const kWheelNotes[7] = {"none",        "squeal 0/7/8/9", "squeal 5",     "kerb 1/13",
                                                   "squeal 2/3/4", "roll 0/7/8/9",   "squeal 6/12/14"};
        std::snprintf(text, sizeof text, "car %d slot %d (wheel %d %s: surface %d, squeal %d, load %d)", int(m.car),
                      int(m.note), int((m.note - 4) / 7), kWheelNotes[(m.note - 4) % 7], int(m.surface),
                      int(m.squeal * 1000.0f), int(m.load));
    }
    return text;
}

float threadEffectVolume() { return t_effectVolume; }
void setThreadEffectVolume(float volume) { t_effectVolume = volume; }
// The factor and the switch are kept apart: playSoundEffect uses the factor as the thread's volume
// and the switch as part of the effect's own volume.
void setRaceEffects(float factor, bool on) {
    effects().raceFactor = factor;
    effects().effectsOn = on ? 1.0f : 0.0f;
}
void setEffectsLevel(float level) { effects().level = level; }
void setEffectsMuted(bool muted) { effects().muted = muted; }
float raceEffectsFactor() { return effects().raceFactor; }
// Leaves out the mute flag, which is tested in playSoundEffect.
float raceEffectsLevel() { return effects().level * effects().effectsOn; }

// Starts a tone with no owner byte, so it cannot be changed or stopped afterwards through an
// owner. Silent requests return early and do not take a voice from another sound.
void playTone(const BankTone& tone, int pan, float volume, int priority) {
    if (volume == 0.0f || t_effectVolume <= 0.0f) return;
    // Clamped before the thread's volume is applied: volume 1.0 with tone volume 12000 gives
    // 12000, and a thread volume of 0.5 makes it 6000.
    const int level = int(float(clampLevel(int(volume * 16384.0f) * tone.volume >> 14)) * t_effectVolume);
    int left = 0, right = 0;
    panVolumes(level, pan, &left, &right);
    eeVoices().keyOn(nullptr, requestFor(tone, left, right, key_pitch(tone.lowKey * 256, tone.root), priority));
}

void playBankSound(int index, int pan, int priority, float volume) {
    const Effects& e = effects();
    if (!e.seLoaded || index < 0 || index >= kSoundNames) return;
    const int entry = e.nameEntry[index];
    if (entry < 0 || size_t(entry) >= e.se.size()) return;
    const uint32_t code = e.se[size_t(entry)].code;
    BankTone tone;
    if (!toneOf(e, code, false, &tone)) return;
    // Equal program fields mark a stereo effect, for which the caller's pan is ignored. With
    // different fields only the first program is played here.
    if (((code >> 12) & 0xFFF) == (code & 0xFFF)) {
        // One program twice: the console's stereo effects, hard left and hard right.
        playTone(tone, 0, volume, priority);
        playTone(tone, 127, volume, priority);
    } else {
        playTone(tone, pan, volume, priority);
    }
}

void playSoundEffect(int index) {
    const Effects& e = effects();
    const float saved = t_effectVolume;
    // playTone reads the thread's volume, so the race factor is lent to it for this one call and
    // the caller's value restored after.
    t_effectVolume = e.raceFactor;
    if (!e.muted) playBankSound(index, 64, -1, e.level * e.effectsOn);
    t_effectVolume = saved;
}

// Takes its volume and switch from the caller, so the race level, the race switch and the mute
// flag have no effect on menu sounds.
void playMenuEffect(int index, float menuVolume, bool effectsOn) {
    if (!effectsOn) return;
    const float saved = t_effectVolume;
    t_effectVolume = menuVolume;
    playBankSound(index, 64, -1, 1.0f);
    t_effectVolume = saved;
}

// Copies the tone but never the voice. A voice is tied to the address of its owner's byte, so the
// copy starts out silent and this note's own voice is let go first. Self-assignment leaves a
// sounding note alone.
SoundNote& SoundNote::operator=(const SoundNote& other) {
    if (this != &other) {
        eeVoices().release(&voice_);
        eeVoices().disown(&voice_);
        voice_ = -1;
        hasTone_ = other.hasTone_;
        tone_ = other.tone_;
    }
    return *this;
}

// Marks the note as off without releasing its voice, so a note that may be sounding has to be
// stopped first, as SoundCue::arm does. A null tone makes play do nothing.
void SoundNote::set(const BankTone* tone) {
    hasTone_ = tone != nullptr;
    if (tone) tone_ = *tone;
    voice_ = -1;
}

// Meant to be called repeatedly: it keys on whenever voice_ is -1 and otherwise updates the
// running voice. A note whose voice is gone therefore starts again at the next audible call. Pitch
// 4096 is the sample's own rate, so matching keys with a factor of 1.5 give 6144.
void SoundNote::play(int priority, float left, float right, float pitchFactor) {
    if (!hasTone_) return;
    int l = 0, r = 0;
    uint16_t pitch = 0;
    // Silence gives the voice back instead of holding it at zero volume; the next audible call
    // keys on afresh.
    if (!noteLevels(tone_, left, right, pitchFactor, &l, &r, &pitch)) {
        stop(false);
        return;
    }
    if (voice_ == -1) {
        // The address of voice_ is handed over as the owner byte, by which the later calls find
        // the voice again. The note must therefore stay at the same address while it sounds.
        const int n = eeVoices().keyOn(&voice_, requestFor(tone_, l, r, pitch, priority));
        if (spu2::trace_level() >= 2) {
            char target[48];
            if (n >= 0) {
                std::snprintf(target, sizeof target, "voice %d", n);
            } else {
                std::snprintf(target, sizeof target, "NO VOICE (none free or weaker)");
            }
            spu2::ee_trace("EE key-on %s -> %s, prio %d, l %d r %d pitch %d, SPU 0x%07X; was off: %s", soundNoteTraceSlot().c_str(),
                           target, priority < 0 ? int(tone_.priority) : priority, int(left * 1000.0f),
                           int(right * 1000.0f), int(pitchFactor * 1000.0f), tone_.sampleAddress * 8,
                           lastEvent(&voice_).c_str());
        }
        return;
    }
    // A negative priority leaves the voice with the one it already has.
    if (priority >= 0) eeVoices().setPriority(&voice_, uint8_t(priority));
    eeVoices().setPitch(&voice_, pitch);
    eeVoices().setVolumes(&voice_, int16_t(l), int16_t(r));
}

void SoundNote::stop(bool zero) {
    // Logged first, while voice_ still holds the number that the trace line will report.
    if (voice_ != -1 && spu2::trace_level() >= 2) {
        spu2::keyon_log_put(reinterpret_cast<uintptr_t>(&voice_), zero ? kTraceStop1 : kTraceStop0, voice_, 0, 0);
    }
    // Volumes go to zero before the release, so that the release is not heard. Both calls find the
    // voice by its owner, which is why disown comes last.
    if (zero) eeVoices().setVolumes(&voice_, 0, 0);
    eeVoices().release(&voice_);
    eeVoices().disown(&voice_);
    voice_ = -1;
}

// Stops what the cue was playing and allows one key-on of the new tone. A null tone leaves the cue
// disarmed.
void SoundCue::arm(const BankTone* tone) {
    stop(false);
    set(tone);
    armed_ = tone != nullptr;
}

// Like SoundNote::play, but it keys on once for each arm: when the sound has ended or its voice
// was taken, further calls stay silent instead of restarting it.
void SoundCue::play(int priority, float left, float right, float pitchFactor) {
    if (!hasTone_) return;
    int l = 0, r = 0;
    uint16_t pitch = 0;
    if (!noteLevels(tone_, left, right, pitchFactor, &l, &r, &pitch)) {
        // stop leaves armed_ alone, so a cue armed while inaudible still starts at the first call
        // that can be heard.
        stop(false);
        return;
    }
    if (voice_ == -1) {
        if (!armed_) return;
        // Cleared whether or not keyOn finds a voice, so a cue that gets none is not tried again
        // until it is armed anew.
        armed_ = false;
        eeVoices().keyOn(&voice_, requestFor(tone_, l, r, pitch, priority));
        return;
    }
    if (priority >= 0) eeVoices().setPriority(&voice_, uint8_t(priority));
    eeVoices().setPitch(&voice_, pitch);
    eeVoices().setVolumes(&voice_, int16_t(l), int16_t(r));
}

void SoundCue::stop(bool zero) {
    if (zero) eeVoices().setVolumes(&voice_, 0, 0);
    eeVoices().release(&voice_);
    eeVoices().disown(&voice_);
    voice_ = -1;
}

}  // namespace kzqx_sound
