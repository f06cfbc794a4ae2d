// BrowserState: what browser control keeps from one request to the next: the DevTools
// sessions by page, the target cache of the one current web snapshot and the browsers it
// started.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/spawned_process.h"
#include "engine/browser/cdp_session.h"
#include "engine/browser/web_target_record.h"

namespace orvanel::engine {

struct BrowserState {
  BrowserState() = default;
  BrowserState(const BrowserState&) = delete;
  BrowserState& operator=(const BrowserState&) = delete;
  // Empties cdpSessions first, then closes every session it held.
  ~BrowserState();

  // Forgets the current web snapshot and releases its page objects.
  void invalidateWebSnapshot();
  // Releases the records' object groups, one "Runtime.releaseObjectGroup" per distinct
  // group, on each page session still in cdpSessions; failures are ignored. A record's
  // remote object lives in its group (the element handles are listed from an array made in
  // the snapshot's group, and a listing wraps its values in the listed object's group), so
  // releasing the group releases every element handle of the snapshot in one round trip.
  void releaseWebTargets(const std::vector<WebTargetRecord>& records);

  // Maps a page's checked DevTools WebSocket address to its session; an operation using a
  // session shares its ownership, so a session dropped from the map closes when its last
  // user lets go.
  std::map<std::string, std::shared_ptr<CDPSession>> cdpSessions;
  std::map<std::string, WebTargetRecord> webTargetCache;
  std::optional<std::string> currentWebSnapshot;
  MonotonicTime webSnapshotCreatedAt{};
  std::uint64_t webTargetCounter = 0;
  // The browsers this engine started. Each profile operation reaps those that have exited,
  // so that a long-lived service collects no zombies; one still running is left to run.
  std::vector<SpawnedProcess> launchedBrowsers;
  void reapLaunchedBrowsers();
};

}  // namespace orvanel::engine
