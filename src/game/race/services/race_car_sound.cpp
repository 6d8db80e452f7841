// The race's car sounds over the game's car sound: the frame the race computes becomes the
// sound's input record, every source placed where the race heard it.
#include <cstring>

#include "game/race/setup/race_services.h"

namespace {

// A wheel's seven notes: none, squeal on tarmac, on dirt, the kerb's rumble, squeal on grass and
// sand, rolling on tarmac, squeal in the wet. The note a surface code squeals on; -1 none.
int wheelSurfaceNote(uint8_t code) {
    switch (code) {
    case 0: case 7: case 8: case 9: return 1;
    case 5: return 2;
    case 1: case 13: return 3;
    case 2: case 3: case 4: return 4;
    case 6: case 12: case 14: return 6;
    default: return -1;
    }
}

}  // namespace

void car_sound_load(CarSoundRecord& sound, int32_t engineSoundNumber, int32_t engineKind) {
    sound.bank[0] = engineSoundNumber;
    sound.bank[1] = engineKind;
    sound.voices.load(engineSoundNumber, engineKind);
}

void car_sound_stop(CarSoundRecord& sound) {
    sound.playing = 0;
    sound.voices.stopCarSound();
}

void car_sound_start(CarSoundRecord& sound) {
    sound.playing = 1;
    sound.voices.startCarSound();
}

void car_sound_update(CarSoundRecord& sound, bool insideThisCar, const CarSoundHeader& header,
                      const CarSoundFrame& frame) {
    (void)insideThisCar;  // the race's step already kept the inside-only sounds to this car
    sound.last = frame;
    sound.lastHeader = header;
    ++sound.updates;
    kzqx_sound::CarSoundInput in{};
    std::memcpy(in.position, frame.position, sizeof in.position);
    in.distanceFactor = 1.0f;
    for (int n = 0; n < kzqx_sound::kCarSoundLayers; ++n) {
        kzqx_sound::CarSoundInput::Layer& l = in.layer[n];
        std::memcpy(l.position, frame.position, sizeof l.position);
        l.pitchFactor = frame.doppler;
        l.volume = n < 2 ? frame.engineLevel[n] : frame.roadLayerLevel;
        l.rpm = float(n < 2 ? frame.rpm : frame.roadLayerRpm);
    }
    for (kzqx_sound::CarSoundInput::Note& note : in.note) {
        std::memcpy(note.position, frame.position, sizeof note.position);
        note.pitchFactor = 1.0f;
    }
    // The gear whine.
    in.note[0].volume = frame.whineLevel;
    in.note[0].pitchFactor = frame.whinePitch;
    // The turbo's note.
    in.note[1].volume = frame.turboLevel;
    in.note[1].pitchFactor = frame.turboPitch;
    // The road under the car.
    in.note[2].volume = frame.roadNoteLevel;
    in.note[2].pitchFactor = frame.roadNotePitch;
    // Each wheel's squeal (or its rumble on a kerb) on the note of its surface, and its rolling on
    // the road.
    for (int w = 0; w < 4; ++w) {
        const int surfaceNote = wheelSurfaceNote(frame.wheelSurface[w]);
        if (surfaceNote >= 0) {
            kzqx_sound::CarSoundInput::Note& squeal = in.note[4 + 7 * w + surfaceNote];
            std::memcpy(squeal.position, frame.wheelPosition[w], sizeof squeal.position);
            squeal.volume = frame.tyreLevel[w];
            squeal.pitchFactor = frame.tyrePitch[w];
        }
        kzqx_sound::CarSoundInput::Note& roll = in.note[4 + 7 * w + 5];
        std::memcpy(roll.position, frame.wheelPosition[w], sizeof roll.position);
        roll.volume = frame.rollLevel[w];
        roll.pitchFactor = frame.rollPitch[w];
    }
    // The blow-off, and the frame's strongest contact on "clash", "clash2" or "clash3" by its kind.
    in.oneShot[0] = frame.blowOff;
    if (frame.contactKind >= 0 && frame.contactKind <= 2) in.oneShot[1 + frame.contactKind] = frame.contactLevel;
    in.trace.car = frame.traceCar;
    for (int w = 0; w < 4; ++w) {
        in.trace.surface[w] = frame.wheelSurface[w];
        in.trace.squeal[w] = frame.traceSqueal[w];
        in.trace.load[w] = frame.traceLoad[w];
    }
    const kzqx_sound::PodSoundState pod{frame.podVolume, frame.podPitch, frame.podKind};
    sound.voices.updateCarSound(in, frame.pod ? &pod : nullptr);
}

bool engine_sound_budget(CarSoundRecord& sound, int index, const RaceSoundCameras& cameras) {
    const bool was = sound.voices.started();
    const bool sounds = kzqx_sound::engine_sound_budget(sound.voices, index, cameras.budget) != 0;
    if (sound.voices.started() != was) sound.playing = sound.voices.started() ? 1 : 0;
    return sounds;
}
