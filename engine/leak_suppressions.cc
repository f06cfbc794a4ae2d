// The leak checker's default suppressions for the engine. libatspi keeps what it reads of
// other applications (their names, the pending call of a request that timed out) in caches
// it never frees before the process ends; only that library is named, never the engine's
// own code, so a one-shot command's exit status is the status of its work.
extern "C" const char* __lsan_default_suppressions() { return "leak:libatspi.so\n"; }
