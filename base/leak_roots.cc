// The leak checker's roots in a sanitizer build: the writable segments (data, bss) of the
// program and of every library it loads, as the checker's own scan of globals would take
// them, except those of the sanitizer runtimes themselves. Their megabytes of tables
// (stack depots, allocator maps) hold no block of the program's heap, and scanning them
// page by page cost a small program's exit more than the rest of its leak check. The
// checker's own scan of globals is off (use_globals=0) and these segments are registered
// as root regions instead: at start for the libraries loaded with the program, and again
// when the process ends, before the check, for the ones it loaded since. The checker reads
// the process's memory map once for each root region, so a program that starts with many
// libraries (the toolkit's) keeps the checker's own scan.
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" void __lsan_register_root_region(const void* begin, std::size_t size);

namespace {

// The most libraries (the program, the loader and the kernel's shared object included) a
// program may start with and still take its roots from here.
constexpr int kMostModules = 32;

// Chosen once, when the sanitizer reads its options, before any constructor runs.
bool rootsFromHere = false;

// The libraries loaded with the program. The sanitizer asks for its options before its
// interceptors are ready; it does not intercept dl_iterate_phdr.
int modulesAtStart() {
  int count = 0;
  dl_iterate_phdr([](dl_phdr_info*, std::size_t, void* counted) { return ++*static_cast<int*>(counted), 0; },
                  &count);
  return count;
}

// The segments registered so far, by their first address; a process that maps more (it
// never has near this many) has the rest registered as it goes, possibly twice, which
// only scans them twice.
constexpr std::size_t kRemembered = 4096;
std::uintptr_t registered[kRemembered];
std::size_t registeredCount = 0;

bool alreadyRegistered(std::uintptr_t begin) {
  for (std::size_t i = 0; i < registeredCount; ++i) {
    if (registered[i] == begin) return true;
  }
  return false;
}

bool isSanitizerRuntime(const char* path) {
  return path != nullptr && (std::strstr(path, "/libasan.so") != nullptr ||
                             std::strstr(path, "/libubsan.so") != nullptr);
}

int registerModule(dl_phdr_info* module, std::size_t, void*) {
  if (isSanitizerRuntime(module->dlpi_name)) return 0;
  for (int i = 0; i < module->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = module->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0 || segment.p_memsz == 0) continue;
    const std::uintptr_t begin = module->dlpi_addr + segment.p_vaddr;
    if (alreadyRegistered(begin)) continue;
    __lsan_register_root_region(reinterpret_cast<const void*>(begin), segment.p_memsz);
    if (registeredCount < kRemembered) registered[registeredCount++] = begin;
  }
  return 0;
}

void registerLoadedModules() { dl_iterate_phdr(registerModule, nullptr); }

// The handler runs before any registered earlier, the checker's own among them: it was
// registered when the sanitizer started, before any constructor of the program.
[[gnu::constructor]] void registerAtStartAndAtExit() {
  if (!rootsFromHere) return;
  registerLoadedModules();
  std::atexit(registerLoadedModules);
}

}  // namespace

extern "C" const char* __lsan_default_options() {
  rootsFromHere = modulesAtStart() <= kMostModules;
  return rootsFromHere ? "use_globals=0" : "";
}
