// A race's music: the player's race songs, the replay music, or a fixed source chosen by the
// race rules; driven by music events of the race's queue. It follows the beats of the playing
// song so that the replay cameras can cut on them.
#pragma once

#include <cstdint>

#include "game/race/setup/race_services.h"
#include "game/save/music_play_list.h"

class RaceOrganization;

constexpr float kNoBeat = 3.4028235e38f;

// The default music object, used when no race runs: it plays nothing.
class RaceBGMBase {
public:
    virtual ~RaceBGMBase() = default;
    virtual void update() {}
    virtual float beatTime(int) const { return kNoBeat; }
    virtual int beatPassed(int) const { return 0; }
    virtual void play(int, int) {}
    virtual void pause() {}
    virtual void resume() {}
    virtual void stop() {}

    RaceOrganization* organization = nullptr;
};

RaceBGMBase& raceBgmDefault();
// The race's music object, or the shared default when the organisation has none.
RaceBGMBase& raceBgm(RaceOrganization* organization);

class RaceBGMPS2 : public RaceBGMBase {
public:
    static constexpr int kTracks = 32;
    static constexpr int kRaceSongs = 20;

    RaceBGMPS2();
    ~RaceBGMPS2() override;
    RaceBGMPS2(const RaceBGMPS2&) = delete;
    RaceBGMPS2& operator=(const RaceBGMPS2&) = delete;

    void update() override;
    float beatTime(int track) const override;
    int beatPassed(int track) const override;
    void play(int source, int argument) override;
    void pause() override { bgm_stream_pause(); }
    void resume() override { bgm_stream_resume(); }
    void stop() override;

    float musicLevel() const;
    bool isOwnDemoMusic() const;
    void playSong(int index, int argument, float level);
    void resetBeats(float level);
    MusicPlayList& playList() { return liveList; }
    void restorePlayList() { liveList = savedList; }
    void savePlayList(const MusicPlayList& list) { savedList = list; }
    const MusicSongRow* song() const { return currentSong; }

private:
    bool noDisplay() const;
    int mode() const;
    int currentIndex() const;

    const MusicSongRow* currentSong = nullptr;
    uint32_t streamId = 0;
    uint32_t nextBeat[kTracks] = {};
    float beatTimes[kTracks] = {};
    uint8_t beatsPassed[kTracks] = {};
    float level = 1.0f;
    MusicPlayList savedList;
    MusicPlayList liveList;
};
