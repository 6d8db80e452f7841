/*
 * Joins the node and the exchange for the length of a race. An exchange opens only on a valid bus,
 * and g_open guards the queries and requests, since the exchange keeps its last state after it
 * stops. Pause and quit requests are passed on as end codes, and resuming works only on a
 * suspended exchange.
 */
#include "console/link/link_race.h"

#include "console/link/link_bus.h"
#include "console/link/link_exchange.h"
#include "console/link/link_node.h"

namespace {
uint32_t g_handshakeSum = 0;
int g_raceSetup = 0, g_live = 0;
bool g_open = false;
}  // namespace

int linkNodeTakesPart(int node) {
    const omk1394* n = omk1394::instance();
    if (!n || !n->busValid || node < 0 || node >= kLinkNodes) return 0;
    return n->kinds[node] == kLinkRacing ? 1 : 0;
}

uint32_t linkHandshakeSum() { return g_handshakeSum; }
void linkSetHandshakeSum(uint32_t sum) { g_handshakeSum = sum; }

int linkRaceSetup() { return g_raceSetup; }
void linkSetRaceSetup(int number) { g_raceSetup = number; }
int linkLive() { return g_live; }
void linkSetLive(int flag) { g_live = flag ? 1 : 0; }

// Asks the bus directly, so it works before any scan has made the node valid.
int linkConnected() {
    LinkBusStatus status{};
    link_bus().status(link_bus().context, &status);
    return status.presence != 0 ? 1 : 0;
}

void linkOpenExchange() {
    if (g_open || linkOwnNode() < 0) return;
    const omk1394* n = omk1394::instance();
    link_exchange_start(linkOwnNode(), n ? n->nodeCount : 0);
    g_open = true;
}

void linkCloseExchange() {
    if (!g_open) return;
    link_exchange_stop();
    g_open = false;
}

int linkExchangeSuspended() { return g_open && (link_exchange_ended() || link_exchange_aborted()) ? 1 : 0; }

// A bus status of 2 or 3 goes before a pause. An aborted exchange is not a pause and gives 0
// unless the status says otherwise; linkQuitReceived reports it.
int linkPauseValue() {
    if (!g_open) return 0;
    const int status = link_exchange_status();
    if (status >= 2) return status;
    return link_exchange_ended() ? 1 : 0;
}

int linkQuitReceived() { return g_open && link_exchange_aborted() ? 1 : 0; }

void linkRequestPause() {
    if (g_open) link_exchange_end();
}

void linkRequestQuit() {
    if (g_open) link_exchange_abort();
}

int linkResumeExchange() {
    if (linkExchangeSuspended()) link_exchange_resume();
    return 1;
}
