// The in-memory state of a simulated desktop, as loaded from a scene file and changed by
// effects. docs/simulated-desktop.md describes the scene format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/key_chords.h"

namespace orvanel::platform::sim {

// One element of an application's tree, or the application element itself.
struct SimNode {
  std::string id;  // the scene id; empty for an application element
  ProcessId pid = 0;
  bool application = false;
  bool removed = false;
  std::optional<std::size_t> parent;
  std::vector<std::size_t> children;
  std::uint64_t identity = 0;
  // "AXRole", "AXTitle", ... and the "attributes" of the scene, in their scene form.
  std::map<std::string, Json> attributes;
  std::optional<Rect> frame;
  std::vector<std::string> actions;
  std::set<std::string> settable;
  std::map<std::string, Json> reactions;   // "on": call name -> list of effects
  std::map<std::string, AXError> errors;   // attribute -> error of every read of it
  std::optional<std::int64_t> childCount;  // a count that disagrees with the children
  std::int64_t readDelayMs = 0;            // how long every read addressed to it takes
  std::map<std::string, Json> writeFilters;
};

// One entry of an application's "keys": a chord, or the text of one grapheme cluster.
struct SimKeyBinding {
  std::optional<KeyChord> chord;
  std::optional<std::string> text;
  Json effects = Json::array();
};

struct SimApp {
  RunningApplication record;
  std::size_t element = 0;  // index of the application element in SceneModel::nodes
  std::optional<std::string> focusedWindow;
  std::optional<std::string> focusedElement;
  std::optional<std::string> path;
  // Why its tree holds nothing below it, as the desktop would say ("exposes_nothing").
  std::string exposesNothing;
  // False for an application with no element on the accessibility bus: its application
  // element is one of an unknown process.
  bool accessible = true;
  std::vector<std::string> refuseNotifications;
  bool observerFails = false;
  std::vector<SimKeyBinding> keys;
  Json activation = Json::object();
  Json quit = Json::object();
};

// An application a launch can bring up: its bundle path (absolute, standardized), the
// virtual ms between the launch and its arrival, and its record, whose elements already
// exist but answer -25202 until it runs.
struct SimLaunchable {
  std::optional<std::string> path;
  std::uint64_t delayMs = 0;
  bool frontmostOnArrival = false;
  SimApp app;
  bool launched = false;
};

struct SimDisplay {
  Rect bounds;
  std::optional<Rect> workArea;
  std::optional<std::string> desktopPicture;  // absolute and lexically standardized
  bool refusePicture = false;
  std::string pictureError = "the display refused the desktop picture";
  // Every set is accepted, but the display goes on showing its old picture.
  bool keepPicture = false;
  Json pictureOptions = Json::object();
  // The backing scale factor of the screen that shows the display.
  double scale = 1;
};

// One representation on the simulated pasteboard.
struct SimRepresentation {
  std::string type;
  std::optional<std::string> bytes;  // nothing for a "size" fixture (zeros) or unreadable
  std::uint64_t size = 0;
  bool unreadable = false;
};

using SimPasteboardItem = std::vector<SimRepresentation>;

struct SimPasteboard {
  std::int64_t changeCount = 0;
  std::vector<SimPasteboardItem> items;
  bool refuseWrites = false;
};

struct TimelineEntry {
  std::uint64_t atMs = 0;
  Json effects = Json::array();
};

// A tray item of the scene; an item without a menu answers that it has none.
struct SimStatusItem {
  StatusItem item;
  std::optional<std::vector<StatusMenuEntry>> menu;
};

struct SceneModel {
  std::string path;  // absolute path of the scene file
  bool accessibility = true;
  // Accessibility that is off until it is first asked for, then switched on by the desktop
  // itself (as a real session's runtime status is).
  bool accessibilityOnRequest = false;
  bool screenCapture = true;
  bool inputMonitoring = true;
  // The screen's lock state at start.
  bool screenLocked = false;
  std::vector<SimDisplay> displays;
  // The desktop's installed-picture folders, absolute, in search order.
  std::vector<std::string> wallpaperFolders;
  // The scene's workspaces; none when it names none.
  std::optional<Workspaces> workspaces;
  // The scene's tray ("status_items"); none when it has none.
  std::optional<std::vector<SimStatusItem>> statusItems;
  // The process that shows notifications ("notification_server").
  std::optional<ProcessId> notificationServer;
  std::vector<SimApp> apps;
  std::vector<SimNode> nodes;
  std::map<std::string, std::size_t> nodeById;  // current node of each live scene id
  std::optional<std::vector<WindowEntry>> windows;
  std::optional<ProcessId> systemFocusedPid;
  std::optional<Point> pointer;
  Point pointerOffset;
  // Event kind -> how many creations of that kind succeed before every later one fails.
  std::map<std::string, std::int64_t> refuseEvents;
  Json framebuffer = Json::object();
  SimPasteboard pasteboard;
  std::vector<SimLaunchable> launchables;
  // Every launch fails as a launcher that cannot be started, with this description.
  std::optional<std::string> launcherError;
  // The workspace refuses every address and file.
  bool refuseOpen = false;
  std::optional<std::string> captureFault;
  std::vector<TimelineEntry> timeline;
};

// The identity a scene id gives an element: stable across processes for the same id.
std::uint64_t identityForId(const std::string& id);

// Adds a validated element object (and its children) under `parent` to the model and
// returns its index. An earlier live node with the same id stops being reachable by id.
std::size_t appendElementTree(SceneModel& model, const Json& element, ProcessId pid,
                              std::optional<std::size_t> parent);

// The item of a validated scene item object: its types in the byte order of their names.
SimPasteboardItem pasteboardItemFromScene(const Json& item);

}  // namespace orvanel::platform::sim
