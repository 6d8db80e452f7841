// The displays of the time trial, the pod race, the free run and the licence test: the race's
// head-up display with the runs' own additions. A time trial or pod race whose shown car is
// disqualified shows the "disqualified" message, then ends the run on the decide button or after
// four seconds; the pod race tells its stop-area rules at the start and the free run its
// instructions; a licence test ends with its medal, or with the failure message.
#pragma once

#include "game/hud/display/examination_messages.h"
#include "game/hud/display/race_display.h"

class RaceInput;

// The decide button (bit 0x40) newly pressed on the player's input; false without one.
bool hudDecidePressed(const RaceInput* input);

class RaceTimeTrialDisplay : public RaceDisplay {
public:
    void start(RaceOrganization* race, int modeNumber, int startKind) override;
    void update(float seconds) override;
    void draw(FrameBuffer* frame) override;
    // The message sequence after a disqualification, and the end of the run.
    virtual void examine(RaceOrganization* race);
    virtual void endRun(RaceOrganization* race);

    // Whether the shown car is disqualified: by the race's event 10 (taken) or the pod rule's
    // event 24 (left for the others to read).
    bool shownCarDisqualified();

    TimeTrialExaminationMessages messages;
    int32_t countdown = -1;
    uint8_t state = 0, subState = 0;
    RaceInput* playerInput = nullptr;

protected:
    // A wait of the current sequence is over.
    bool waitOver() const { return countdown <= 0; }
    bool decidePressed() const { return hudDecidePressed(playerInput); }
};

class RacePODDisplay : public RaceTimeTrialDisplay {
public:
    void showStart() override;
};

class RaceFreeRunDisplay : public RaceDisplay {
public:
    void showStart() override;
    void showFinish() override {}
};

class RaceLicenseDisplay : public RaceDisplay {
public:
    void start(RaceOrganization* race, int modeNumber, int startKind) override;
    void update(float seconds) override;
    void draw(FrameBuffer* frame) override;
    // In a replay only: the finish music and the finish event.
    void carFinished(RaceOrganization* race, int car, int shownCar) override;
    // Lap times are shown only in replays and demonstrations.
    void showLapTime(int milliseconds) override;
    // The race's layer switches do not reach a licence test's display: its layers stay on.
    void setMapLayer(int) override {}
    void setTimesLayer(int) override {}
    void setMonitorsLayer(int) override {}
    void setSignsLayer(int) override {}
    void setMetersLayer(int) override {}

    // The test's result as the race keeps it: above 0 a medal (1 and 2 gold, 3 silver, 4 and
    // 5 bronze), 0 no rank reached, below 0 a failed rule; and the time to show.
    int resultKind() const;
    int32_t resultTime() const;

    LicenseExaminationMessages messages;
    int32_t countdown = -1;
    uint8_t state = 0, subState = 0;
    RaceInput* playerInput = nullptr;
    uint8_t medalShown = 0;  // 1: the medal is drawn, 0: the message

private:
    void medalSequence();
    void failureSequence();
};


// The first event board in the runs' green with the given lines: the first after a delay of 2
// s, the others queued after it, 3 s each.
void hudRuleLines(RaceEventDisplay& board, const char* const* lines, int count);
