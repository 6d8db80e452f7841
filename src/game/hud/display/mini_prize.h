// The small prize model (a cup or a medal) of the licence tests and the prize screens: the prize
// model of a prize kind and medal, "race/<kind's prefix><medal's file>" or the consolation prize;
// a prize the data lacks is logged once and nothing is drawn.
#pragma once

#include <cstdint>

#include "game/app/prize_model.h"

// The display name of a medal (0 gold, 1 silver, 2 bronze): "GOLD", "SILVER", "BRONZE"; any
// other "NO PRIZE".
const char* prizeMedalName(int medal);

class MiniPrize : public PrizeBase {
public:
    struct Prize {
        int32_t kind = -1, medal = -1;
        bool operator==(const Prize&) const = default;
    };

    MiniPrize() = default;
    ~MiniPrize() override;

    // The model path of a prize: kinds 1..8 the arcade's and career's prefixes, kind 0 none;
    // medals 0..2 their model files; a negative kind or medal the consolation prize.
    static void modelPath(const Prize& prize, char* out, uint32_t size);
    // Loads the prize's model into buffer (size bytes; null: a block of its own) unless the
    // kind is negative or the prize is the one shown. keep: the buffer stays the caller's.
    void setPrize(const Prize& prize, void* buffer, uint32_t size, int keep);
    // Forgets the model; the next setPrize loads again.
    virtual void unload();

    Prize shown;
};
