/*
 * Turns device readings into refreshed controls: update reads the pads and wheels into their
 * ports, then lets the bound controls take their values from them. The controls form a doubly
 * linked list through their own previous and next fields, guarded by the lock semaphore in
 * bindControl, unbindControl and update. updateLinks is a separate step that sends the first
 * player's input and unpacks what other nodes sent. init has to come first, since it creates the
 * lock and joins pads and wheels into the two steering ports.
 */
#include "game/control/port_table.h"

#include "game/control/control_devices.h"
#include "kernel/kernel.h"

PortTable portTable;
Control spareControl;

void PortTable::init() {
    lock = createSemaphoreRetrying(1);
    padManager.start();
    for (int i = 0; i < 8; ++i) pads[i].start(i);
    for (int i = 0; i < 2; ++i) wheels[i].start(i);
    steering[0].pad = &pads[0];
    steering[0].wheel = &wheels[0];
    steering[1].pad = &pads[4];
    steering[1].wheel = &wheels[1];
    for (int i = 0; i < 8; ++i) links[i].start(i, &steering[0]);
    head = nullptr;
    spareControl.clear();
    spareControl.state = 1;
}

void PortTable::shutdown() {
    padManager.stop();
    if (lock >= 0) kernel_delete_sema(lock);
    lock = -1;
}

void PortTable::forget() {
    lock = -1;
    head = nullptr;
    padManager.wakeSema = -1;
    padManager.thread = -1;
}

PortBase* PortTable::portOf(int channel) {
    if (channel >= 0 && channel < 8) return &pads[channel];
    if (channel == 10 || channel == 11) return &wheels[channel - 10];
    if (channel >= 12 && channel < 20) return &links[channel - 12];
    if (channel == 20 || channel == 21) return &steering[channel - 20];
    // Channels 8 and 9, and those outside 0..21, have no port.
    return nullptr;
}

void PortTable::bindControl(Control* c, int channel) {
    // With a channel that has no port, the control keeps the port it had.
    if (PortBase* p = portOf(channel)) c->port = p;
    kernel_wait_sema(lock);
    if (c->port) c->port->readInput(*c);
    c->beginFrame();
    c->previous = nullptr;
    c->next = head;
    if (head) head->previous = c;
    head = c;
    c->attached = 1;
    kernel_signal_sema(lock);
}

void PortTable::unbindControl(Control* c) {
    kernel_wait_sema(lock);
    // After one unbind both links are null and head is another control, so a second unbind leaves
    // the list as it is.
    if (c->previous) c->previous->next = c->next;
    else if (head == c) head = c->next;
    if (c->next) c->next->previous = c->previous;
    c->previous = c->next = nullptr;
    c->attached = 0;
    kernel_signal_sema(lock);
}

int PortTable::channelState(int channel) {
    if (channel < 0 || channel >= 20) return 0;
    PortBase* p = portOf(channel);
    return p ? p->state : 0;
}

int PortTable::update() {
    if (lock < 0) return 1;  // not started: nothing to read yet
    padManager.readFrame();
    ++readings;
    for (PSPort& pad : pads) {
        // PadManager services records 0 and 4; the others keep ready at 0, so their pads get id 0
        // and state 0.
        PadRecord& r = padManager.records[pad.index];
        pad.refresh(r.frameData, r.ready != 0, r.requested);
    }
    // The wake-up follows the refresh loop, which has just stored this tick's motor requests for
    // the thread to send.
    padManager.wake();
    wheels[0].update();
    wheels[1].update();
    kernel_wait_sema(lock);
    for (Control* c = head; c; c = c->next) c->refresh();
    kernel_signal_sema(lock);
    return 1;
}

int PortTable::updateLinks() {
    const LinkCalls& link = control_link();
    int own = link.ownNode();
    if (own < 0) return 0;
    if (!link.linkUp() || !link.nodeConnected(own)) return 0;
    uint8_t packet[100];
    link_packet_pack(*steering[0].wheel, *steering[0].pad, packet);
    if (!link.send(packet)) return 0;
    for (IEEE1394Port& port : links) {
        if (!link.linkUp() || !link.nodeConnected(port.node)) continue;
        // When nothing has come from a node, its port keeps what it last unpacked.
        if (const uint8_t* received = link.received(port.node)) port.unpack(received);
    }
    // No kernel call during the walk, so no other game thread changes the list meanwhile.
    for (Control* c = head; c; c = c->next) c->refreshRemote();
    return 1;
}
