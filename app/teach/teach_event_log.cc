// The recording folder's creation and the event log's appends.
#include "app/teach/teach_event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/teach/teach_activity.h"
#include "base/json_writer.h"
#include "base/private_directory.h"
#include "base/private_file.h"

namespace orvanel::app {
namespace {

// The longest ancestor of an absolute path that exists, and the rest below it.
std::pair<std::string, std::string> teachSplitAtExistingAncestor(const std::string& path) {
  std::string ancestor = path;
  while (ancestor.size() > 1) {
    struct stat info {};
    if (::stat(ancestor.c_str(), &info) == 0 || errno != ENOENT) break;
    const std::size_t slash = ancestor.rfind('/');
    ancestor = slash == 0 ? "/" : ancestor.substr(0, slash);
  }
  std::string rest = path.size() > ancestor.size() ? path.substr(ancestor.size()) : "";
  while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
  return {ancestor, rest};
}

std::string joinedBelow(const std::string& relative, const std::string& more) {
  return relative.empty() ? more : relative + "/" + more;
}

}  // namespace

std::string teachRoot(const Environment& environment, const UserFolder& data) {
  const std::optional<std::string> chosen = lookup(environment, "CORVANTIS_TEACH_DIR");
  if (chosen && !chosen->empty() && chosen->front() == '/') {
    std::string path = *chosen;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  return teachFolder(data).path();
}

UserFolder teachFolder(const UserFolder& data) {
  return data.below("teach");
}

Result<TeachEventLog> TeachEventLog::create(const std::string& root, const UserFolder& standard,
                                            const std::string& name) {
  std::string base = root;
  std::string relative;
  if (root == standard.path()) {
    base = standard.root;
    relative = standard.relative;
  } else {
    // Below the longest existing ancestor of its parent, so that the teaching folder itself
    // is always walked without links and made owner-only.
    const std::size_t slash = root.rfind('/');
    if (slash == std::string::npos || slash + 1 == root.size()) return Error{std::strerror(EINVAL)};
    std::tie(base, relative) = teachSplitAtExistingAncestor(slash == 0 ? "/" : root.substr(0, slash));
    relative = joinedBelow(relative, root.substr(slash + 1));
  }
  // The teaching folder first, so that an older, wider one is made owner-only too; a missing
  // root with it.
  if (const std::error_code error = makeUserFolder({base, relative}))
    return Error{error.message()};
  UniqueFd folder;
  if (const std::error_code error =
          openOwnerOnlyDirectoryBelow(base, joinedBelow(relative, name), folder)) {
    return Error{error.message()};
  }
  if (const std::error_code error =
          ensureOwnerOnlyDirectoryBelow(base, joinedBelow(relative, name + "/frames"))) {
    return Error{error.message()};
  }
  int raw;
  do {
    raw = ::openat(folder.get(), "events.jsonl",
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return Error{std::strerror(errno)};
  return TeachEventLog(root + "/" + name, UniqueFd(raw));
}

bool writeTeachSession(const std::string& directory, int actions, int frames, double seconds) {
  Result<std::string> text =
      writeJson(Json{{"actions", actions}, {"frames", frames}, {"seconds", seconds}});
  if (!text.ok()) return false;
  return static_cast<bool>(replaceFileDurably(directory + "/session.json", text.value()));
}

void TeachEventLog::write(Json& event, std::int64_t wallNanoseconds) {
  event["t"] = teachTimestamp(wallNanoseconds);
  if (!file_.valid()) return;
  Result<std::string> line = writeJson(event);
  if (!line.ok()) return;
  const std::string bytes = line.value() + "\n";
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t step = ::write(file_.get(), bytes.data() + written, bytes.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) return;  // a failed write loses only this line
    written += static_cast<std::size_t>(step);
  }
}

}  // namespace orvanel::app
