// One pass of a JSON line scanner over files, the floor bench/usage sets a first scan of the
// session logs against: every line of every file named on the command line is scanned once
// for its structure (strings skipped with their escapes, brackets balanced), the least any
// reader of JSON lines does; `--validate` checks each line with nlohmann's validating parser
// instead. Prints the count of lines and of well-formed lines; exits 1 when a file cannot be
// read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace {

bool readWhole(const char* path, std::string& out) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  out.resize(ok ? static_cast<std::size_t>(info.st_size) : 0);
  std::size_t have = 0;
  while (ok && have < out.size()) {
    const ssize_t got = ::read(fd, out.data() + have, out.size() - have);
    if (got <= 0) ok = got == 0;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  out.resize(have);
  ::close(fd);
  return ok;
}

// Whether the line's brackets balance outside its strings and its strings end.
bool balanced(const char* at, const char* end) {
  int depth = 0;
  while (at < end) {
    const char c = *at++;
    if (c == '"') {
      for (;;) {
        const char* quote = static_cast<const char*>(std::memchr(at, '"', end - at));
        if (quote == nullptr) return false;
        const char* before = quote;
        while (before > at && before[-1] == '\\') --before;
        at = quote + 1;
        if ((quote - before) % 2 == 0) break;  // not escaped
      }
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth < 0) return false;
    }
  }
  return depth == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t lines = 0;
  std::size_t valid = 0;
  std::string content;
  const bool validate = argc > 1 && std::strcmp(argv[1], "--validate") == 0;
  for (int i = validate ? 2 : 1; i < argc; ++i) {
    if (!readWhole(argv[i], content)) {
      std::fprintf(stderr, "json_line_scan: cannot read %s\n", argv[i]);
      return 1;
    }
    const char* at = content.data();
    const char* const end = at + content.size();
    while (at < end) {
      const char* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
      const char* lineEnd = feed == nullptr ? end : feed;
      if (lineEnd > at) {
        ++lines;
        if (validate ? nlohmann::json::accept(at, lineEnd) : balanced(at, lineEnd)) ++valid;
      }
      at = lineEnd + 1;
    }
  }
  std::printf("%zu lines, %zu valid\n", lines, valid);
  return 0;
}
