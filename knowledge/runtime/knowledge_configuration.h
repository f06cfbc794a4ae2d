// KnowledgeConfiguration: where the knowledge store and each provider's transcripts live,
// how much of a transcript may be read at once and how long indexing may take, settled
// from the environment map alone. Nothing here touches the file system.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/user_folders.h"
#include "knowledge/model/knowledge_error.h"
#include "knowledge/model/provider.h"

namespace orvanel::knowledge {

struct ProviderSource {
  Provider provider;
  std::string root;  // a transcript folder; for opencode the database file
};

// Gives the files of the program running the library that no command may write at its
// caller's request (lexically normalised absolute paths). Called only when a command checks
// such a path, so a run that writes none never works them out.
using ProgramPrivatePaths = std::function<std::vector<std::string>()>;

inline constexpr std::int64_t kMaximumTranscriptWindowBytes = 536870912;
inline constexpr std::int64_t kDefaultIndexDeadlineMilliseconds = 30000;
inline constexpr std::int64_t kMaximumIndexDeadlineMilliseconds = 600000;

struct KnowledgeConfiguration {
  std::string storeDirectory;             // the knowledge home
  std::string databaseURL;                // storeDirectory + "/knowledge.sqlite3"
  std::array<ProviderSource, 5> sources;  // one per provider, in Provider order
  std::int64_t transcriptWindowBytes = kMaximumTranscriptWindowBytes;
  std::int64_t indexDeadlineMilliseconds = kDefaultIndexDeadlineMilliseconds;
  // The pre-commit time of a carrier export or import; only a test run
  // (ORVANEL_TEST_MODE "1") may shorten it with ORVANEL_TEST_CARRIER_DEADLINE_MS.
  std::int64_t carrierDeadlineMilliseconds = 300000;
  // How much longer a migration of the store keeps its write lock: 0, unless a test run
  // (ORVANEL_TEST_MODE "1") asks for 1 to 5000 ms with ORVANEL_TEST_MIGRATION_HOLD_MS, to
  // stand in for a slow machine under writers started together.
  std::int64_t testMigrationHoldMilliseconds = 0;
  // The paths no command writes at its caller's request (a bundle, a key, a translation):
  // the knowledge home, and whatever `programPrivatePaths` gives (KnowledgeRuntime::privatePaths).
  std::vector<std::string> privatePaths;
  // The program's own files, added to `privatePaths` when a path is checked; may be empty.
  ProgramPrivatePaths programPrivatePaths;

  // Reads ORVANEL_KNOWLEDGE_HOME, the five provider roots, ORVANEL_TRANSCRIPT_WINDOW_BYTES
  // and ORVANEL_INDEX_DEADLINE_MS. Defaults lie in the engine's `folders`, resolved where
  // its run started (base/user_folders.h): the knowledge home in their data folder, the
  // provider roots below their home folder. The private paths are the knowledge home alone.
  // Errors, checked in this order: invalid_store_path (the knowledge home is not absolute),
  // invalid_transcript_window, invalid_index_deadline. A provider root that is not absolute falls
  // back to its default without error.
  static KnowledgeResult<KnowledgeConfiguration> fromEnvironment(const Environment& environment,
                                                                 const ProgramFolders& folders);
};

}  // namespace orvanel::knowledge
