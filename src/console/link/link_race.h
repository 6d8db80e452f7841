// What a link battle asks of the link during the race: which nodes take part, the seed the
// nodes agreed on, and the per-race exchange with its pause and quit requests. A pause request
// ends the exchange's frames (code 129) until every console resumes it; a quit request aborts
// them (code 128) for good.
#pragma once

#include <cstdint>

// 1 when the node's slot holds a racing console of a valid bus.
int linkNodeTakesPart(int node);
// The sum the nodes exchanged before the race (0 until an exchange set one).
uint32_t linkHandshakeSum();
void linkSetHandshakeSum(uint32_t sum);
// What the link battle's screen agreed for the race: the race set-up number (0: every racing
// console drives its own car, 1..9 the consoles show parts of one picture) and whether this
// console only watches (a live console).
int linkRaceSetup();
void linkSetRaceSetup(int number);
int linkLive();
void linkSetLive(int flag);
// 1 while the bus status reports a console present; the PC's empty bus answers 0.
int linkConnected();

// The per-race exchange. With no valid bus there is nothing to exchange with and nothing opens.
void linkOpenExchange();
void linkCloseExchange();
// 1 while the opened exchange is not running its frames (a pause or quit is being handled).
int linkExchangeSuspended();
// 0 none; 1 paused (here or there); 2 or 3 the bus changed under the race (its end).
int linkPauseValue();
int linkQuitReceived();
void linkRequestPause();
void linkRequestQuit();
// Forgets a pause and lets the frames run again (a quit stays); always 1.
int linkResumeExchange();
