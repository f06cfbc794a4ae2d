// The kernel's copy is tried first and given up for good on the first error that says it
// cannot serve this pair of files (another file system, no support).
#include "base/file_contents_copy.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace orvanel {

int copyFileContents(int from, int to) {
  bool inKernel = true;
  std::vector<char> buffer;
  for (;;) {
    if (inKernel) {
      const ssize_t count = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
      if (count > 0) continue;
      if (count == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return errno;
      inKernel = false;
      buffer.resize(1 << 20);
    }
    const ssize_t count = ::read(from, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return 0;
    for (ssize_t written = 0; written < count;) {
      const ssize_t step = ::write(to, buffer.data() + written, static_cast<std::size_t>(count - written));
      if (step < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += step;
    }
  }
}

}  // namespace orvanel
