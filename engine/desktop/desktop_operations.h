// The desktop operations: observation, acting on a snapshot's targets, and reading the
// screen. Each handler answers a result envelope and never throws; each uses the context's
// desktop and its DesktopState.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/core/operation.h"
#include "engine/core/operation_context.h"
#include "engine/desktop/desktop_state.h"
#include "platform/desktop/desktop.h"
#include "platform/recognition/text_recognizer.h"

namespace orvanel::engine {

// The rows of the observation, input and app-and-window families.
std::span<const Operation> observationOperations();
std::span<const Operation> inputOperations();
std::span<const Operation> appWindowOperations();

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

Json frontmost(OperationContext& context, const Json& request);
Json windows(OperationContext& context, const Json& request);
Json focused(OperationContext& context, const Json& request);
// The options "targets" and "settle" read alike from a request: the application, intent,
// process and window title, and the walk's bounds with their defaults. Each caller sets the
// rest (compact, since, the filters).
TargetCollectionOptions targetCollectionOptions(const Json& request);
// "targets": reads the options of the request and runs collectTargets.
Json targetsOperation(OperationContext& context, const Json& request);
Json collectTargets(OperationContext& context, const TargetCollectionOptions& options);
Json act(OperationContext& context, const Json& request);

// Screen capture and what is read from the screen.
Json capture(OperationContext& context, const Json& request);
Json readText(OperationContext& context, const Json& request);
// Recognizes the lines of a picture that shows exactly `bounds` (screen points); reads
// only "languages", "find" and "limit" of the request. No capture, no permission check.
// Lines are cut where they pass from one window into another (linesWithinWindows, with
// the desktop's window frames); kept as recognised when the desktop gives no frames.
Json recognizeText(OperationContext& context, const Json& request, const platform::RgbaImage& image,
                   const platform::Rect& bounds);
// The lines read from the screen for a "read_text" request (its "region" and "languages";
// neither "find" nor "limit") with the rectangle read, each line with its words where the
// recognizer places them and cut at window edges as recognizeText cuts them; or the
// failure envelope that readText answers.
struct ScreenText {
  std::vector<platform::RecognizedLine> lines;
  platform::Rect bounds;
};
Result<ScreenText, Json> readScreenText(OperationContext& context, const Json& request);
// The match of "read_text" for a line of a picture that shows `bounds`.
Json textMatch(const platform::RecognizedLine& line, const platform::Rect& bounds);
Json readBarcodes(OperationContext& context, const Json& request);
Json unifiedSnapshot(OperationContext& context, const Json& request);
Json readTable(OperationContext& context, const Json& request);
Json watchAccessibility(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
