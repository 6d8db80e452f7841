// The skip list, a debug aid: KZ8PC_RVG_SKIP names categories of draws that are left out
// ("local", "envmtx", "envmap", "lights", "const", "ad", "alpha", "self"), so that what each
// adds to a picture can be seen by its absence. While it is on no draw is merged.
#pragma once

struct RvgSkipList {
    bool on = false;
    bool local = false, envmtx = false, envmap = false, lights = false, constant = false;
    bool ad = false, alpha = false, self = false;
};

// The list a value of KZ8PC_RVG_SKIP gives: on whenever the value is set and not empty, each
// category on when its word stands between commas in it.
RvgSkipList rvg_skip_list_parse(const char* value);

// Whether the skip list is on; read (and its line logged) at the first call.
bool rvg_skip_list();

// What the skip list tells a draw by.
struct RvgSkipDraw {
    bool part;            // a model part (its lighting program kind counts)
    int light_kind;       // the part's lighting program kind: 1..3 lights, 4 local, 5 envmtx, 6 envmap, 7 const
    bool ad_blend;        // blended by C = Ad
    bool alpha_only;      // its colour mask writes alpha alone
    bool depth_as_frame;  // it draws into a depth buffer used as a frame
    bool self_textured;   // textured from its own colour target
};
bool rvg_skip_match(const RvgSkipList& list, const RvgSkipDraw& draw);
// The same against the process's list (false while it is off).
bool rvg_skip_match(const RvgSkipDraw& draw);
