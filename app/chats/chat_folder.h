// ChatFolder: the chats folder on disk. It chooses where the folder is, lists and reads the
// thread files in it, and makes it owner-only before anything is written into it. Every
// file is reached through the folder's descriptor, never through a link.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "base/user_folders.h"

namespace orvanel::app {

// The largest thread file that is read, and so the largest the store writes: a save that
// would make a thread's file larger is refused.
inline constexpr std::size_t kLargestChatFile = 8 * 1024 * 1024;

class ChatFolder {
 public:
  // The folder: `directory` when given; else the environment's non-empty
  // "CORVANTIS_CHATS_DIR"; else "chats" in `data`, the app's data folder (ProgramFolders::data).
  // A relative path is taken from the current folder.
  static ChatFolder choose(const std::optional<std::string>& directory, const Environment& environment,
                           const UserFolder& data);

  const std::string& path() const { return path_; }

  // Calls `take` with the name and bytes of each entry named "<UUID>.json" (in listing
  // order) that is a regular file of this user of at most kLargestChatFile bytes, one file
  // at a time, and `skip` with the name and "NAME: why" for each such entry that cannot be
  // read (a link, a FIFO or folder, another user's file, a larger file, a failed read). A
  // missing or unreadable folder, or a link in its place, gives neither. Never blocks on a
  // FIFO; changes nothing.
  void readThreadFiles(
      const std::function<void(const std::string& name, std::string bytes)>& take,
      const std::function<void(const std::string& name, const std::string& why)>& skip) const;

  // Makes the folder exist as a real directory of this user with mode 0700 (missing folders
  // on the way are made 0700, existing ancestors used as they are) and stores its descriptor
  // in `folder`. The default folder is made below the home folder; any other below its
  // longest existing ancestor. Errors are errno values.
  std::error_code openForWriting(UniqueFd& folder) const;

  // The folder's descriptor when it exists as a real directory, without making or changing
  // it; invalid otherwise.
  UniqueFd openExisting() const;

  // The bytes of the entry `name` of the open folder under the rules of readThreadFiles, or
  // "NAME: why" when it cannot be read.
  static Result<std::string> readEntry(int folder, const std::string& name);

 private:
  ChatFolder(std::string path, std::optional<UserFolder> standard)
      : path_(std::move(path)), standard_(std::move(standard)) {}

  std::string path_;
  std::optional<UserFolder> standard_;  // set for the default folder, made as a user folder
};

}  // namespace orvanel::app
