// "capture", "read_text" and "read_barcodes": pictures of the screen and what is read
// from them.
#include <algorithm>

#include "base/base64.h"
#include "base/json_members.h"
#include "base/unicode_text.h"
#include "engine/core/caller_named_file.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/capture_geometry.h"
#include "engine/desktop/screen_image.h"
#include "engine/desktop/whole_number.h"
#include "engine/desktop/window_text_lines.h"
#include "platform/recognition/text_recognizer.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// Both the default and the ceiling of "max_bytes": a request can lower the inline limit but not
// raise it.
constexpr std::int64_t kDefaultInlineBytes = 8'000'000;

Json failureOf(const CaptureGeometryError& error) { return failure(error.code, error.message); }

// "languages" when it is a non-empty array of texts; otherwise none.
std::vector<std::string> requestedLanguages(const Json& request) {
  std::vector<std::string> languages;
  if (!request.is_object()) return languages;
  const auto it = request.find("languages");
  if (it == request.end() || !it->is_array()) return languages;
  for (const Json& item : *it) {
    // One item that is not a text discards the languages collected so far, so the recognizer gets
    // the full list or none.
    if (!item.is_string()) return {};
    languages.push_back(item.get<std::string>());
  }
  return languages;
}

// The recognised lines of the picture of `bounds`, cut where they pass from one window of
// the desktop into another; as recognised when the window server gives no window list.
std::vector<platform::RecognizedLine> linesOnScreen(platform::Desktop& desktop,
                                                    std::vector<platform::RecognizedLine> lines,
                                                    const platform::Rect& bounds) {
  // Only a line of several words can be cut: without one, no window is asked about.
  if (std::none_of(lines.begin(), lines.end(),
                   [](const platform::RecognizedLine& line) { return line.words.size() > 1; })) {
    return lines;
  }
  const std::optional<std::vector<platform::Rect>> frames = desktop.windowFrames();
  if (!frames) return lines;
  return linesWithinWindows(std::move(lines), bounds, *frames);
}

}  // namespace

// The region is parsed before the desktop is asked for, so a malformed one fails without needing
// the screen-recording permission. The picture is encoded once, and the same bytes give the size,
// the digest and either the file or the inline text.
Json capture(OperationContext& context, const Json& request) {
  const auto region = parseCaptureRegion(jsonString(request, "region"));
  if (!region.ok()) return failureOf(region.error());
  const DesktopAccess access = desktopWith(context, DesktopPermission::kScreenRecording);
  if (access.desktop == nullptr) return access.failure;
  auto captured = captureImage(*access.desktop, region.value());
  if (!captured.ok()) return failureOf(captured.error());
  const Result<std::string> png = encodeScreenPng(captured.value().image);
  if (!png.ok())
    return failure("png_encoding_failed", "libpng could not encode the captured image");
  const std::string& bytes = png.value();
  Json reply{{"operation", "capture"},
             {"format", "png"},
             {"width", captured.value().image.width},
             {"height", captured.value().image.height},
             {"bytes", static_cast<std::int64_t>(bytes.size())},
             {"sha256", screenDigest(bytes)},
             {"region", rectJson(captured.value().bounds)}};
  // A named output file ends the operation inside this block, so the inline limit below does not
  // apply to it. The reply's "output" is what the writer returned, not the text of the request.
  if (const std::optional<std::string> output = jsonString(request, "output")) {
    const Result<std::string, CallerNamedFileError> written = writeCallerNamedFile(
        *output, bytes, "capture output", "capture_write_failed", context.environment);
    if (!written.ok()) return failure(written.error().code, written.error().message);
    reply["output"] = written.value();
    return ok(std::move(reply));
  }
  const std::int64_t limit =
      clampedWholeNumber(request, "max_bytes", kDefaultInlineBytes, 1, kDefaultInlineBytes);
  // The limit counts PNG bytes, not the text sent. Base64 turns 3 bytes into 4 characters, so a
  // picture of 6,000,000 bytes passes the default limit and becomes 8,000,000 characters.
  if (static_cast<std::int64_t>(bytes.size()) > limit)
    return failure("capture_too_large", "capture exceeds inline byte limit; provide --output");
  reply["base64"] = base64Encode(bytes);
  return ok(std::move(reply));
}

// The error side is a finished failure reply, which readText returns unchanged. Region, desktop,
// capture and recognition are tried in that order, and the first failure ends the read.
Result<ScreenText, Json> readScreenText(OperationContext& context, const Json& request) {
  const auto region = parseCaptureRegion(jsonString(request, "region"));
  if (!region.ok()) return failureOf(region.error());
  const DesktopAccess access = desktopWith(context, DesktopPermission::kScreenRecording);
  if (access.desktop == nullptr) return access.failure;
  auto captured = captureImage(*access.desktop, region.value());
  if (!captured.ok()) return failureOf(captured.error());
  // The recognizer sees the picture alone. Its boxes are fractions of that picture and become
  // desktop positions later, in textMatch.
  Result<std::vector<platform::RecognizedLine>> lines =
      context.desktopState.textRecognizer().recognize(captured.value().image, requestedLanguages(request));
  if (!lines.ok()) return failure("ocr_failed", lines.error());
  const platform::Rect& bounds = captured.value().bounds;
  // The bounds travel with the lines because a box cannot be placed on the screen without the
  // rectangle it was captured from.
  return ScreenText{linesOnScreen(*access.desktop, std::move(lines).value(), bounds), bounds};
}

