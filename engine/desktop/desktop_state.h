// DesktopState: what the desktop operations keep from one request to the next: the target
// cache of the current semantic snapshot, the observations kept for compact differences,
// the screen digests of unified snapshots, and the recognizers that read the screen.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "engine/desktop/target_record.h"
#include "platform/recognition/barcode_detector.h"
#include "platform/recognition/text_recognizer.h"

namespace orvanel::engine {

struct DesktopState {
  // Without recognizers the process's tesseract and zxing recognizers serve, loaded at
  // first use; given ones must outlive the state.
  DesktopState() = default;
  DesktopState(platform::TextRecognizer* textRecognizer, platform::BarcodeDetector* barcodeDetector)
      : textRecognizerOverride(textRecognizer), barcodeDetectorOverride(barcodeDetector) {}

  platform::TextRecognizer& textRecognizer();
  platform::BarcodeDetector& barcodeDetector();

  // Clears the current snapshot id and empties the target cache.
  void retireSnapshot();
  // Stores a snapshot's observation, evicting the oldest beyond 16.
  void storeObservation(const std::string& snapshotId, TargetObservation observation);

  std::map<std::string, TargetRecord> targets;
  std::uint64_t targetCounter = 0;
  std::optional<std::string> currentSnapshot;
  // Whether this process has taken any snapshot: a snapshot lives only in the process that
  // took it, so an act in a process that took none names another process's snapshot.
  bool snapshotTaken = false;
  MonotonicTime snapshotCreatedAt{};
  std::optional<std::uint64_t> snapshotWindowHash;
  std::map<std::string, TargetObservation> targetObservations;
  std::vector<std::string> targetObservationOrder;
  std::map<std::string, std::string> unifiedSnapshotScreens;
  std::vector<std::string> unifiedSnapshotOrder;

  platform::TextRecognizer* textRecognizerOverride = nullptr;
  platform::BarcodeDetector* barcodeDetectorOverride = nullptr;
};

}  // namespace orvanel::engine
