// The unconfirmed-outcome failure of a web action.
#include "engine/browser/web_failure.h"

#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {

Json commitUnknownFailure(std::string_view message, const CDPError& error) {
  Json envelope = failure("web_commit_unknown", message);
  envelope["commit_dispatched"] = true;
  envelope["retry_safe"] = false;
  envelope["exactly_once"] = nullptr;
  envelope["transport_error"] = error.text();
  return envelope;
}

}  // namespace orvanel::engine
