/*
 * Turns a request path into a file's bytes and content type. The path is first split and checked
 * as text, then walked from the web folder one openat at a time, and the file is checked on its
 * open descriptor before it is read. On failure readPageFile returns false and leaves the caller's
 * bytes and contentType untouched.
 */
#include "app/surfaces/bridge/page_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace orvanel::app::surfaces {

const char* pageContentType(const std::string& name) {
  const auto dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (extension == "html") return "text/html; charset=utf-8";
  if (extension == "js") return "text/javascript; charset=utf-8";
  if (extension == "css") return "text/css; charset=utf-8";
  if (extension == "png") return "image/png";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "ttf") return "font/ttf";
  if (extension == "woff2") return "font/woff2";
  if (extension == "mp4") return "video/mp4";
  if (extension == "json") return "application/json";
  return "application/octet-stream";
}

bool readPageFile(const std::string& webFolder, const std::string& path, std::string& bytes, std::string& contentType) {
  if (path.empty() || path.front() != '/') return false;
  std::vector<std::string> parts;
  std::size_t start = 1;
  // The <= lets a trailing slash produce an empty last part, which is refused: for "/a/" start
  // becomes 3, the path's size.
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // The names go to openat as C strings, so a NUL inside one would open a shorter name than the
    // one checked.
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
    parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.empty()) return false;
  int folder = ::open(webFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_NOFOLLOW covers only the last name of a path, which is why the folders are opened singly.
    const int next = ::openat(folder, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    if (next < 0) return false;
    folder = next;
  }
  // O_NONBLOCK keeps the open from waiting when the name is a FIFO, which the S_ISREG check then
  // turns away.
  const int fd = ::openat(folder, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(folder);
  if (fd < 0) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > kMaxPageFileBytes) {
    ::close(fd);
    return false;
  }
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
    // Checked again while reading, since the file may grow after fstat.
    if (data.size() > kMaxPageFileBytes) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  bytes = std::move(data);
  contentType = pageContentType(parts.back());
  return true;
}

}  // namespace orvanel::app::surfaces
