// A module the leak roots program loads after its start: it keeps the block it is handed in
// a global of its own.
namespace {

void* held = nullptr;

}  // namespace

extern "C" void leakRootsHold(void* block) { held = block; }
