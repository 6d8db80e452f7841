/*
 * Plays the second console of a link battle on its own thread, taking turns with the game's thread
 * through one mutex, a condition variable and the peerTurn_ flag. gameFrame hands the turn to the
 * script, and frame hands it back from inside the script's steps. Once free_ is set, by finish or
 * by a timeout, neither side waits again and the steps end by their own frame limits.
 */
#include "link_peer.h"

#include <chrono>

#include "game/menu/screens/arcade_link.h"

LinkPeer* LinkPeer::current = nullptr;

namespace {
constexpr int kFrameLimit = 3000;  // a step that runs longer has lost the other console
}

LinkPeer::LinkPeer(LinkWire& wire) : node(0x20002, wire.side(1)) {
    // The lambda captures nothing, so it finds its peer through current; only one LinkPeer may
    // exist at a time.
    node.waitFrame = [] { current->frame(); };
    current = this;
}

LinkPeer::~LinkPeer() {
    // Joins before current is cleared, since the script may still reach frame through it.
    finish();
    current = nullptr;
}

// Called with the lock held. After 20 seconds without the turn it sets free_, so a stuck side
// cannot hang the test.
bool LinkPeer::wait(std::unique_lock<std::mutex>& lock, bool peerTurn) {
    const bool met = changed_.wait_for(lock, std::chrono::seconds(20), [&] { return free_ || done_ || peerTurn_ == peerTurn; });
    if (!met) {
        timedOut = true;
        free_ = true;
    }
    return met;
}

void LinkPeer::start(std::function<void(LinkPeer&)> script) {
    done_ = false;
    thread_ = std::thread([this, script] {
        {
            std::unique_lock lock(mutex_);
            wait(lock, true);
        }
        // Runs unlocked, because frame takes the same mutex on this thread.
        script(*this);
        std::lock_guard lock(mutex_);
        done_ = true;
        peerTurn_ = false;
        changed_.notify_all();
    });
}

void LinkPeer::gameFrame() {
    std::unique_lock lock(mutex_);
    if (done_ || free_) return;
    peerTurn_ = true;
    changed_.notify_all();
    wait(lock, false);
}

void LinkPeer::frame() {
    std::unique_lock lock(mutex_);
    if (free_) return;
    peerTurn_ = false;
    changed_.notify_all();
    wait(lock, true);
}

// The lock is released before the join: the script's thread needs the mutex to end.
void LinkPeer::finish() {
    {
        std::lock_guard lock(mutex_);
        free_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

int LinkPeer::connect(Answer answer) {
    node.clear();
    node.target = kLinkAll;
    node.poll(kLinkAll, kLinkHello, 1);
    for (int f = 0; f < kFrameLimit; ++f) {
        if (!node.read_bus()) return 0;
        node.send_hello(kLinkFound);
        const bool hellos = node.poll(kLinkFound, kLinkHello, 0) >= node.nodeCount - 1;
        if (hellos && answer == kCancel) {
            node.send_ready(kLinkAll, 0);
            return 0;
        }
        frame();
        if (node.poll(kLinkAll, kLinkReady, 1) > 0) {
            if (node.lastByte == 0) return 0;
            // Only the first select sets the group: sender 4 gives 1, and later ones leave it.
            if (group < 0 && node.lastSender >= 0) group = node.lastSender % 3;
            // Its player answers with a button of his own: its countdown ends at once.
            node.send_ready(kLinkAll, 1);
            return node.hellos_match();
        }
    }
    return 0;
}

int LinkPeer::waitOthers(bool live) {
    node.waiting = 0;
    for (int f = 0; !node.wait_ready(kLinkFound); ++f) {
        if (f == kFrameLimit) return 0;
        frame();
    }
    if (!node.sync(kLinkFound)) return 0;
    for (int i = 0; i < 10; ++i) {
        node.poll(kLinkAll, kLinkReady, 1);
        node.poll(kLinkAll, kLinkHello, 1);
        frame();
    }
    const uint8_t value = live ? 2 : 1;
    node.send_data(kLinkFound, &value, 1);
    int answers = 0;
    for (int i = 0; i < 10 && answers < node.expected; ++i) {
        frame();
        answers = node.poll(kLinkFound, kLinkData, 0);
    }
    if (answers < node.expected) return 0;
    node.poll(kLinkFound, kLinkData, 1);
    // Counts this console first, so the set-up number is needed only when all watch: live here
    // with one other node sending 1 gives playing 1 and returns early.
    int playing = live ? 0 : 1;
    for (int s = 0; s < kLinkNodes; ++s) {
        if (s == node.ownSlot || node.slots[s] < 0) continue;
        node.set_kind(s, node.incoming[s][1] == 2 ? kLinkWatching : kLinkRacing);
        if (node.kinds[s] == kLinkRacing) ++playing;
    }
    node.set_kind(node.ownSlot, live ? kLinkWatching : kLinkRacing);
    if (playing > 0) return 1;
    // Every console only watches: the set-up number decides who races.
    raceSetup = kzqx_menu::linkRaceSetupNumber(node.nodeCount, group);
    if (!raceSetup) return 0;
    node.set_kind(0, kLinkRacing);
    // Slot 0 races in every set-up; slot 1 joins it only for number 5.
    node.set_kind(1, raceSetup == 5 ? kLinkRacing : kLinkWatching);
    return 1;
}

int LinkPeer::choose(int decide, int count, int* agreed) {
    kzqx_menu::LinkPageChoice page(node);
    if (!page.enter()) return -1;
    // A negative index leaves the page undecided, so the loop just follows the others' choice.
    if (decide >= 0) page.decide(decide);
    for (int f = 0; f < kFrameLimit; ++f) {
        const int r = page.quiet(count, agreed);
        if (r >= 0) return r;
        frame();
    }
    return 0;
}

int LinkPeer::exchange(const LinkNodeRecord& own, uint8_t random, uint8_t course, const std::vector<uint8_t>& record) {
    node.waiting = 0;
    for (int f = 0; !node.wait_ready(kLinkRacingOrWatching); ++f) {
        if (f == kFrameLimit) return 0;
        frame();
    }
    const int size = int(record.size());
    // One zeroed stretch of size bytes for each of the kLinkNodes slots.
    records.assign(size_t(kLinkNodes * size), 0);
    return link_exchange_frame(node, own, random, course, record.data(), size, records.data(), &setup);
}
