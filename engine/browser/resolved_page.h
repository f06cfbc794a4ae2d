// ResolvedPage: the one page a web request names, with the session that drives it.
#pragma once

#include <memory>
#include <string>

#include "base/json.h"
#include "engine/browser/cdp_session.h"

namespace orvanel::engine {

struct ResolvedPage {
  std::string endpoint;                 // the DevTools HTTP endpoint text
  Json target;                          // the page's object from the target list
  std::string sessionKey;               // the page's checked WebSocket address
  std::shared_ptr<CDPSession> session;  // also held by BrowserState::cdpSessions
};

}  // namespace orvanel::engine
