// The leak checker's default suppressions, one list compiled into every program and test
// that runs the desktop's libraries. GTK, GDK, Pango, fontconfig, GLib's type system,
// libdbus, the accessibility bridge and libatspi, WebKit and its JavaScriptCore keep caches
// for the life of the process that the checker would report at exit; only those libraries
// are named, never the project's own code, so a leak of ours still fails the run.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}
