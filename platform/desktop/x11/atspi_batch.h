// Reads of many accessibility elements sent on the accessibility bus at once: every request
// goes out before the first reply is awaited, so a whole row of siblings costs about one
// round trip instead of one or more each. libatspi offers one blocking call per read only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DBusConnection;

namespace orvanel::platform::x11 {

// One element to read, by its bus name and object path, with the reads it supports.
struct BatchRead {
  std::string busName;
  std::string path;
  bool extents = false;  // Component: extents in screen coordinates
  bool actions = false;  // Action: the names of its actions
  bool text = false;     // Text: its whole text
  // Action: the names of its first actionNames actions, one GetName each (for toolkits
  // whose GetActions gives empty names); answered in namedActions when every one answered.
  int actionNames = 0;
  bool childCount = false;  // Accessible: how many children it has
  bool states = false;      // Accessible: its states, as the toolkit holds them now
  bool labelledBy = false;  // Accessible: whether a LABELLED_BY relation names any element
  bool value = false;       // Value: its current value
  // The connection to send on: the application's own (a direct connection to it, where it
  // offers one) or, when null, the bus given to readInOneBatch.
  DBusConnection* connection = nullptr;
};

struct BatchAnswer {
  std::optional<std::array<int, 4>> extents;  // x, y, width, height
  std::optional<std::vector<std::string>> actionNames;  // GetActions: one name per action
  std::optional<std::vector<std::string>> namedActions;  // GetName of each asked index
  std::optional<std::string> text;
  std::optional<double> value;
  std::optional<int> childCount;
  // GetState: bit n set for each AtspiStateType n the element has.
  std::optional<std::uint64_t> states;
  // Whether the element's relation set has a LABELLED_BY relation with at least one target.
  std::optional<bool> labelledBy;
  // A request of this element had no reply in time: its application may hang.
  bool timedOut = false;
  // GetActions alone had no reply in time while the element's other reads were answered:
  // a toolkit that leaves that method unanswered (WebKitGTK's web process), not a hang.
  bool actionsUnanswered = false;
  // The same for GetRelationSet: its answer is left empty, and the element is not hanging.
  bool relationsUnanswered = false;
};

// Sends every read of `reads` on its connection (else on `bus`), then collects the replies,
// each waited for at most `timeoutMs` from when it was sent. The answers are in the order
// of `reads`; a read that failed or was not asked for is left empty.
std::vector<BatchAnswer> readInOneBatch(DBusConnection* bus, const std::vector<BatchRead>& reads,
                                        int timeoutMs);

}  // namespace orvanel::platform::x11
