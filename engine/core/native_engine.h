// NativeEngine: the engine's one operation object. Every computer, browser and chat
// operation is performed by one instance through dispatch(), which never throws.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "engine/core/cdp_session.h"
#include "engine/core/target_record.h"
#include "engine/core/web_target_record.h"

namespace orvanel::engine {

class NativeEngine {
 public:
  NativeEngine() = default;
  NativeEngine(const NativeEngine&) = delete;
  NativeEngine& operator=(const NativeEngine&) = delete;
  // Empties cdpSessions first, then closes every session it held.
  ~NativeEngine();

  // Runs one request ("op" names the operation) and returns its result envelope. Runs
  // synchronously on the caller's thread; one thread at a time. An operation name that
  // no handler serves answers "unknown_operation".
  //
  // Every request passes the gate: undo preparation (unless "_skip_history" is true), the
  // test delay, and for the mutating operations the heartbeat rule and the audit "intent"
  // record before the handler and the "result" record after it. A refused heartbeat or
  // intent answers a failure without running the handler; a result record that cannot
  // be stored answers "post_commit_audit_unavailable" with the reply inside. A reply with
  // "ok" true is recorded in an active trajectory and pushes the prepared inverse.
  Json dispatch(const Json& request);

  // Handler signature of the operation table.
  using Handler = Json (NativeEngine::*)(const Json& request);

  // Desktop snapshot state.
  std::map<std::string, TargetRecord> targets;
  std::uint64_t targetCounter = 0;
  std::optional<std::string> currentSnapshot;
  std::uint64_t snapshotCreatedAt = 0;
  std::optional<std::uint64_t> snapshotWindowHash;
  std::map<std::string, TargetObservation> targetObservations;
  std::vector<std::string> targetObservationOrder;
  std::map<std::string, std::string> unifiedSnapshotScreens;
  std::vector<std::string> unifiedSnapshotOrder;

  // Browser state.
  std::map<std::string, std::unique_ptr<CDPSession>> cdpSessions;
  std::map<std::string, WebTargetRecord> webTargetCache;
  std::optional<std::string> currentWebSnapshot;
  std::uint64_t webSnapshotCreatedAt = 0;
  std::uint64_t webTargetCounter = 0;

  // Reliable-execution state.
  std::vector<Json> undoStack;
  bool trajectoryRecording = false;
  std::string trajectoryName;
  std::vector<Json> trajectorySteps;

 private:
  friend struct OperationTable;

  // The operation table, without the gate.
  Json runOperation(const std::string& operation, const Json& request);
  Json dispatchAdvanced(const std::string& operation, const Json& request);
  Json dispatchReliability(const std::string& operation, const Json& request);

  // The copy of a request the two audit records are built from: for "act", the cached
  // target's application name and bundle identifier as "app" and "bundle_id".
  Json auditCopy(const std::string& operation, const Json& request) const;

  // Hooks of reliable execution, called by the gate (undo_trajectory_hooks.cc).
  // The inverse request that undoes `request`, or nothing. Changes nothing.
  std::optional<Json> prepareUndo(const Json& request);
  // Appends an inverse request to the undo stack.
  void pushUndo(const Json& inverse);
  // Appends a successful request to an active trajectory recording.
  void recordSuccessfulOperation(const Json& request);

  Json ping(const Json& request);
  Json route(const Json& request);
  Json doctor(const Json& request);
  Json auditRead(const Json& request);
};

}  // namespace orvanel::engine
