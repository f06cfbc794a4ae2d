// Tesseract's parallel regions as a team of one thread: the replacements and the rebinding
// of tesseract's imports.
#include "platform/recognition/inline_parallel_regions.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string_view>

namespace orvanel::platform {
namespace {

std::atomic<std::uint64_t> regionsRun{0};

// The runtime's own section functions, for section constructs begun outside an inline region.
unsigned (*runtimeSectionsNext)() = nullptr;
void (*runtimeSectionsEndNowait)() = nullptr;

// The innermost inline region of this thread: a sections region hands out its sections,
// a plain one leaves section calls to the runtime.
struct InlineRegion {
  bool sections = false;
  unsigned next = 1;
  unsigned count = 0;
};
thread_local InlineRegion innermost;

// Puts `region` in place for the life of the guard and the outer one back after it.
class RegionScope final {
 public:
  explicit RegionScope(InlineRegion region) : outer_(innermost) { innermost = region; }
  ~RegionScope() { innermost = outer_; }
  RegionScope(const RegionScope&) = delete;
  RegionScope& operator=(const RegionScope&) = delete;

 private:
  InlineRegion outer_;
};

struct Import {
  const char* name;
  void* replacement;
};

const std::array<Import, 4> kImports = {{
    {"GOMP_parallel", reinterpret_cast<void*>(&inlineParallel)},
    {"GOMP_parallel_sections", reinterpret_cast<void*>(&inlineParallelSections)},
    {"GOMP_sections_next", reinterpret_cast<void*>(&inlineSectionsNext)},
    {"GOMP_sections_end_nowait", reinterpret_cast<void*>(&inlineSectionsEndNowait)},
}};

const Import* importNamed(std::string_view name) {
  for (const Import& import : kImports) {
    if (name == import.name) return &import;
  }
  return nullptr;
}

struct Rebinding {
  int slotsChanged = 0;
};

// Rewrites the import slots of the loaded tesseract named in kImports. Its dynamic section
// holds addresses already moved to where the library was loaded; an entry below the load
// address is an offset still to be moved.
int rebindTesseract(dl_phdr_info* info, std::size_t, void* data) {
  if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "/libtesseract.so") == nullptr) return 0;
  const ElfW(Addr) base = info->dlpi_addr;
  const ElfW(Dyn)* dynamic = nullptr;
  ElfW(Addr) relroStart = 0, relroEnd = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + header.p_vaddr);
    if (header.p_type == PT_GNU_RELRO) {
      relroStart = base + header.p_vaddr;
      relroEnd = relroStart + header.p_memsz;
    }
  }
  if (dynamic == nullptr) return 1;
  const auto at = [base](ElfW(Addr) address) { return address < base ? address + base : address; };
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  std::array<std::pair<const ElfW(Rela)*, std::size_t>, 2> tables{};
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    switch (entry->d_tag) {
      case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(at(entry->d_un.d_ptr)); break;
      case DT_STRTAB: names = reinterpret_cast<const char*>(at(entry->d_un.d_ptr)); break;
      case DT_JMPREL: tables[0].first = reinterpret_cast<const ElfW(Rela)*>(at(entry->d_un.d_ptr)); break;
      case DT_PLTRELSZ: tables[0].second = entry->d_un.d_val / sizeof(ElfW(Rela)); break;
      case DT_RELA: tables[1].first = reinterpret_cast<const ElfW(Rela)*>(at(entry->d_un.d_ptr)); break;
      case DT_RELASZ: tables[1].second = entry->d_un.d_val / sizeof(ElfW(Rela)); break;
      default: break;
    }
  }
  if (symbols == nullptr || names == nullptr) return 1;
  const auto page = static_cast<ElfW(Addr)>(::sysconf(_SC_PAGESIZE));
  auto& rebinding = *static_cast<Rebinding*>(data);
  for (const auto& [relocations, count] : tables) {
    for (std::size_t i = 0; relocations != nullptr && i < count; ++i) {
      const ElfW(Rela)& relocation = relocations[i];
      const auto type = ELF64_R_TYPE(relocation.r_info);
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
      const Import* import = importNamed(names + symbols[ELF64_R_SYM(relocation.r_info)].st_name);
      if (import == nullptr) continue;
      auto* slot = reinterpret_cast<void**>(base + relocation.r_offset);
      const ElfW(Addr) address = reinterpret_cast<ElfW(Addr)>(slot);
      // A slot in the part made read-only after loading is opened for the one write.
      const bool readOnly = address >= relroStart && address < relroEnd;
      void* const start = reinterpret_cast<void*>(address & ~(page - 1));
      if (readOnly && ::mprotect(start, page, PROT_READ | PROT_WRITE) != 0) continue;
      __atomic_store_n(slot, import->replacement, __ATOMIC_RELEASE);
      if (readOnly) ::mprotect(start, page, PROT_READ);
      ++rebinding.slotsChanged;
    }
  }
  return 1;
}

bool rebind() {
  // The runtime stays loaded with tesseract; only its section functions are still needed.
  void* runtime = ::dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (runtime == nullptr) return false;
  runtimeSectionsNext = reinterpret_cast<unsigned (*)()>(::dlsym(runtime, "GOMP_sections_next"));
  runtimeSectionsEndNowait = reinterpret_cast<void (*)()>(::dlsym(runtime, "GOMP_sections_end_nowait"));
  // Dropping the reference of the look-up: tesseract holds its own.
  ::dlclose(runtime);
  if (runtimeSectionsNext == nullptr || runtimeSectionsEndNowait == nullptr) return false;
  Rebinding rebinding;
  ::dl_iterate_phdr(&rebindTesseract, &rebinding);
  return rebinding.slotsChanged > 0;
}

}  // namespace

bool runTesseractRegionsInline() {
  static const bool rebound = rebind();
  return rebound;
}

std::uint64_t inlineRegionsRun() { return regionsRun.load(std::memory_order_relaxed); }

void inlineParallel(void (*body)(void*), void* data, unsigned, unsigned) {
  regionsRun.fetch_add(1, std::memory_order_relaxed);
  const RegionScope scope(InlineRegion{});
  body(data);
}

void inlineParallelSections(void (*body)(void*), void* data, unsigned, unsigned count, unsigned) {
  regionsRun.fetch_add(1, std::memory_order_relaxed);
  const RegionScope scope(InlineRegion{true, 1, count});
  body(data);
}

unsigned inlineSectionsNext() {
  if (!innermost.sections) return runtimeSectionsNext != nullptr ? runtimeSectionsNext() : 0;
  return innermost.next <= innermost.count ? innermost.next++ : 0;
}

void inlineSectionsEndNowait() {
  if (!innermost.sections && runtimeSectionsEndNowait != nullptr) runtimeSectionsEndNowait();
}

}  // namespace orvanel::platform
