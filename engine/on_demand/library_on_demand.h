// System libraries whose functions orvanel-engine binds on first use. The program defines each
// C function it calls from such a library as a forwarder (ORVANEL_LIBRARY_ON_DEMAND below) that looks
// the real function up the first time it runs, so a command that never calls the library
// never maps or relocates it, and the ones that do use the system's shared copy (its security
// updates apply as before). Linked with --as-needed, the program then has no load-time
// dependency on the library; a call added elsewhere without its forwarder brings that
// dependency back (bench/startup and the engine's module test say so).
#pragma once

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvanel::engine {

// Thrown by a forwarder whose library cannot be loaded for a passing reason (no descriptor
// or no memory left: EMFILE, ENFILE, ENOMEM). It ends only the request that made the call
// (NativeEngine::dispatch answers "library_unavailable"); a later call tries to load the
// library again. what(): the library's name and the loader's reason.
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

// Loads every library the program binds on first use (libcrypto, ICU, libpng) now, for a
// long-running process (the service), so that no later request depends on a load that
// descriptors or memory running short could fail. Nothing on success; otherwise the first
// failure, naming the library and the loader's reason. Defined with the forwarders, in the
// program only.
std::optional<std::string> loadLibrariesOnDemand();

}  // namespace orvanel::engine

// The text of a name after macro expansion (ICU's headers rename each function after its
// version: u_charType becomes u_charType_72, which is the name to define and look up).
#define ORVANEL_ON_DEMAND_NAME(name) ORVANEL_ON_DEMAND_TEXT(name)
#define ORVANEL_ON_DEMAND_TEXT(name) #name

// Defines the C function `name` of `library` as a forwarder to the library's own.
#define ORVANEL_LIBRARY_ON_DEMAND(library, Return, name, parameters, arguments)             \
  extern "C" Return name parameters {                                                       \
    using Entry = Return(*) parameters;                                                     \
    static const Entry entry = reinterpret_cast<Entry>(                                     \
        ::orvanel::engine::libraryEntry(library, ORVANEL_ON_DEMAND_NAME(name)));            \
    return entry arguments;                                                                 \
  }

// The same for a function declared never to return (it reports an error by a long jump).
#define ORVANEL_LIBRARY_ON_DEMAND_NORETURN(library, name, parameters, arguments)            \
  extern "C" void name parameters {                                                         \
    using Entry = void(*) parameters;                                                       \
    static const Entry entry = reinterpret_cast<Entry>(                                     \
        ::orvanel::engine::libraryEntry(library, ORVANEL_ON_DEMAND_NAME(name)));            \
    entry arguments;                                                                        \
    std::abort();                                                                           \
  }
