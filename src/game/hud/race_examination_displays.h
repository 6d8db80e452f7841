// The displays of the time trial, the pod race and the free run: the race's head-up display
// with the runs' own additions. A time trial or pod race whose shown car is disqualified shows
// the "disqualified" message, then ends the run on the decide button or after four seconds; the
// pod race tells its stop-area rules at the start and the free run its instructions.
#pragma once

#include "game/hud/examination_messages.h"
#include "game/hud/race_display.h"

class RaceInput;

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
    bool decidePressed() const;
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

// The first event board in the runs' green with the given lines: the first after a delay of 2
// s, the others queued after it, 3 s each.
void hudRuleLines(RaceEventDisplay& board, const char* const* lines, int count);
