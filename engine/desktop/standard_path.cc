// Standard paths and file URLs.
#include "engine/desktop/standard_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/private_directory.h"

namespace orvanel::engine {

std::string absoluteStandardPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return lexicallyNormalPath(path);
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Without a current directory the path stays relative to the root.
    if (errno != ERANGE) return lexicallyNormalPath("/" + path);
    buffer.resize(buffer.size() * 2);
  }
  return lexicallyNormalPath(std::string(buffer.data()) + "/" + path);
}

std::string fileURL(const std::string& absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : absolutePath) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || std::strchr("-._~!$&'()*+,;=:@/", byte) != nullptr;
    if (plain && byte != 0) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0xF];
    }
  }
  return url;
}

}  // namespace orvanel::engine
