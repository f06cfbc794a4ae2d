// The programs that host web views run without leak detection in sanitizer builds: the
// leak checker cannot scan a process in which WebKit has run a web view, and stops it with
// a fatal error at exit whatever it did. Their window logic is leak-checked in the unit
// tests and the probe, which link no WebKit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
