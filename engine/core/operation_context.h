// OperationContext: what a handler may use. The engine owns every part and hands the same
// context to each request; nothing in it is read from the process itself.
#pragma once

#include <functional>

#include "base/environment.h"
#include "base/json.h"
#include "base/user_folders.h"
#include "engine/core/desktop_view.h"
#include "base/clock.h"

namespace orvanel::engine {

class OperationRegistry;
// The feature states, each defined by its feature folder.
struct DesktopState;
struct BrowserState;
class ReliabilityState;

struct OperationContext {
  // The environment the engine was started with (home folder, audit path, test mode).
  const Environment& environment;
  // The engine's folders, resolved once where the engine started: every store's default
  // place lies in them.
  const ProgramFolders& folders;
  // The engine's clock: ages of snapshots, heartbeats, the audit lock's patience.
  Clock& clock;
  // The desktop backend, chosen at its first use; a handler's view of it reaches only the
  // facets its row names.
  DesktopView& desktop;
  // Every operation of the engine.
  const OperationRegistry& operations;
  // Snapshot caches of the desktop operations.
  DesktopState& desktopState;
  // DevTools sessions and the web snapshot.
  BrowserState& browserState;
  // The undo stack and the trajectory recording.
  ReliabilityState& reliability;
  // The engine's own dispatch, gate and hooks included, for operations that run other
  // requests (plan steps, undo inverses, replayed and traced steps).
  std::function<Json(const Json& request)> dispatch;
};

}  // namespace orvanel::engine
