// CodexSessionMetadata: the identity a Codex transcript declares in its "session_meta"
// record; the readers find it and the store re-keys a session by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvanel::knowledge {

struct CodexSessionMetadata {
  std::string id;
  std::string cwd;
  std::string parentSessionID;
  std::optional<std::int64_t> forkPointOrdinal;
  std::string lineageJSON = "{}";
};

}  // namespace orvanel::knowledge
