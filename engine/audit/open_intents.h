// OpenIntents: the requests of one engine whose audit "intent" record is written and whose
// "result" record is not yet. The engine's thread opens and closes them in nesting order; the
// service's shutdown seals them from its own thread and writes the missing result records,
// so that only a process killed outright can leave an intent without its result.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "base/json.h"

namespace orvanel::engine {

class OpenIntents {
 public:
  // Writes one record; true when it was stored or none was due.
  using RecordWriter = std::function<bool()>;
  // Writes the result record `response` for an open request (`audited` as it was opened).
  using ResultWriter =
      std::function<bool(const Json& auditedRequest, bool audited, const Json& response)>;

  // Runs `writeIntent`; when it answers true the request stays open (innermost last). Once
  // sealed, runs nothing and answers false: no intent is written that no result would follow.
  bool open(Json auditedRequest, bool audited, const RecordWriter& writeIntent);

  // Runs `writeResult` for the innermost open request and closes it. Once sealed, the seal
  // has written that record: runs nothing and answers true.
  bool close(const RecordWriter& writeResult);

  // Admits no intent any more and writes, innermost first, the result `response` of every
  // open request through `write`; waits while the engine's thread writes a record. False when
  // one of those writes failed. Any thread may call it, once or more.
  bool seal(const Json& response, const ResultWriter& write);

  // How many requests are open now.
  std::size_t size();

 private:
  struct Open {
    Json auditedRequest;
    bool audited;
  };

  // Held while any record is written, so a seal and the engine's own result never both land.
  std::mutex mutex_;
  std::vector<Open> open_;
  bool sealed_ = false;
};

}  // namespace orvanel::engine
