// The sessions close when the state goes, after the map no longer names them.
#include "engine/browser/browser_state.h"

namespace orvanel::engine {

BrowserState::~BrowserState() {
  std::map<std::string, std::shared_ptr<CDPSession>> sessions;
  sessions.swap(cdpSessions);
  for (auto& [key, session] : sessions) session->close();
}

void BrowserState::reapLaunchedBrowsers() {
  std::erase_if(launchedBrowsers, [](SpawnedProcess& browser) {
    (void)browser.tryReap();
    return !browser.running();
  });
}

}  // namespace orvanel::engine
