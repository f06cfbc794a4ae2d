// The bounded, link-refusing read of a browser plug-in file.
#include "engine/browser/bounded_browser_file.h"

#include "base/bounded_owner_file.h"

namespace orvanel::engine {

Result<std::string, int> readBoundedBrowserFile(const std::string& path, std::size_t maximumBytes) {
  return readReliabilityFile(path, maximumBytes);
}

}  // namespace orvanel::engine