// Places one recognised line on the screen. The centre is in the same coordinates as the bounds: a
// rectangle at x 100 with width 50 has its centre at x 125.
Json textMatch(const platform::RecognizedLine& line, const platform::Rect& bounds) {
  const platform::Rect rect = screenRectOfBox(line.box, bounds);
  return Json{{"text", line.text},
              {"confidence", shortestDouble(line.confidence)},
              {"bounds", rectJson(rect)},
              {"center", Json{{"x", rect.x + rect.width / 2}, {"y", rect.y + rect.height / 2}}}};
}

namespace {

// The reply of "read_text" for the lines read from `bounds`: those holding "find", up to "limit".
Json readTextReply(const Json& request, const std::vector<platform::RecognizedLine>& lines,
                   const platform::Rect& bounds) {
  // Both sides of the comparison are lowercased, so "OK" finds "Book". An absent or empty "find"
  // keeps every line.
  const std::string find = lowercased(jsonString(request, "find").value_or(""));
  const std::int64_t limit = clampedWholeNumber(request, "limit", 100, 1, 500);
  Json matches = Json::array();
  for (const platform::RecognizedLine& line : lines) {
    // The limit counts matches kept, not lines looked at, so lines skipped by "find" do not use it
    // up.
    if (static_cast<std::int64_t>(matches.size()) >= limit) break;
    if (!find.empty() && lowercased(line.text).find(find) == std::string::npos) continue;
    matches.push_back(textMatch(line, bounds));
  }
  // Taken before `matches` is moved into the reply, after which its size would no longer be that
  // of the list.
  const std::size_t count = matches.size();
  return ok(Json{{"operation", "read_text"},
                 {"engine", "vision"},
                 {"matches", std::move(matches)},
                 {"count", count},
                 {"region", rectJson(bounds)}});
}

}  // namespace

Json readText(OperationContext& context, const Json& request) {
  const Result<ScreenText, Json> read = readScreenText(context, request);
  if (!read.ok()) return read.error();
  return readTextReply(request, read.value().lines, read.value().bounds);
}

// Works on a picture the caller already has, so it neither captures nor asks for the
// screen-recording permission here. It shares readTextReply with readText, which gives both
// replies the same form, the operation name included.
Json recognizeText(OperationContext& context, const Json& request, const platform::RgbaImage& image,
                                 const platform::Rect& bounds) {
  DesktopState& state = context.desktopState;
  Result<std::vector<platform::RecognizedLine>> lines =
      state.textRecognizer().recognize(image, requestedLanguages(request));
  if (!lines.ok()) return failure("ocr_failed", lines.error());
  // The picture shows the screen at `bounds`, so its lines are cut at that screen's windows.
  const Result<platform::Desktop*> desktop = context.desktop.desktop();
  // Without a desktop there are no window frames to cut at. The recognised lines still hold, so
  // they are returned uncut and the call does not fail.
  if (!desktop.ok()) return readTextReply(request, lines.value(), bounds);
  return readTextReply(request, linesOnScreen(*desktop.value(), std::move(lines).value(), bounds), bounds);
}

// Follows the steps of readScreenText with a detector in place of the recognizer. Region and
// capture errors are folded into the codes invalid_region and capture_failed, where `capture`
// passes the underlying code on.
Json readBarcodes(OperationContext& context, const Json& request) {
  DesktopState& state = context.desktopState;
  const auto region = parseCaptureRegion(jsonString(request, "region"));
  if (!region.ok())
    return failure("invalid_region", "barcode region must be finite x,y,width,height");
  const DesktopAccess access = desktopWith(context, DesktopPermission::kScreenRecording);
  if (access.desktop == nullptr) return access.failure;
  auto captured = captureImage(*access.desktop, region.value());
  if (!captured.ok()) return failure("capture_failed", describe(captured.error()));
  Result<std::vector<platform::DetectedBarcode>> detected =
      state.barcodeDetector().detect(captured.value().image);
  if (!detected.ok()) return failure("barcode_detection_failed", detected.error());
  const std::int64_t limit = clampedWholeNumber(request, "limit", 100, 1, 500);
  Json barcodes = Json::array();
  for (const platform::DetectedBarcode& barcode : detected.value()) {
    // Tested before each insertion, so the list keeps the detector's order and cannot grow past
    // the limit.
    if (static_cast<std::int64_t>(barcodes.size()) >= limit) break;
    // Barcode boxes are normalised to the picture as text boxes are, so the same mapping places
    // them on the screen.
    barcodes.push_back(Json{{"payload", barcode.payload},
                            {"symbology", barcode.symbology},
                            {"confidence", shortestDouble(barcode.confidence)},
                            {"bounds", rectJson(screenRectOfBox(barcode.box,
                                                                captured.value().bounds))}});
  }
  // Read first for the same reason as in readTextReply: the list is moved within the next
  // statement.
  const std::size_t count = barcodes.size();
  return ok(Json{{"operation", "read_barcodes"}, {"barcodes", std::move(barcodes)}, {"count", static_cast<std::int64_t>(count)}});
}

}  // namespace orvanel::engine
