// The process's recognizers, taken from the imaging module at their first use.
#include "platform/imaging/imaging_module.h"

namespace orvanel::platform {
namespace {

// Stands in when the module cannot be loaded: callers get a usable reference either way and meet
// the load failure as the error of each recognize call.
class UnavailableTextRecognizer final : public TextRecognizer {
 public:
  explicit UnavailableTextRecognizer(std::string reason) : reason_(std::move(reason)) {}
  Result<std::vector<RecognizedLine>> recognize(const RgbaImage&,
                                                const std::vector<std::string>&) override {
    return Error{reason_};
  }

 private:
  std::string reason_;
};

class UnavailableBarcodeDetector final : public BarcodeDetector {
 public:
  explicit UnavailableBarcodeDetector(std::string reason) : reason_(std::move(reason)) {}
  // The picture is not looked at; an empty list would read as "no barcode found", while the error
  // says that nothing was searched.
  Result<std::vector<DetectedBarcode>> detect(const RgbaImage&) override { return Error{reason_}; }

 private:
  std::string reason_;
};

}  // namespace

TextRecognizer& processTextRecognizer() {
  const Result<const ImagingModule*> module = imagingModule();
  if (module.ok()) return module.value()->textRecognizer();
  // Static, so the returned reference outlives the call. The reason is taken at the first failure
  // and stays right, since imagingModule repeats its answer.
  static UnavailableTextRecognizer unavailable(module.error());
  return unavailable;
}

BarcodeDetector& processBarcodeDetector() {
  const Result<const ImagingModule*> module = imagingModule();
  if (module.ok()) return module.value()->barcodeDetector();
  static UnavailableBarcodeDetector unavailable(module.error());
  return unavailable;
}

}  // namespace orvanel::platform
