// The engine layers keep the console's integer arithmetic for pitch and crossfade, so that an
// engine sounds the same at every rpm; the levels that come in as floats are turned into the
// voices' 16-bit volumes the way the console did.
#include "game/sound/car_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "engine/sound/spu2.h"
#include "game/file/file_queue.h"
#include "game/sound/sound_windows.h"

namespace kzqx_sound {
namespace {

// Turns a car's position, rpm and levels into voices: looping engine layers, notes for the body
// and wheels, the pod's lines and one-shots. takeSlot() gives the sample address, load() names the
// two engine banks, finds them room and queues them, and startCarSound() then sizes the voice
// pairs from the loaded headers. After that updateCarSound() runs layers, notes, pod and one-shots
// through the same pan steps, and does nothing for a stopped car. engine_sound_budget() starts and
// stops the cars of a large field from a mask that is kept between calls.
constexpr uint32_t kEngineEntryBytes = 16;
constexpr float kHalfPi = 1.5707963267948966f;
constexpr float kQuarterPi = 0.7853981633974483f;
constexpr float kQuietest = 0.00006103515625f;  // 2^-14
constexpr uint32_t kEngineAdsr = 0x000Fu | 0x0003u << 16;
constexpr int kBankRoadNoise = 4;

const char* const kKindNames[8] = {"normal0", "normal1", "normal2", "normal3", "turbo0", "turbo1", "turbo2", "turbo3"};

// The notes' sounds: four of the car, then seven for each wheel.
constexpr int kNoteSound[4] = {33, 32, 23, 14};  // turbine2, turbine, in_car, body_noiz
constexpr int kWheelNoteSound[7] = {26, 29, 25, 31, 26, 28, 30};  // off_skill, on_skill, off_roadnoiz, rumble,
                                                                   // off_skill, on_road, rain_noiz
constexpr int kWheelRumbleNote = 3;  // a wheel's note that the kerbs sound
constexpr int kOneShotSound[kCarOneShots] = {13, 15, 16, 17};     // b_off, clash, clash2, clash3
constexpr int kPodSound[11] = {-1, 50, 40, 44, 48, 47, 41, 49, 42, 45, 46};

// Gives 0 when the word lies past the header's end, which engineSampleCount() takes as "no table".
// The copy avoids reading through a pointer that may not be aligned.
uint32_t headerWord(const KZSOUNDINSTRUMENT& bank, uint32_t offset) {
    uint32_t v = 0;
    if (bank.header && offset + 4 <= uint32_t(bank.header_size)) std::memcpy(&v, static_cast<const uint8_t*>(bank.header) + offset, 4);
    return v;
}

float clampUnit(float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }

int clampVolume(int v) { return v < -16384 ? -16384 : v > 16383 ? 16383 : v; }

// The sine table of the crossfade: 4096 x sin(2 pi i / 4096), its first quarter used.
const int16_t* sineTable() {
    static int16_t table[4096];
    static const bool built = [] {
        for (int i = 0; i < 4096; ++i) table[i] = int16_t(4096.0 * std::sin(6.283185307179586 * i / 4096.0));
        return true;
    }();
    (void)built;
    return table;
}

// Each channel's magnitude moves toward the new one by at most 4096, with the new value's sign.
int16_t smoothVolume(int current, int wanted) {
    // Only the magnitude glides, the sign changes at once: from 8000 toward -2000 the step gives
    // -3904, the next one -2000.
    const int from = std::abs(current), to = std::abs(wanted);
    const int m = to > from ? std::min(to, from + 4096) : std::max(to, from - 4096);
    return int16_t(wanted < 0 ? -m : m);
}

void setNoteTones(CarSound& s) {
    BankTone tone;
    for (int k = 0; k < kCarSoundNotes; ++k) {
        const int sound = k < 4 ? kNoteSound[k] : kWheelNoteSound[(k - 4) % 7];
        s.note[k].note.set(toneByName(sound, false, &tone) ? &tone : nullptr);
    }
}

// A queued engine bank has loaded: its header goes into its layer's record.
void installQueuedEngineBank(void* record, void* header) {
    // The record is the pointer load() handed to the file queue, so the car must still be at the
    // same address when this runs.
    installBankHeader(static_cast<KZSOUNDINSTRUMENT*>(record), header, true);
}

// The window was full: the banks that no longer fit the room that is left fall silent.
void dropOverflow(CarSound& s, int32_t room, const int32_t sizes[2], bool kept[2], const char* const paths[2]) {
    // The engine bank is tried first and so wins the room. With room for 150000 bytes, banks of
    // 100000 and 60000 leave only the first; a dropped bank uses nothing, so a smaller second one
    // may still fit.
    int32_t used = 0;
    for (int b = 0; b < 2; ++b) {
        if (!kept[b]) continue;
        if (used + sizes[b] > room) {
            gamePrintf("snd: %s: no room for its %d bytes of samples: that engine sound is silent\n", paths[b], sizes[b]);
            s.layer[b].pair.reset(0);
            s.layer[b].sound.header_size = s.layer[b].sound.sample_size = 0;
            // The first 40 bytes hold the count and offset words of both sample tables (bytes 24
            // to 39), so a cleared header lists no samples.
            std::memset(s.layer[b].sound.header, 0, size_t(std::min(s.layer[b].sound.buffer_size, 40)));
            kept[b] = false;
            continue;
        }
        used += sizes[b];
    }
}

// A source's pan state and gains from its position, and its level: the effects' level times its
// distance gain (limited to 1) times its volume.
float placedLevel(PanState& s, const float position[3], float distanceFactor, float volume, float* left,
                  float* right) {
    // The update has to come before the gains, which read the lateral position and the flips it
    // stores.
    const float g = panStateUpdate(s, position[0], position[1], position[2]);
    panStateGains(s, left, right);
    return raceEffectsLevel() * clampUnit(g * distanceFactor) * volume;
}

}  // namespace

// Stores the direction and the channel signs, and returns a gain of 32 over the distance in the
// x-z plane: 1 at 32, 2 at 16. The height is recorded but does not count toward the distance.
float panStateUpdate(PanState& s, float x, float y, float z) {
    float d = std::sqrt(x * x + z * z);
    if (d < 0.25f) {
        // Very near sources are pushed toward negative z, which is ahead, so that the gain does
        // not shoot up. With x = 0 and z = -0.1 the distance is 0.1 and z becomes -0.25.
        z = z - 0.25f + d;
        d = std::sqrt(x * x + z * z);
    }
    // Straight above the listener the nudge can land on the axis itself: the sound is taken as
    // a quarter of a metre ahead instead of dividing by zero.
    if (d <= 0.0f) {
        // This happens for instance with x = 0 and z = 0.125, where the nudge gives exactly 0.
        z = -0.25f;
        d = 0.25f;
    }
    s.lateral = x / d;
    s.forward = z / d;
    s.height = y;
    s.distance = d;
    // Ahead, both channels carry the same sign; behind, opposite signs. On each side the nearer,
    // louder channel keeps its sign and the quieter one is changed to suit, so a source that
    // passes from front to back does not flip its loud channel.
    if (s.forward < 0.0f) {
        const uint8_t f = x >= 0.0f ? s.flipRight : s.flipLeft;
        s.flipLeft = s.flipRight = f;
    } else if (x >= 0.0f) {
        s.flipLeft = !s.flipRight;
    } else {
        s.flipRight = !s.flipLeft;
    }
    return 32.0f / d;
}

void panStateGains(const PanState& s, float* left, float* right) {
    // An equal-power pan: lateral 0 gives an angle of a quarter pi and 0.707 on both sides,
    // lateral 1 gives left 0 and right 1. The clamp keeps rounding from pushing the angle outside
    // the quarter circle.
    const float angle = std::min(kHalfPi, std::max(0.0f, (s.lateral + 1.0f) * kQuarterPi));
    *left = std::cos(angle);
    *right = std::sin(angle);
    if (s.flipLeft) *left = -*left;
    if (s.flipRight) *right = -*right;
}

// Loud sounds get small numbers: level 1 or more gives 0, 0.5 gives 127 and silence 255. The sign
// is dropped because it only carries the phase.
int levelPriority(float level) {
    const float a = std::fabs(level);
    return a >= 1.0f ? 0 : std::min(255, int((1.0f - a) * 255.0f));
}

int engineSampleCount(const KZSOUNDINSTRUMENT& bank, int table) {
    // Each table has a count at 24 + 8 x table and an offset at 28 + 8 x table, so 40 bytes are
    // needed before either can be read. A silenced bank has a header size of 0 and ends here too.
    if (bank.header_size < 40 || table < 0 || table > 1) return 0;
    const int32_t count = int32_t(headerWord(bank, 24 + 8 * uint32_t(table)));
    const uint32_t at = headerWord(bank, 28 + 8 * uint32_t(table));
    if (count <= 0 || at == 0) return 0;
    // The loader checked the tables against the header; a table is at most 255 samples long.
    return std::min(count, 255);
}

// Copies one 16-byte entry out of the header. On false the output is left as it was, so callers
// either test the result or pass a zeroed sample.
bool engineSample(const KZSOUNDINSTRUMENT& bank, int table, int index, EngineSample* out) {
    if (index < 0 || index >= engineSampleCount(bank, table)) return false;
    const uint32_t at = headerWord(bank, 28 + 8 * uint32_t(table)) + kEngineEntryBytes * uint32_t(index);
    // The sum is made in 64 bits, since a large offset would wrap in 32 and pass the check.
    if (uint64_t(at) + kEngineEntryBytes > uint64_t(bank.header_size)) return false;
    const uint8_t* p = static_cast<const uint8_t*>(bank.header) + at;
    std::memcpy(&out->recordedRpm, p, 2);
    std::memcpy(&out->low, p + 2, 2);
    std::memcpy(&out->high, p + 4, 2);
    std::memcpy(&out->volume, p + 6, 2);
    std::memcpy(&out->pitch, p + 8, 4);
    std::memcpy(&out->address, p + 12, 4);
    return true;
}

// Maps 0 to 16384 onto a quarter sine: 16384 reads entry 1024 and gives 16383, the halfway 8192
// reads entry 512 and gives 11583. Two samples at halfway thus keep about the same total power as
// one alone.
int engineCrossfadeGain(int fraction) { return sineTable()[(fraction / 16) & 4095] * 16383 >> 12; }

// The pitch scale is fixed point with 4096 as 1. A sample recorded at 3000 rpm with pitch 4096,
// played at 6000 rpm with scale 2048, gives 8192 and then 4096. The rpm must be above zero when
// the sample names none, as it is then the divisor; update() sees to that with its lowest rpm.
uint16_t engineSamplePitch(const EngineSample& e, int r, int pitchScale) {
    // A sample that says it was recorded at no rpm plays at its own pitch.
    const uint32_t recorded = e.recordedRpm > 0 ? uint32_t(e.recordedRpm) : uint32_t(r);
    const uint64_t p = uint64_t(uint32_t(r) * uint64_t(e.pitch) / recorded) * uint64_t(std::max(0, pitchScale)) >> 12;
    return uint16_t(std::min<uint64_t>(std::max<uint64_t>(p, 1), 0xFFFF));
}

// --- the voice pair --------------------------------------------------------------------------

void EngineVoicePair::reset(int samples) {
    // The voices go first, because the loop below overwrites the handles and they could no longer
    // be released.
    release();
    count = uint8_t(std::max(0, std::min(samples, 255)));
    priority = 0;
    pitchScale = 4096;
    volumeLeft = volumeRight = 16383;
    for (EngineVoiceSlot& s : slot) s = EngineVoiceSlot{};
}

void EngineVoicePair::release() {
    for (EngineVoiceSlot& s : slot) {
        // Empty slots are skipped, so a second release does nothing.
        if (s.voice != kNoVoice) {
            eeVoices().release(&s.voice);
            eeVoices().disown(&s.voice);
        }
        s.voice = kNoVoice;
    }
}

// Works out pitch, volumes and address for one slot and stores them there; update() sends them on.
// Both slots must have their new samples set before the call, as the crossfade looks at the other
// slot.
void EngineVoicePair::slotLevels(const KZSOUNDINSTRUMENT& bank, int n, int r, bool smooth) {
    EngineVoiceSlot& s = slot[n];
    const EngineVoiceSlot& other = slot[1 - n];
    EngineSample e{}, o{};
    if (!engineSample(bank, 0, s.sample, &e)) return;
    const uint16_t p = engineSamplePitch(e, r, pitchScale);
    // A sounding voice may at most double or halve its pitch in one update: from 1000 toward 5000
    // it goes to 2000, from 5000 toward 1000 to 2500. A new voice has nothing to glide from and
    // takes the pitch at once.
    if (!smooth) {
        s.pitch = p;
    } else if (2 * int(s.pitch) < int(p)) {
        s.pitch = uint16_t(2 * s.pitch);
    } else {
        s.pitch = std::max<uint16_t>(p, uint16_t(s.pitch / 2));
    }
    int f = 16384;
    // With one sample ending at 3000 rpm and the next starting at 4000, 3250 rpm gives the upper
    // one 4096 and the lower one 12288, which always add up to about 16384 inside the gap.
    if (other.sample >= 0 && engineSample(bank, 0, other.sample, &o)) {
        // Between two ranges the samples fade into each other; a range of no width plays alone.
        if (r < e.low && e.low != o.high) {
            f = (r - o.high) * 16384 / (e.low - o.high);
        } else if (r > e.high && o.low != e.high) {
            f = (o.low - r) * 16384 / (o.low - e.high);
        }
        // A negative fraction would wrap into the negative half of the sine table and sound the
        // sample with its phase turned.
        if (f < 0) f = 0;
    }
    const int sampleGain = engineCrossfadeGain(f) * e.volume >> 14;
    const int left = volumeLeft * sampleGain >> 14, right = volumeRight * sampleGain >> 14;
    if (smooth) {
        s.volumes[0] = smoothVolume(s.volumes[0], left);
        s.volumes[1] = smoothVolume(s.volumes[1], right);
    } else {
        s.volumes[0] = int16_t(left);
        s.volumes[1] = int16_t(right);
    }
    // The bank gives the address in bytes, the key-on request takes it in units of eight.
    s.address = e.address / 8;
}

void EngineVoicePair::update(const KZSOUNDINSTRUMENT& bank) {
    const int r = std::max<int>(rpm, kEngineLowestRpm);
    const int n = std::min<int>(count, engineSampleCount(bank, 0));
    // Starts from the samples now playing, so an rpm outside all ranges and gaps, such as one
    // above the last range, keeps them.
    int s0 = slot[0].sample, s1 = slot[1].sample;
    EngineSample previous{};
    for (int i = 0; i < n; ++i) {
        EngineSample e{};
        engineSample(bank, 0, i, &e);
        if (e.low <= r && r <= e.high) {
            s0 = i;
            s1 = -1;
            break;
        }
        // The rpm lies in the gap between two neighbours, so both play. This relies on the table
        // being in rising rpm order.
        if (i > 0 && e.low > r && previous.high < r) {
            s0 = i - 1;
            s1 = i;
            break;
        }
        previous = e;
    }
    // A sample that goes on sounding has to stay in its slot, or its voice would be cut and
    // started again. If slot 1 played sample 1 in a crossfade and the rpm rises into that sample's
    // own range, the swap leaves it in slot 1 and empties slot 0.
    if (s0 == slot[1].previous || s1 == slot[0].previous) std::swap(s0, s1);
    slot[0].sample = int8_t(s0);
    slot[1].sample = int8_t(s1);
    for (int k = 0; k < 2; ++k) {
        EngineVoiceSlot& s = slot[k];
        if (s.sample == s.previous && s.voice != kNoVoice) {
            slotLevels(bank, k, r, true);
            eeVoices().setPitch(&s.voice, s.pitch);
            eeVoices().setVolumes(&s.voice, s.volumes[0], s.volumes[1]);
        } else if (s.sample != s.previous && s.voice != kNoVoice) {
            eeVoices().release(&s.voice);
            eeVoices().disown(&s.voice);
            s.voice = kNoVoice;
        }
        // Tested apart from the branches above, so a slot whose sample just changed starts the new
        // one in the same update, and a slot left without a voice tries again at the next.
        if (s.sample >= 0 && s.voice == kNoVoice) {
            slotLevels(bank, k, r, false);
            KeyOnRequest q{};
            q.volumes[0] = s.volumes[0];
            q.volumes[1] = s.volumes[1];
            q.pitch = s.pitch;
            q.startAddress = s.address;
            q.adsr = kEngineAdsr;
            q.duration = 0;
            q.priority = priority;
            q.flags = 1;
            eeVoices().keyOn(&s.voice, q);
        }
        // Set last, since the swap and the comparisons above need the sample of the update before.
        s.previous = s.sample;
    }
}

// --- the car's record ------------------------------------------------------------------------

CarSound::CarSound() {
    // This link points into the object itself, so a copy has to set it again, as the assignment
    // does.
    layer[0].sound.next = &layer[1].sound;
    setNoteTones(*this);
}

CarSound::~CarSound() {
    soundWindowRelease(kCarsWindow, this);
    for (CarSoundLayer& l : layer) l.pair.release();
    for (CarSoundNote& n : note) n.note.stop(false);
    podCue.stop(false);
}

CarSound& CarSound::operator=(const CarSound& other) {
    if (this == &other) return *this;
    index = other.index;
    pan = other.pan;
    for (int k = 0; k < kCarSoundLayers; ++k) {
        layer[k].pan = other.layer[k].pan;
        // This car's own voices end before their handles are overwritten.
        layer[k].pair.release();
        layer[k].pair = other.layer[k].pair;
        // The copied handles still belong to the other car; keeping them would let two cars steer
        // and release the same voice.
        for (EngineVoiceSlot& s : layer[k].pair.slot) s.voice = kNoVoice;
        layer[k].sound = other.layer[k].sound;
    }
    layer[0].sound.next = &layer[1].sound;
    for (int k = 0; k < kCarSoundNotes; ++k) {
        note[k].pan = other.note[k].pan;
        note[k].note = other.note[k].note;
    }
    slot_address = other.slot_address;
    std::memcpy(engine_path, other.engine_path, sizeof engine_path);
    std::memcpy(kind_path, other.kind_path, sizeof kind_path);
    podPan = other.podPan;
    // The copy is silent until startCarSound() sets up its pairs afresh.
    started_ = 0;
    return *this;
}

void CarSound::takeSlot() {
    const uint32_t at = currentLoadPointer();
    slot_address = at;
    // When the slot would run past the end of the cars' place the load pointer stays put. The
    // address is still recorded, and engine_sound_banks_place() makes the same test to see that
    // there is no slot.
    if (at + uint32_t(kCarSlotBytes) <= kCarPlaceEnd) setCurrentLoadPointer(at + uint32_t(kCarSlotBytes));
}

void CarSound::engine_sound_banks_place(bool kept[2]) {
    // Gives back what an earlier load reserved before asking again, so that a reload does not
    // compete with itself.
    soundWindowRelease(kCarsWindow, this);
    const char* const paths[2] = {engine_path, kind_path};
    int32_t sizes[2] = {};
    kept[0] = kept[1] = false;
    int32_t total = 0;
    for (int b = 0; b < 2; ++b) {
        EngineSound& bank = layer[b].sound;
        int32_t headerSize = 0, sampleSize = 0;
        const int check = checkBankFile(paths[b], false, &headerSize, &sampleSize);
        if (check < 0) {
            if (gameLogFirstTime(paths[b]))
                gamePrintf("snd: %s %s: that engine sound is silent\n", paths[b],
                           check == -1 ? "not found" : "is not an ENGN sound bank");
            bank.header_size = bank.sample_size = 0;
            std::memset(bank.header, 0, size_t(std::min(bank.buffer_size, 40)));
            continue;
        }
        const void* before = bank.header;
        if (!bank.makeRoom(headerSize)) {
            gamePrintf("snd: %s: no memory for its %d-byte header\n", paths[b], headerSize);
            continue;
        }
        // The header moved, so the pair's voices are ended and its count set to 0 until the next
        // start counts the new bank.
        if (bank.header != before) layer[b].pair.reset(0);
        sizes[b] = sampleSize;
        total += sampleSize;
        kept[b] = true;
    }
    int32_t room = kCarSlotBytes;
    const bool noSlot = slot_address + uint32_t(kCarSlotBytes) > kCarPlaceEnd;
    // The window is used when the two banks together exceed a slot or the car has none; a car
    // whose banks fit keeps its slot.
    if ((kept[0] || kept[1]) && (total > kCarSlotBytes || noSlot)) {
        // Asked for as one block, because the two banks lie back to back.
        const int64_t at = soundWindowReserve(kCarsWindow, total, this);
        if (at >= 0) {
            gamePrintf("snd: %s + %s: %d bytes of samples, %s: at SPU 0x%07X (the cars' window)\n", engine_path, kind_path,
                       total,
                       total <= kCarSlotBytes ? "the PS2 slot runs into the reverb (the 9th car on)"
                                              : "more than the PS2's 0x25800",
                       uint32_t(at));
            slot_address = uint32_t(at);
        } else {
            gamePrintf("snd: %s + %s: %d bytes of samples, the cars' window is full: %s\n", engine_path, kind_path, total,
                       noSlot ? "the car has no PS2 slot (the 9th car on)" : "what fits the car's PS2 slot");
            // With no slot the room is 0, which drops every bank that has samples.
            room = noSlot ? 0 : kCarSlotBytes;
            dropOverflow(*this, room, sizes, kept, paths);
        }
    }
    layer[0].sound.room = layer[1].sound.room = room;
    layer[0].sound.sound_address = slot_address;
    // The second bank follows the first directly, or takes the start when the first was dropped.
    layer[1].sound.sound_address = slot_address + uint32_t(kept[0] ? sizes[0] : 0);
}

void CarSound::load(int soundNumber, int engineKind) {
    layer[0].sound.next = &layer[1].sound;
    for (int b = 0; b < 2; ++b) {
        layer[b].sound.sound_address = slot_address;
        layer[b].sound.room = kCarSlotBytes;
    }
    std::snprintf(engine_path, sizeof engine_path, "sound/engine/%05d", soundNumber);
    // The mask keeps the index within the eight names: kind 9 reads as normal1.
    std::snprintf(kind_path, sizeof kind_path, "sound/%s/%05d", kKindNames[engineKind & 7], soundNumber);
    bool kept[2];
    engine_sound_banks_place(kept);
    // The kept banks load with the race's other files, in the order of their places on the volume.
    const char* const paths[2] = {engine_path, kind_path};
    for (int b = 0; b < 2; ++b)
        if (kept[b]) fileQueueAdd(paths[b], nullptr, 0, installQueuedEngineBank, &layer[b].sound, kQueueSoundBank);
    // The road noise is the effects' bank 4, shared by every car: its header is copied.
    const KZSOUNDINSTRUMENT& road = effectBank(kBankRoadNoise);
    EngineSound& l2 = layer[2].sound;
    // Cleared first, so the layer has no samples if the effects' bank is absent or there is no
    // memory for its header. Only the header is copied; the samples stay at the shared address.
    l2.header_size = l2.sample_size = 0;
    if (road.header && road.header_size > 0 && l2.makeRoom(road.header_size)) {
        std::memcpy(l2.header, road.header, size_t(road.header_size));
        l2.header_size = road.header_size;
        l2.sample_size = road.sample_size;
        l2.sound_address = road.sound_address;
    }
    setNoteTones(*this);
}

void CarSound::startCarSound() {
    if (started_) return;
    started_ = 1;
    for (CarSoundLayer& l : layer) {
        l.pan = PanState{};
        // The sample count is taken here and not again while the car is started, so the banks must
        // have loaded by now. A layer started with an empty header stays silent until the car is
        // stopped and started again.
        l.pair.reset(engineSampleCount(l.sound, 0));
    }
    for (CarSoundNote& n : note) n.pan = PanState{};
    pan = PanState{};
    podCue.arm(nullptr);
}

void CarSound::stopCarSound() {
    if (!started_) return;
    started_ = 0;
    for (CarSoundLayer& l : layer) l.pair.release();
    for (CarSoundNote& n : note) n.note.stop(true);
    podCue.stop(true);
}

void CarSound::updateLayer(int n, const CarSoundInput& in) {
    CarSoundLayer& l = layer[n];
    const CarSoundInput::Layer& src = in.layer[n];
    float left = 0, right = 0;
    const float v = placedLevel(l.pan, src.position, in.distanceFactor, src.volume, &left, &right);
    EngineVoicePair& p = l.pair;
    p.priority = uint8_t(levelPriority(v));
    const float effect = threadEffectVolume();
    // The volume is limited to the voice's range first and then scaled by the effect volume, so a
    // level that is too loud still follows that setting down.
    p.volumeLeft = int16_t(float(clampVolume(int(left * v * 16384.0f))) * effect);
    p.volumeRight = int16_t(float(clampVolume(int(right * v * 16384.0f))) * effect);
    p.pitchScale = int16_t(std::max(0, std::min(16383, int(src.pitchFactor * 4096.0f))));
    p.rpm = uint16_t(std::max(0.0f, std::min(65535.0f, src.rpm)));
    // Voices already sounding get the new priority here; those that update() keys on take it from
    // the pair.
    for (EngineVoiceSlot& s : p.slot) eeVoices().setPriority(&s.voice, p.priority);
    p.update(l.sound);
}

void CarSound::playPod(const CarSoundInput& in, const PodSoundState& pod) {
    float left = 0, right = 0;
    const float level = placedLevel(podPan, in.position, in.distanceFactor, pod.volume, &left, &right);
    // Kind 0 has no sound, so it arms nothing, but the call below still moves and fades a line
    // that is being spoken.
    if (pod.kind >= 0 && pod.kind <= 10 && kPodSound[pod.kind] >= 0) {
        BankTone tone;
        if (checkedToneByName(kPodSound[pod.kind], 3, &tone)) podCue.arm(&tone);
    }
    const bool speaking = podCue.voice() >= 0;
    podCue.play(levelPriority(level), left * level, right * level, pod.pitchFactor);
    // Counts a line only as it goes from silent to speaking, not on each update while it lasts.
    if (!speaking && podCue.voice() >= 0) ++raceSoundsHeard().podLines;
}

void CarSound::playOneShots(const CarSoundInput& in) {
    const float g = panStateUpdate(pan, in.position[0], in.position[1], in.position[2]);
    float left = 0, right = 0;
    panStateGains(pan, &left, &right);
    // The clashes play equally on both sides, at the louder channel's magnitude and without its
    // phase; only the first one-shot is panned.
    const float both = std::max(std::fabs(left), std::fabs(right));
    for (int k = 0; k < kCarOneShots; ++k) {
        if (in.oneShot[k] < kQuietest) continue;
        const float level = raceEffectsLevel() * in.oneShot[k] * g;
        const float effect = threadEffectVolume();
        BankTone tone;
        if (level == 0.0f || effect <= 0.0f || !toneByName(kOneShotSound[k], false, &tone)) continue;
        const float gains[2] = {k == 0 ? left : both, k == 0 ? right : both};
        KeyOnRequest q{};
        for (int c = 0; c < 2; ++c) {
            // The tone's volume is a fraction of 16384: level 0.5 with gain 0.7071 gives 5792, and
            // a tone volume of 8192 halves that to 2896.
            const int v = clampVolume(clampVolume(int(level * gains[c] * 16384.0f)) * tone.volume >> 14);
            q.volumes[c] = int16_t(float(v) * effect);
        }
        q.pitch = key_pitch(tone.lowKey * 256, tone.root);
        q.startAddress = tone.sampleAddress;
        q.adsr = tone.adsr;
        q.duration = tone.duration;
        q.priority = uint8_t(levelPriority(level));
        q.flags = tone.reverb & 1;
        // No handle is kept, so stopCarSound() does not cut one-shots; they run out by themselves.
        eeVoices().keyOn(nullptr, q);
    }
}

void CarSound::updateCarSound(const CarSoundInput& in, const PodSoundState* pod) {
    if (!started_) return;  // stopped cars stay silent until started again
    // The layers, pod and one-shots below read the thread's effect volume, so it is set for this
    // car and put back at the end for whatever the thread plays next.
    const float saved = threadEffectVolume();
    setThreadEffectVolume(raceEffectsFactor());
    for (int n = 0; n < kCarSoundLayers; ++n) updateLayer(n, in);
    for (int k = 0; k < kCarSoundNotes; ++k) {
        CarSoundNote& n = note[k];
        const CarSoundInput::Note& src = in.note[k];
        float left = 0, right = 0;
        const float level = placedLevel(n.pan, src.position, in.distanceFactor, src.volume, &left, &right);
        SoundNoteTraceMark mark;
        mark.car = in.trace.car;
        mark.note = k;
        if (k >= 4) {
            // Notes from 4 on come in sevens, one group for each wheel: note 14 is wheel 1, sound
            // 3, its rumble.
            const int w = (k - 4) / 7;
            mark.surface = in.trace.surface[w];
            mark.squeal = in.trace.squeal[w];
            mark.load = in.trace.load[w];
        }
        setSoundNoteTraceMark(mark);
        n.note.play(levelPriority(level), left * level, right * level, src.pitchFactor);
        if (k >= 4 && (k - 4) % 7 == kWheelRumbleNote && level != 0.0f && n.note.voice() >= 0)
            ++raceSoundsHeard().rumbleFrames;
    }
    // Cleared before the pod and the one-shots, which would otherwise play under the last wheel
    // note's mark.
    clearSoundNoteTraceMark();
    if (pod) playPod(in, *pod);
    playOneShots(in);
    setThreadEffectVolume(saved);
}

// --- the budget ------------------------------------------------------------------------------

uint32_t carSoundBudgetMask(const CarBudgetCar* cars, int count, const int* followed, int views,
                            const float listener[3]) {
    const int n = std::min(count, kCarsCounted);
    uint32_t mask = 0;
    int places = kCarsSounding;
    auto enter = [&](int car) {
        // Bad numbers and cars already chosen are passed over without using up a place, so two
        // views that follow the same car cost one.
        if (car < 0 || car >= n || (mask >> car & 1) || places == 0) return;
        mask |= 1u << car;
        --places;
    };
    for (int v = 0; v < std::min(views, 4); ++v) enter(followed[v]);
    enter(0);
    float key[kCarsCounted];
    for (int i = 0; i < n; ++i) {
        if (!cars[i].hasBody) {
            // Cars without a body sort behind the rest, but may still fill places that are left.
            key[i] = 3e38f;
            continue;
        }
        const float dx = cars[i].position[0] - listener[0], dy = cars[i].position[1] - listener[1],
                    dz = cars[i].position[2] - listener[2];
        // A car already sounding counts as if at 0.8 of its distance, 0.64 being the square. At 12
        // it has key 92.16 and beats a silent car at 10 with 100; at 13 it has 108.16 and loses.
        // This keeps two cars at like distances from swapping on every update.
        key[i] = (dx * dx + dy * dy + dz * dz) * (cars[i].started ? 0.64f : 1.0f);
    }
    while (places > 0) {
        int best = -1;
        for (int i = 0; i < n; ++i)
            if (!(mask >> i & 1) && (best < 0 || key[i] < key[best])) best = i;
        // All cars are in before the places ran out.
        if (best < 0) break;
        enter(best);
    }
    return mask;
}

int engine_sound_budget(CarSound& car, int index, const CarSoundRace& race) {
    // Worked out when car 0 is asked for and reused for the others, so car 0 has to come first in
    // each round. Until then all bits are set and every car sounds.
    static uint32_t mask = ~0u;
    static const void* lastSeen = nullptr;
    static int lastCount = -1;
    // A small field, or a car beyond those counted, is let through without being started or
    // stopped here.
    if (race.carCount <= kCarsSounding || index > kCarsCounted - 1) return 1;
    if (index == 0) {
        mask = carSoundBudgetMask(race.cars, race.carCount, race.followed, race.views, race.listener);
        if (race.identity != lastSeen || race.carCount != lastCount) {
            lastSeen = race.identity;
            lastCount = race.carCount;
            gamePrintf("snd: %d cars: the car sound budget - %d of them sound (the followed and the player's, then the "
                       "nearest)\n",
                       race.carCount, kCarsSounding);
        }
    }
    // Returns 0 for a car that is out and 1 for one that may sound. Start and stop both return at
    // once when the car is already in that state, so they can be called every time.
    if (!(mask >> index & 1)) {
        if (car.started() && spu2::trace_level() >= 2) spu2::ee_trace("EE car %d: out of the car sound budget (stopped)", index);
        car.stopCarSound();
        return 0;
    }
    if (!car.started() && spu2::trace_level() >= 2) spu2::ee_trace("EE car %d: in the car sound budget again (started)", index);
    car.startCarSound();
    return 1;
}

}  // namespace kzqx_sound
