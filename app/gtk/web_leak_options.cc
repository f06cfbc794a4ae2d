// Sanitizer defaults of the programs that host web views.
//
// Leak detection stays as the environment sets it: the programs that host pages carry the
// leak checker's list of the desktop's libraries (base/leak_suppressions.cc), so a leak of
// their own still fails the run.
//
// The vptr check skips the standard library's shared-pointer control blocks (see the
// suppression file): WebKit's JavaScriptCore has no type information for the check to read.
extern "C" const char* __ubsan_default_options() { return "suppressions=" ORVANEL_WEBKIT_UBSAN_SUPPRESSIONS; }
