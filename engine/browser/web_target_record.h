// WebTargetRecord: one page element of the current web snapshot, as the web snapshot
// records it and the web act reads it. A plain value; every field is text.
#pragma once

#include <string>

namespace orvanel::engine {

struct WebTargetRecord {
  std::string snapshot;            // id of the web snapshot that made the target
  std::string selector;            // unique CSS selector of the element at snapshot time
  std::string label;               // label, at most 500 UTF-16 code units
  std::string role;                // role attribute, or the lower-case tag name
  std::string runtimeObjectID;     // DevTools remote object of the element in its page session
  std::string runtimeObjectGroup;  // object group holding it: "snapshot-" + the snapshot id
  std::string pageTargetID;        // DevTools target id of the page; empty when unknown
  std::string pageURL;             // address of the page's main frame
  std::string frameID;             // id of the page's main frame
  std::string loaderID;            // loader id of the main frame's document
  std::string sessionKey;          // key of the page's session in BrowserState::cdpSessions
};

}  // namespace orvanel::engine
