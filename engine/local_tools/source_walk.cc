// A depth-first walk over directory descriptors, so that no link is ever followed.
#include "engine/local_tools/source_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "base/unique_fd.h"
#include "base/utf8.h"
#include "engine/local_tools/local_paths.h"
#include "engine/local_tools/text_folding.h"

namespace orvanel::engine {
namespace {

// `closedir` also closes the descriptor under the stream, so an early return from any level of the
// walk releases all open folders.
struct DirCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Compares exact names, case included, and is asked before the entry's type is known, so a plain
// file called "node_modules" is passed over too.
bool isSkippedFolderName(std::string_view name) {
  return name == ".git" || name == ".build" || name == "node_modules";
}

// The set must hold lowercase extensions, because only the file's side is lowered: "d.RS" is
// looked up in its lowercase form. ASCII extensions are lowered here without the call to
// `lowercased`.
bool extensionMatches(std::string_view name, const ExtensionSet& extensions) {
  const std::string_view extension = pathExtension(name);
  if (extension.empty()) return false;
  if (isAscii(extension)) {
    std::string lowered(extension);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extensions.count(lowered) != 0;
  }
  return extensions.count(lowercased(extension)) != 0;
}

class Walker {
 public:
  Walker(const ExtensionSet& extensions, SourceScanBudget& budget, std::vector<std::string>& out)
      : extensions_(extensions), budget_(budget), out_(out) {}

  // Walks the open folder `directoryFd` whose full path is `path`; its entries lie at
  // `depth`.
  ToolStatus walk(UniqueFd directoryFd, const std::string& path, std::int64_t depth) {
    DirHandle directory(::fdopendir(directoryFd.get()));
    if (!directory) return toolSuccess();
    // Must follow a successful `fdopendir`. Released earlier, the descriptor would leak when
    // `fdopendir` fails; kept, it would be closed twice.
    directoryFd.release();  // Now owned by the DIR stream.
    const int fd = ::dirfd(directory.get());
    while (dirent* entry = ::readdir(directory.get())) {
      const std::string_view name(entry->d_name);
      if (name.empty() || name.front() == '.') continue;  // hidden, ".", ".."
      // Charged before the name and type are looked at, so files of other extensions use up the
      // entry limit as well.
      if (ToolStatus status = budget_.visitEntry(depth); !status) return status;
      if (isSkippedFolderName(name) || !isValidUtf8(name)) continue;
      unsigned char type = entry->d_type;
      // Some file systems do not report a type in the directory entry. `fstatat` then asks for it
      // without following a link, and whatever is neither a regular file nor a folder becomes
      // DT_LNK, which both branches below ignore.
      if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG) {
        if (extensionMatches(name, extensions_)) out_.push_back(joinPath(path, name));
      } else if (type == DT_DIR) {
        // `O_NOFOLLOW` makes the open fail if the folder has been replaced by a link since it was
        // read, and opening relative to `fd` does not resolve the parent path again.
        UniqueFd child(
            ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid()) continue;
        // Each level keeps its stream open during the recursion, so the depth limit also bounds
        // how many descriptors the walk holds at once.
        if (ToolStatus status = walk(std::move(child), joinPath(path, name), depth + 1); !status) {
          return status;
        }
      }
    }
    return toolSuccess();
  }

 private:
  const ExtensionSet& extensions_;
  SourceScanBudget& budget_;
  std::vector<std::string>& out_;
};

}  // namespace

ToolResult<std::vector<std::string>> files(const ConfinedRoot& root, const ExtensionSet& extensions,
                                           SourceScanBudget& budget) {
  std::vector<std::string> listed;
  // A descriptor of its own, since the walk's stream owns and moves it.
  UniqueFd rootFd = root.openBelow(root.path(), O_RDONLY | O_DIRECTORY);
  // A root that cannot be opened gives an empty list, not an error.
  if (!rootFd.valid()) return listed;
  Walker walker(extensions, budget, listed);
  if (ToolStatus status = walker.walk(std::move(rootFd), root.path(), 1); !status) {
    return status.error();
  }
  // `readdir` promises no order, so sorting is what makes results repeatable. Byte order places
  // "a-b.py" before "a/b.py", since "-" is 0x2D and "/" is 0x2F.
  std::sort(listed.begin(), listed.end());
  return listed;
}

}  // namespace orvanel::engine
