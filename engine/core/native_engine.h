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
#include "base/result.h"
#include "engine/browser/cdp_error.h"
#include "engine/browser/resolved_page.h"
#include "engine/core/cdp_session.h"
#include "engine/core/target_record.h"
#include "engine/core/web_target_record.h"
#include "platform/desktop/desktop.h"
#include "platform/recognition/barcode_detector.h"
#include "platform/recognition/text_recognizer.h"

namespace orvanel::engine {

// The options of one target collection; "targets" reads them from its request.
struct TargetCollectionOptions {
  std::optional<std::string> appSelector;
  std::optional<std::string> intent;
  std::int64_t top = 20;
  std::int64_t maxNodes = 600;
  std::int64_t maxDepth = 10;
  bool compact = false;
  std::optional<std::string> since;
  std::int64_t labelLimit = 512;
  bool background = false;
  std::optional<std::int64_t> selectedPID;
  std::optional<std::string> windowTitle;
  std::optional<std::string> roleFilter;
  std::optional<std::string> labelFilter;
};

class NativeEngine {
 public:
  // The desktop backend is chosen from the process environment (ORVANEL_DESKTOP) at the
  // first desktop call, so operations that never touch the desktop never load a scene.
  NativeEngine() = default;
  // Uses the given desktop; it must outlive the engine.
  explicit NativeEngine(platform::Desktop& desktop) : desktop_(&desktop) {}
  // Uses the given desktop and recognizers; all must outlive the engine. Without them the
  // engine uses the process's tesseract and zxing recognizers, loaded at first use.
  NativeEngine(platform::Desktop& desktop, platform::TextRecognizer& textRecognizer,
               platform::BarcodeDetector& barcodeDetector)
      : desktop_(&desktop), textRecognizer_(&textRecognizer), barcodeDetector_(&barcodeDetector) {}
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

  // The desktop backend, created at the first call. Fails with the configuration problem
  // ("desktop_backend_invalid") when the environment names no valid backend; the answer is
  // the same at every later call. The service calls it when it starts.
  Result<platform::Desktop*> desktop();

  // Desktop observation and acting. Each answers a result envelope and never throws.
  Json frontmost(const Json& request = Json::object());
  Json windows(const Json& request);
  Json focused(const Json& request = Json::object());
  Json collectTargets(const TargetCollectionOptions& options);
  Json act(const Json& request);

  // Screen capture and what is read from the screen. Each answers a result envelope.
  Json capture(const Json& request);
  Json readText(const Json& request);
  // Recognizes the lines of a picture that shows exactly `bounds` (screen points); reads
  // only "languages", "find" and "limit" of the request. No capture, no permission check.
  Json recognizeText(const Json& request, const platform::RgbaImage& image,
                     const platform::Rect& bounds);
  Json readBarcodes(const Json& request);
  Json unifiedSnapshot(const Json& request);
  Json readTable(const Json& request);
  Json watchAccessibility(const Json& request);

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

  // Browser state. cdpSessions maps a page's checked DevTools WebSocket address to its
  // session; an operation using a session shares its ownership, so a session dropped from
  // the map closes when its last user lets go.
  std::map<std::string, std::shared_ptr<CDPSession>> cdpSessions;
  std::map<std::string, WebTargetRecord> webTargetCache;
  std::optional<std::string> currentWebSnapshot;
  std::uint64_t webSnapshotCreatedAt = 0;
  std::uint64_t webTargetCounter = 0;

  // The endpoint a web request names: its "cdp_url" when that is a string (checked, returned
  // unchanged), else "http://127.0.0.1:<port>" from the "DevToolsActivePort" file of its
  // "profile_path" inside the home folder. Orvanel.CDP 4, 10, 13 or 14 otherwise.
  CDPResult<std::string> endpointForRequest(const Json& request) const;

  // The one page target of the request's endpoint whose "url" contains the request's
  // "target_url_contains", with its cached session when that is usable, else a new one
  // stored under its WebSocket address. Orvanel.CDP 11, 15 or 23, or the errors of the
  // endpoint and the target list.
  CDPResult<ResolvedPage> resolvePage(const Json& request);

  // Forgets the current web snapshot and releases its page objects.
  void invalidateWebSnapshot();
  // Releases the records' remote objects, then their object groups, on each page session
  // still in cdpSessions; failures are ignored.
  void releaseWebTargets(const std::vector<WebTargetRecord>& records);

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
  // "targets": reads the options of the request and runs collectTargets.
  Json targetsOperation(const Json& request);
  // Clears the current snapshot id and empties the target cache.
  void retireSnapshot();
  // Stores a snapshot's observation, evicting the oldest beyond 16.
  void storeObservation(const std::string& snapshotId, TargetObservation observation);

  // Browser operations.
  Json webTargets(const Json& request);
  Json webSnapshot(const Json& request);
  Json webAct(const Json& request);
  Json webEval(const Json& request);

  Json route(const Json& request);
  Json doctor(const Json& request);
  Json auditRead(const Json& request);
  platform::TextRecognizer& textRecognizer();
  platform::BarcodeDetector& barcodeDetector();

  std::unique_ptr<platform::Desktop> ownedDesktop_;
  platform::Desktop* desktop_ = nullptr;
  std::optional<std::string> desktopError_;
  platform::TextRecognizer* textRecognizer_ = nullptr;
  platform::BarcodeDetector* barcodeDetector_ = nullptr;
};

}  // namespace orvanel::engine
