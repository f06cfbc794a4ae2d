// WebTargetRecord: one page element of the current web snapshot, as the browser
// snapshot builds it and the web act reads it.
#pragma once

#include <string>

namespace orvanel::engine {

struct WebTargetRecord {
  std::string snapshot;            // id of the web snapshot that produced it
  std::string selector;            // CSS selector computed by the page-side collector
  std::string label;               // visible label
  std::string role;                // element role
  std::string runtimeObjectID;     // DevTools remote object id holding the element
  std::string runtimeObjectGroup;  // DevTools object group of that remote object
  std::string pageTargetID;        // DevTools target id of the page
  std::string pageURL;             // page address when the snapshot was taken
  std::string frameID;             // the page's frame id
  std::string loaderID;            // the page's loader id
  std::string sessionKey;          // key of the page's session in cdpSessions
};

}  // namespace orvanel::engine
