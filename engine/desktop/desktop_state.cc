// The desktop state's own bookkeeping: recognizer choice, snapshot retirement, and the
// bounded store of observations.
#include "engine/desktop/desktop_state.h"

namespace orvanel::engine {
namespace {

constexpr std::size_t kMaxObservations = 16;

}  // namespace

platform::TextRecognizer& DesktopState::textRecognizer() {
  return textRecognizerOverride != nullptr ? *textRecognizerOverride
                                           : platform::processTextRecognizer();
}

platform::BarcodeDetector& DesktopState::barcodeDetector() {
  return barcodeDetectorOverride != nullptr ? *barcodeDetectorOverride
                                            : platform::processBarcodeDetector();
}

void DesktopState::retireSnapshot() {
  currentSnapshot.reset();
  targets.clear();
}

void DesktopState::storeObservation(const std::string& snapshotId, TargetObservation observation) {
  targetObservations[snapshotId] = std::move(observation);
  targetObservationOrder.push_back(snapshotId);
  while (targetObservationOrder.size() > kMaxObservations) {
    targetObservations.erase(targetObservationOrder.front());
    targetObservationOrder.erase(targetObservationOrder.begin());
  }
}

}  // namespace orvanel::engine
