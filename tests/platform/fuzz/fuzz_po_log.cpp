// The log for the catalogue parser's libFuzzer build (scripts/fuzz): silent.
int log_printf(const char*, ...) { return 0; }
