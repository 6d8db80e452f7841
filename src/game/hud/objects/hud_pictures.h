// The head-up display's one picture pack, shared by every display alive: the display that
// loads "race/%s/display.imgs" hands it here, and the objects look their pictures up by name.
#pragma once

// The loaded pack (a texture set of one-picture sets), or null when none is loaded.
void hudSetPicturePack(void* pack);
void* hudPicturePack();
// A picture by name: the pack's placeholder picture "00no_texture" when the name is absent;
// null without a pack.
const void* hudPicture(const char* name);
// The same, but null when the pack is not loaded or the name resolves to the placeholder.
const void* hudPictureOrNull(const char* name);
// Makes a picture's set resident in graphics memory (uploaded the first time it is drawn there).
void hudMakeResident(const void* picture);
