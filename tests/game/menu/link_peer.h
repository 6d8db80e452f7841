// The other console of a link battle, on the second side of the test wire: the steps its own
// arcade screen takes (connect, wait for the others, the shared course and class pages, the
// set-up exchange), run on a thread of its own in lockstep with this console's frames: each
// frame of one side lets the other run one frame, so both go through their steps in one order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "console/link/link_node.h"
#include "console/link/link_setup.h"
#include "link_wire.h"

class LinkPeer {
public:
    // What the other console's player does on the connect page once this console's select came.
    enum Answer { kPlay, kLive, kCancel };

    explicit LinkPeer(LinkWire& wire);
    ~LinkPeer();
    // Runs the script on the peer's thread from this console's next frame on.
    void start(std::function<void(LinkPeer&)> script);
    // This console's frame: the peer runs one frame (nothing once its script has ended).
    void gameFrame();
    // This console is done: the peer runs on without waiting for its frames; joins it.
    void finish();
    // The peer's own frame: this console runs until its next frame.
    void frame();

    // The connect step: hellos each frame; the answer given once this console's select arrived
    // (play or live: a select with 1; cancel: a select with 0 once the hellos are there).
    // 1 when it ended with every hello matching.
    int connect(Answer answer);
    // The wait step: the sync with the found nodes, then each node's play (1) or live (2); when
    // all only watch, the set-up number's racing and watching slots.
    int waitOthers(bool live);
    // A shared course or class page: the index decided at once (-1: none); the page's answer
    // (1 with the agreed index, 0 without one, -1 when its entry found no answers).
    int choose(int decide, int count, int* agreed);
    // The exchange: the sync with the racing and watching nodes, then the set-up exchange.
    int exchange(const LinkNodeRecord& own, uint8_t random, uint8_t course, const std::vector<uint8_t>& record);

    omk1394 node;
    int group = -1;      // the slot of the node whose select came first, modulo 3
    int raceSetup = 0;   // the race set-up number when every console only watches
    LinkSetup setup{};
    std::vector<uint8_t> records;
    bool timedOut = false;
    static LinkPeer* current;

private:
    bool wait(std::unique_lock<std::mutex>& lock, bool peerTurn);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool peerTurn_ = false, done_ = true, free_ = false;
    std::thread thread_;
};
