// The boot's link node, made over the bus in use (on the PC an empty one), and the controller
// ports' link calls over the node and the link-battle exchange.
#include "console/link/link_exchange.h"
#include "console/link/link_node.h"
#include "game/boot/game_wiring.h"
#include "game/control/control_devices.h"
#include "game/services/flow_services.h"

namespace {

int linkUp() {
    const omk1394* node = omk1394::instance();
    return node && node->busValid ? 1 : 0;
}
int linkNodeConnected(int slot) {
    const omk1394* node = omk1394::instance();
    return node && node->busValid && slot >= 0 && slot < node->nodeCount ? 1 : 0;
}
// The frame's packet goes with the exchange's next transfer; 0 while no transfer was taken.
int linkSend(const uint8_t packet[100]) { return link_exchange_poll(packet); }
// The first 100 bytes of a node's record are its packet.
const uint8_t* linkReceived(int slot) { return link_exchange_received(slot); }

const LinkCalls kLinkCalls{linkOwnNode, linkUp, linkNodeConnected, linkSend, linkReceived};

}  // namespace

void linkInit() { link_init(); }
void installLinkHooks() { control_set_link(&kLinkCalls); }
