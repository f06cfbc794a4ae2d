// A program of the sanitizer build that leaves blocks behind as its argument says, for the
// leak checker to judge at its exit: "lost" drops the only pointer to a block; "held"
// keeps one block in a global of the program, one in the C library's (the environment
// setenv grows) and one in a global of a module loaded after the start. Only a lost block
// is a leak.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void* heldByTheProgram = nullptr;

// Keeps the pointer from the optimizer without storing it anywhere the checker scans.
void* volatile lastSeen = nullptr;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: leak_roots_program lost|held MODULE\n");
    return 2;
  }
  if (std::strcmp(argv[1], "lost") == 0) {
    lastSeen = std::malloc(64);
    lastSeen = nullptr;
    return 0;
  }
  heldByTheProgram = std::malloc(64);
  // Thirty variables make the C library move its environment into blocks of its own.
  for (int i = 0; i < 30; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "ORVANEL_LEAK_ROOTS_%d", i);
    setenv(name, "held", 1);
  }
  void* module = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto hold = reinterpret_cast<void (*)(void*)>(dlsym(module, "leakRootsHold"));
  if (hold == nullptr) return 2;
  hold(std::malloc(64));
  return 0;
}
