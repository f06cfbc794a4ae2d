// The request bookkeeping of a page's DevTools session over its CDPConnection.
#include "engine/browser/cdp_session.h"

#include "base/json_writer.h"
#include "engine/browser/cdp_connection.h"

namespace orvanel::engine {
namespace {

constexpr double kReleaseOnCloseSeconds = 2.0;

SteadyTime deadlineAfter(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(seconds));
}

std::optional<std::string> objectGroupOf(const Json& params) {
  if (!params.is_object()) return std::nullopt;
  const auto group = params.find("objectGroup");
  if (group == params.end() || !group->is_string()) return std::nullopt;
  return group->get<std::string>();
}

}  // namespace

CDPSession::CDPSession(LoopbackURL webSocketURL)
    : connection_(std::make_unique<CDPConnection>(std::move(webSocketURL))) {}

CDPSession::CDPSession() = default;

CDPSession::~CDPSession() { CDPSession::close(); }

CDPResult<Json> CDPSession::call(std::string_view method, const Json& params,
                                 double timeoutSeconds) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::int64_t id = ++nextID_;
  const Json request{{"id", id}, {"method", std::string(method)}, {"params", params}};
  Result<std::string> text = writeJson(request);
  if (!text.ok()) return platformError(text.error());

  if (!connection_) {
    CDPError closed = platformError("the DevTools connection is closed");
    closed.requestFailure = true;
    isUsable_ = false;
    return closed;
  }
  const CDPConnection::Exchange exchange =
      connection_->exchange(text.value(), id, deadlineAfter(timeoutSeconds));
  if (exchange.timedOut) {
    isUsable_ = false;
    CDPError timedOut = cdpError(kCDPRequestTimedOut, "CDP request timed out");
    timedOut.requestFailure = true;
    timedOut.requestSent = exchange.requestSent;
    return timedOut;
  }
  if (exchange.error) {
    isUsable_ = false;
    return *exchange.error;
  }
  if (!exchange.reply) return cdpError(kCDPNoResponse, "CDP returned no response");

  const Json& reply = *exchange.reply;
  if (const auto error = reply.find("error"); error != reply.end() && error->is_object()) {
    Result<std::string> rendered = writeJson(*error);
    return cdpError(kCDPErrorReply, rendered.ok() ? rendered.value() : std::string("{}"));
  }
  if (const std::optional<std::string> group = objectGroupOf(params)) {
    if (method == "Runtime.evaluate") {
      retainedObjectGroups_.insert(*group);
    } else if (method == "Runtime.releaseObjectGroup") {
      retainedObjectGroups_.erase(*group);
    }
  }
  return reply;
}

void CDPSession::close() {
  std::vector<std::string> groups;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!closing_) {
      closing_ = true;
      groups.assign(retainedObjectGroups_.begin(), retainedObjectGroups_.end());
    }
  }
  for (const std::string& group : groups) {
    // Failures are ignored on purpose: the page may already be gone.
    (void)call("Runtime.releaseObjectGroup", Json{{"objectGroup", group}}, kReleaseOnCloseSeconds);
  }
  std::lock_guard<std::mutex> guard(lock_);
  retainedObjectGroups_.clear();
  isUsable_ = false;
  if (connection_) connection_->shutdown(deadlineAfter(kReleaseOnCloseSeconds));
}

bool CDPSession::isUsable() const {
  std::lock_guard<std::mutex> guard(lock_);
  return isUsable_;
}

std::vector<std::string> CDPSession::retainedObjectGroups() const {
  std::lock_guard<std::mutex> guard(lock_);
  return {retainedObjectGroups_.begin(), retainedObjectGroups_.end()};
}

}  // namespace orvanel::engine
