// A player's pad and wheel taken together: whichever is there, and when both are, the one the
// wheel binding set says (Input=wheel or controller).
#include "game/control/control_devices.h"
#include "game/control/ports.h"

bool SteeringPSPort::wheelAsWheel() const { return control_devices().wheelIsWheel(wheel->wheelIndex) != 0; }

void SteeringPSPort::readInput(Control& c) {
    static Control padScratch, wheelScratch;  // game threads run one at a time
    pad->readInput(padScratch);
    wheel->readInput(wheelScratch);
    if (padScratch.state == 0) c.copyState(wheelScratch);
    else if (wheelScratch.state == 0) c.copyState(padScratch);
    else c.copyState(wheelAsWheel() ? wheelScratch : padScratch);
    // A pad with no usable data takes the mask away, as it does on its own channel.
    if (padScratch.state == 0 && wheelScratch.state == 0) c.mask = 0;
}

void SteeringPSPort::setActuator(int index, int value) {
    bool wheelThere = wheel->state != 0;
    if ((wheelThere && wheelAsWheel()) || (wheelThere && pad->state == 0)) wheel->setActuator(index, value);
    else pad->setActuator(index, value);
}

void SteeringPSPort::resetActuators() {
    pad->resetActuators();
    wheel->resetActuators();
}

int SteeringPSPort::repeatStep() {
    if (!wheelAsWheel() && pad->state != 0) return 0;
    return wheel->repeatStep();
}

void SteeringPSPort::setSpring(uint8_t b) { wheel->setSpring(b); }
void SteeringPSPort::setForce(int a, int b) { wheel->setForce(a, b); }
