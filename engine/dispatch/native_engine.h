// NativeEngine: the engine's one operation object. Every computer, browser and chat
// operation is performed by one instance through dispatch(), which never throws. The
// engine owns the operation context its handlers share: the environment it was given,
// the clock, the desktop and the state of each feature.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/json.h"
#include "base/result.h"
#include "base/user_folders.h"
#include "engine/audit/open_intents.h"
#include "engine/browser/browser_state.h"
#include "engine/core/desktop_source.h"
#include "engine/core/desktop_view.h"
#include "engine/core/operation_context.h"
#include "engine/desktop/desktop_state.h"
#include "engine/reliability/reliability_state.h"
#include "base/clock.h"
#include "platform/desktop/desktop.h"
#include "platform/recognition/barcode_detector.h"
#include "platform/recognition/text_recognizer.h"

namespace orvanel::engine {

// The seams an engine may be given; every one given must outlive the engine.
struct EngineSeams {
  // Nothing: the system clock.
  Clock* clock = nullptr;
  // Nothing: chosen from the environment (ORVANEL_DESKTOP) at the first desktop call, so
  // operations that never touch the desktop never load a scene.
  platform::Desktop* desktop = nullptr;
  // Nothing: the process's tesseract and zxing recognizers, loaded at first use.
  platform::TextRecognizer* textRecognizer = nullptr;
  platform::BarcodeDetector* barcodeDetector = nullptr;
  // Nothing: the engine's folders resolved from the environment it is given
  // (resolveProgramFolders), as a test that sets only HOME and XDG_* wants. A program's start
  // passes the folders it resolved once.
  const ProgramFolders* folders = nullptr;
};

class NativeEngine {
 public:
  // `environment` is the only environment the engine reads (home folder, audit path,
  // desktop choice, test mode).
  explicit NativeEngine(Environment environment, EngineSeams seams = {});
  NativeEngine(const NativeEngine&) = delete;
  NativeEngine& operator=(const NativeEngine&) = delete;

  // Runs one request ("op" names the operation) and returns its result envelope. Runs
  // synchronously on the caller's thread; one thread at a time. An operation name that
  // no handler serves answers "unknown_operation".
  //
  // Every request passes the gate: undo preparation (unless "_skip_history" is true), the
  // test delay, and for mutations (isMutation) the heartbeat rule and the audit "intent"
  // record before the handler and the "result" record after it. A refused heartbeat or
  // intent answers a failure without running the handler; a result record that cannot
  // be stored answers "post_commit_audit_unavailable" with the reply inside, unless the
  // reply is a refusal whose effect was certainly not dispatched
  // (commitMayHaveBeenDispatched), which stays the answer. A library that cannot be loaded
  // for a passing reason (LibraryUnavailable) answers "library_unavailable". A reply with
  // "ok" true is recorded in an active trajectory and pushes the prepared inverse.
  Json dispatch(const Json& request);

  // Runs a request whose row is standalone (it needs none of the engine's state) at once on
  // the calling thread, which may be any thread, also while dispatch runs on another; no hook
  // of dispatch applies to it. Nothing when the request's row is not standalone.
  std::optional<Json> dispatchStandalone(const Json& request);

  // Whether dispatch would gate and audit `request` as a mutation. Any thread may ask.
  bool isMutationRequest(const Json& request) const;

  // Whether `request`'s row is prompt (quick and bounded). Any thread may ask.
  bool isPromptRequest(const Json& request) const;
  // Whether `request`'s row is instant (answered from the request alone). Any thread may ask.
  bool isInstantRequest(const Json& request) const;
  // The share of the service's workers `request`'s row runs on (ReadShare); kNone for a
  // request that is no such read. Any thread may ask.
  ReadShare readShareOf(const Json& request) const;

  // A "doctor" answered beside a running operation, from any thread: the desktop's
  // permissions as the last doctor run by dispatch found them (only dispatch's thread
  // touches the desktop), everything else read now. Nothing when `request` is no doctor or
  // no doctor has run yet.
  std::optional<Json> doctorBeside(const Json& request);

  // For the service's shutdown, from any thread: writes the "result" record of every request
  // whose "intent" is written and whose result is not, with the failure "service_stopped"
  // (innermost first), and from then on writes no intent: a request that would need one is
  // refused as if its intent could not be stored. Waits while dispatch writes a record.
  // False when a due record could not be written.
  bool sealOpenIntents();
  // How many requests have an intent record without a result now. Any thread may ask.
  std::size_t openIntents() { return openIntents_.size(); }

  // The desktop backend, created at the first call. Fails with the configuration problem
  // ("desktop_backend_invalid") when the environment names no valid backend; the answer is
  // the same at every later call. The service calls it when it starts.
  Result<platform::Desktop*> desktop() { return desktop_.desktop(); }
  // For the engine's end, from any thread, also while dispatch runs: puts back what the
  // desktop the engine chose changed for its use (Desktop::close), such as the stored
  // accessibility setting that switching the session's accessibility on saved. The service
  // calls it before a stop signal ends the process; destroying the engine does it too.
  void closeDesktop() { desktop_.close(); }

  // The context every handler receives, and the feature states inside it.
  OperationContext& context() { return context_; }
  DesktopState& desktopState() { return desktopState_; }
  BrowserState& browserState() { return browserState_; }

 private:
  // The copy of a request the two audit records are built from: for "act", the cached
  // target's application name and bundle identifier as "app" and "bundle_id".
  Json auditCopy(const std::string& operation, const Json& request) const;

  const Environment environment_;
  const ProgramFolders folders_;
  SystemClock systemClock_;
  Clock& clock_;
  DesktopSource desktop_;
  // Every facet: the engine's own view, for the gate and for tests that call handlers.
  DesktopView wholeDesktop_;
  DesktopState desktopState_;
  BrowserState browserState_;
  ReliabilityState reliability_;
  OperationContext context_;
  // Requests between their intent and result records, for sealOpenIntents.
  OpenIntents openIntents_;
  // What the last doctor found: kPermissionsKnown, kAccessibilityAllowed and
  // kScreenRecordingAllowed as bits; 0 before the first doctor.
  std::atomic<unsigned> lastDoctorPermissions_{0};
};

}  // namespace orvanel::engine
