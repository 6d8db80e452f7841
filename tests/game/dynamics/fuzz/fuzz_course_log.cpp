// The game's printf for the course loader's libFuzzer build (scripts/fuzz): silent, so that the
// fuzzer needs none of the game's log.
int gamePrintf(const char*, ...) { return 0; }
