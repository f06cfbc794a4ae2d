// SourceWatch: file notifications (inotify) over a configuration's provider roots, so a
// long-lived process can tell which transcripts and databases changed since it last
// brought the store up to date, instead of looking at every file. It only ever says more
// than what changed, never less: whatever it cannot follow (a missed notification, a watch
// it could not add, a folder that appeared or went away) it reports as needing a full look.
// The watch follows the configured paths, not the folders it first found there: a root
// whose path now names another folder (a folder above it renamed, a link re-pointed) or an
// OpenCode database replaced is watched afresh and needs a full look.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>

#include "base/unique_fd.h"
#include "knowledge/runtime/knowledge_configuration.h"

namespace orvanel::knowledge {

// What changed under one provider source since the last take.
struct SourceChanges {
  // The source must be looked at in full: walked, every file compared with the store.
  // Always true for a source that is not (or not wholly) watched.
  bool fullLook = false;
  // Transcript sources: paths named by a notification (created, written, touched,
  // removed or renamed there). The OpenCode source: nonempty when its database, log or
  // journal was named.
  std::set<std::string> named;
};

class SourceWatch final {
 public:
  // The most folders one source may watch; a larger tree is looked at in full each time.
  static constexpr std::size_t kMaximumWatchedFolders = 65536;

  // Starts watching every source of `configuration` (every folder below a transcript root,
  // links below it not followed; the folder of the OpenCode database). Never fails: without
  // notifications every source needs a full look at every take. The first take asks for a
  // full look everywhere, since nothing says what changed before the watch began.
  // A source with more than `maximumFoldersPerSource` folders is not watched.
  explicit SourceWatch(const KnowledgeConfiguration& configuration,
                       std::size_t maximumFoldersPerSource = kMaximumWatchedFolders);
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  // Reads every pending notification without blocking and answers, per source in the
  // configuration's order, what changed since the last take, then forgets it. A source
  // whose root was missing or unwatched is tried again first, and so is one whose paths no
  // longer name what the watch holds (heldIdentity); a queue overflow asks for a full look
  // everywhere. One thread at a time.
  std::array<SourceChanges, 5> take();

  // Hands back what a refresh could not bring up to date, for the next take.
  void keepFullLook(std::size_t source);
  void keepNamed(std::size_t source, const std::string& path);

  // Whether notifications are in use at all.
  bool active() const { return notifications_.valid(); }

 private:
  struct Folder {
    std::size_t source;
    std::string path;
  };

  // What the paths of source `index` name now, as the readers resolve them: the device and
  // inode of a transcript root (a link at the root followed), or of the OpenCode database's
  // folder and of the database itself (not followed); empty for a root that is no folder.
  std::string identityNow(std::size_t index) const;
  // (Re)watches source `index` from its root; false when it is not wholly watched, or when
  // its paths changed while the watches were being added.
  bool watchSource(std::size_t index);
  // Watches `path` and, unless it is the OpenCode folder, every folder below it.
  bool watchTree(std::size_t source, const std::string& path, bool isRoot);
  void forgetSource(std::size_t source);
  void read();

  KnowledgeConfiguration configuration_;
  std::size_t maximumFolders_;
  UniqueFd notifications_;
  std::map<int, Folder> folders_;
  std::array<std::size_t, 5> folderCounts_{};
  std::array<int, 5> roots_{-1, -1, -1, -1, -1};
  std::array<bool, 5> watched_{};
  // identityNow() of each watched source when its watches were added.
  std::array<std::string, 5> heldIdentity_{};
  std::array<SourceChanges, 5> pending_{};
};

}  // namespace orvanel::knowledge
