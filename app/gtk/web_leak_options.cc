// Sanitizer defaults of the programs that host web views.
//
// Leak detection is off: the leak checker cannot scan a process in which WebKit has run a
// web view, and stops it with a fatal error at exit whatever it did. Their window logic is
// leak-checked in the unit tests and the probe, which link no WebKit.
//
// The vptr check skips the standard library's shared-pointer control blocks (see the
// suppression file): WebKit's JavaScriptCore has no type information for the check to read.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "suppressions=" ORVANEL_WEBKIT_UBSAN_SUPPRESSIONS; }
