// System libraries whose functions a program binds on first use. The program defines each
// C function it calls from such a library as a forwarder (ORVANEL_LIBRARY_ON_DEMAND below)
// that looks the real function up the first time it runs, so a run that never calls the
// library never maps or relocates it, and the runs that do use the system's shared copy (its
// security updates apply as before). Linked with --as-needed, the program then has no
// load-time dependency on the library; a call added elsewhere without its forwarder brings
// that dependency back (each program's module test says so).
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvanel::platform {

// Thrown by a forwarder whose library cannot be loaded for a passing reason (no descriptor
// or no memory left: EMFILE, ENFILE, ENOMEM). A later call tries to load the library again.
// what(): the library's name and the loader's reason. A caller that cannot end one request
// on it loads the libraries first (loadLibraries) and so never meets it.
class LibraryUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The address of the function `name` in the system library `library` (a file name such as
// "libpng16.so.16"), which is loaded with its own symbol scope the first time and never
// unloaded: what it hands out lives until the process ends. A load that fails for a
// passing reason throws LibraryUnavailable. Any other library or function that cannot be
// found ends the process (abort) after a line on standard error naming both: the program
// was built against it, so its absence is a broken installation, not an answer.
void* libraryEntry(const char* library, const char* name);

// Loads `libraries` now (each a file name as above, never unloaded), so that no later call
// of their forwarders depends on a load that descriptors or memory running short could
// fail. Nothing when all loaded; otherwise the first failure, naming the library and the
// loader's reason.
std::optional<std::string> loadLibraries(std::initializer_list<const char*> libraries);

}  // namespace orvanel::platform

// The text of a name after macro expansion (ICU's headers rename each function after its
// version: u_charType becomes u_charType_72, which is the name to define and look up).
#define ORVANEL_ON_DEMAND_NAME(name) ORVANEL_ON_DEMAND_TEXT(name)
#define ORVANEL_ON_DEMAND_TEXT(name) #name

// Defines the C function `name` of `library` as a forwarder to the library's own.
#define ORVANEL_LIBRARY_ON_DEMAND(library, Return, name, parameters, arguments)             \
  extern "C" Return name parameters {                                                       \
    using Entry = Return(*) parameters;                                                     \
    static const Entry entry = reinterpret_cast<Entry>(                                     \
        ::orvanel::platform::libraryEntry(library, ORVANEL_ON_DEMAND_NAME(name)));          \
    return entry arguments;                                                                 \
  }

// The same for a function declared never to return (it reports an error by a long jump).
#define ORVANEL_LIBRARY_ON_DEMAND_NORETURN(library, name, parameters, arguments)            \
  extern "C" void name parameters {                                                         \
    using Entry = void(*) parameters;                                                       \
    static const Entry entry = reinterpret_cast<Entry>(                                     \
        ::orvanel::platform::libraryEntry(library, ORVANEL_ON_DEMAND_NAME(name)));          \
    entry arguments;                                                                        \
    std::abort();                                                                           \
  }
