// The exchange before a link race: every console's choice (car, class, colour, tyres, gearbox),
// a random number of each whose sum seeds the race, the course, and then each console's record
// of its options, passed in pieces through the nodes' mailboxes.
#pragma once

#include <cstdint>

#include "console/link/link_node.h"

// A console's choice, one byte each, in the order it is sent.
struct LinkNodeRecord {
    uint8_t car, carClass, color, tyre, gear;
};
static_assert(sizeof(LinkNodeRecord) == 5);

// The course byte of a console that takes the others' course.
constexpr uint8_t kLinkNoCourse = 255;

struct LinkSetup {
    LinkNodeRecord nodes[kLinkNodes];  // by slot; zero for an empty slot
    uint32_t sum;                      // the random numbers of all nodes added up
    uint8_t course;                    // the first course byte that is not 255, else the own
};

// Runs the exchange with the racing and watching nodes: the own choice with its random number
// (0..127) and course byte, then the own record of recordSize bytes; records (kLinkNodes x
// recordSize) takes every slot's, the own one included. 1 done; 0 when a sync or a wait failed
// (logged), the results then not to be used.
int link_exchange_frame(omk1394& node, const LinkNodeRecord& own, uint8_t random, uint8_t course, const uint8_t* ownRecord,
                        int recordSize, uint8_t* records, LinkSetup* out);

// What the game's last exchange agreed (cleared at boot and before each connect).
const LinkNodeRecord& linkNodeRecord(int slot);
void linkSetNodeRecords(const LinkNodeRecord records[kLinkNodes]);
void linkClearNodeRecords();
