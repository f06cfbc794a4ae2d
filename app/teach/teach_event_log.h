// TeachEventLog: where a teaching recording lives and the writer of its event log. The
// teaching folder and every recording folder (with its "frames" folder) are owner-only
// (0700) from the start; "events.jsonl" is created fresh with mode 0600 and never through a
// link, and each event is appended as one compact JSON line stamped with "t".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/json.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "base/user_folders.h"

namespace orvanel::app {

// The teaching folder: the environment's "CORVANTIS_TEACH_DIR" when it is an absolute path
// (an empty or relative value counts as unset), else teachFolder(data).path().
std::string teachRoot(const Environment& environment, const UserFolder& data);

// The default teaching folder: "teach" in `data`, the app's data folder (ProgramFolders::data).
UserFolder teachFolder(const UserFolder& data);

// Writes the recording's "session.json": {"actions", "frames", "seconds"} as one compact
// JSON object without a line feed, through the private staged replacement (0600, synced,
// renamed into place). False when it could not be written; callers ignore that.
bool writeTeachSession(const std::string& directory, int actions, int frames, double seconds);

class TeachEventLog {
 public:
  // Makes `root` and `root`/`name`/frames owner-only (missing folders 0700; a root that is
  // `standard`, the default teaching folder, as that user folder, any other below its
  // longest existing ancestor), then creates `root`/`name`/events.jsonl empty. The error is
  // the platform's description of what failed.
  static Result<TeachEventLog> create(const std::string& root, const UserFolder& standard,
                                      const std::string& name);

  TeachEventLog(TeachEventLog&&) = default;
  TeachEventLog& operator=(TeachEventLog&&) = default;

  // The recording folder.
  const std::string& directory() const { return directory_; }
  // Stamps "t" (teachTimestamp of `wallNanoseconds`) into the event and appends its line.
  // An event that cannot be written as JSON, or a failed write, loses only that line.
  void write(Json& event, std::int64_t wallNanoseconds);
  // Closes the log; later writes only stamp their event.
  void close() { file_ = UniqueFd(); }
  bool open() const { return file_.valid(); }

 private:
  TeachEventLog(std::string directory, UniqueFd file)
      : directory_(std::move(directory)), file_(std::move(file)) {}

  std::string directory_;
  UniqueFd file_;
};

}  // namespace orvanel::app
