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

  Json dispatchAdvanced(const std::string& operation, const Json& request);
  Json dispatchReliability(const std::string& operation, const Json& request);

  Json ping(const Json& request);
  // "targets": reads the options of the request and runs collectTargets.
  Json targetsOperation(const Json& request);
  // Clears the current snapshot id and empties the target cache.
  void retireSnapshot();
  // Stores a snapshot's observation, evicting the oldest beyond 16.
  void storeObservation(const std::string& snapshotId, TargetObservation observation);

  platform::TextRecognizer& textRecognizer();
  platform::BarcodeDetector& barcodeDetector();

  std::unique_ptr<platform::Desktop> ownedDesktop_;
  platform::Desktop* desktop_ = nullptr;
  std::optional<std::string> desktopError_;
  platform::TextRecognizer* textRecognizer_ = nullptr;
  platform::BarcodeDetector* barcodeDetector_ = nullptr;
};

}  // namespace orvanel::engine
