// The undo stack: what each reversible operation leaves behind, and running it back.
#include "engine/reliability/undo.h"

#include <cstdint>
#include <string>

#include "base/base64.h"
#include "base/json_members.h"
#include "engine/core/operation_registry.h"
#include "engine/desktop/app_window_actions.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/input_focus.h"
#include "engine/desktop/pasteboard_contents.h"
#include "engine/protocol/result_envelope.h"
#include "engine/reliability/reliability_state.h"

namespace orvanel::engine {
namespace {

using platform::PasteboardRead;

// The clipboard operations' own limit: nothing larger could be written back.
constexpr std::uint64_t kUndoClipboardLimit = 8'388'608;

Json skippingHistory(Json inverse) {
  inverse["_skip_history"] = true;
  return inverse;
}

// The pasteboard as a request that puts it back: its string, else its PNG or TIFF image,
// else a clear.
Json clipboardInverse(Desktop& desktop) {
  const PasteboardRead text = pasteboardString(desktop, kUndoClipboardLimit);
  if (text.status == PasteboardRead::Status::kRead)
    return skippingHistory({{"op", "clipboard_write"}, {"text", text.bytes}});
  PasteboardRead image = firstItemContent(desktop, platform::kPasteboardPng, kUndoClipboardLimit);
  if (image.status == PasteboardRead::Status::kUnreadable)
    image = firstItemContent(desktop, platform::kPasteboardTiff, kUndoClipboardLimit);
  if (image.status == PasteboardRead::Status::kRead)
    return skippingHistory(
        {{"op", "clipboard_write"}, {"image_base64", base64Encode(image.bytes)}});
  return skippingHistory({{"op", "clipboard_clear"}});
}

std::optional<std::string> windowSelector(const Json& request) {
  return jsonString(request, "app");
}

std::optional<UndoEntry> windowInverse(Desktop& desktop, const Json& request) {
  const std::optional<ApplicationWindow> found =
      applicationWindow(desktop, windowSelector(request));
  if (!found) return std::nullopt;
  const std::optional<Json> frame = axFrame(desktop, found->window);
  if (!frame) return std::nullopt;
  Json inverse{{"op", "window_restore_geometry"}};
  for (const char* key : {"x", "y", "width", "height"})
    inverse[key] = jsonNumber(*frame, key).value_or(0.0);
  if (const std::optional<std::string> app = windowSelector(request)) inverse["app"] = *app;
  return UndoEntry{skippingHistory(std::move(inverse)),
                   {.kind = UndoTarget::Kind::kWindow,
                    .pid = found->application.pid,
                    .focusIdentity = std::nullopt,
                    .windowIdentity = found->window.identity()}};
}

// Whether the entry's application, window or field is the one in front now.
bool targetStillInFront(Desktop& desktop, const UndoEntry& entry) {
  const UndoTarget& target = entry.target;
  switch (target.kind) {
    case UndoTarget::Kind::kNone:
      return true;
    case UndoTarget::Kind::kInput: {
      const std::optional<RunningApplication> front = freshFrontmostApplication(desktop);
      if (!front || front->pid != target.pid) return false;
      return !target.focusIdentity || inputFocusIdentity(desktop) == target.focusIdentity;
    }
    case UndoTarget::Kind::kWindow: {
      const std::optional<ApplicationWindow> found =
          applicationWindow(desktop, windowSelector(entry.inverse));
      return found && found->application.pid == target.pid &&
             found->window.identity() == target.windowIdentity;
    }
  }
  return false;
}

Json restoreWindowGeometry(OperationContext& context, const Json& inverse) {
  Json move = inverse;
  move["op"] = "window_move";
  Json reply = windowGeometry(context, move, "move");
  if (!isOk(reply)) return reply;
  Json resize = inverse;
  resize["op"] = "window_resize";
  return windowGeometry(context, resize, "resize");
}

}  // namespace

std::optional<UndoEntry> ReliabilityState::prepareUndo(OperationContext& context,
                                                       const Json& request) {
  const std::optional<std::string> op = jsonString(request, "op");
  if (!op || jsonIsTrue(request, "dry_run")) return std::nullopt;
  const UndoKind kind = context.operations.undoKind(*op);
  if (kind == UndoKind::kNone) return std::nullopt;

  Result<Desktop*> source = context.desktop.desktop();
  if (!source.ok()) return std::nullopt;
  Desktop& desktop = *source.value();
  if (kind == UndoKind::kClipboard) return UndoEntry{clipboardInverse(desktop), {}};
  if (kind == UndoKind::kWindow) return windowInverse(desktop, request);

  const std::optional<RunningApplication> front = desktop.frontmostApplication();
  if (!front) return std::nullopt;
  if (kind == UndoKind::kActivation) {
    const std::string app = front->bundleId.value_or(front->name.value_or(""));
    return UndoEntry{skippingHistory({{"op", "app_activate"}, {"app", app}}), {}};
  }
  return UndoEntry{skippingHistory({{"op", "key"}, {"key", "cmd+z"}}),
                   {.kind = UndoTarget::Kind::kInput,
                    .pid = front->pid,
                    .focusIdentity = inputFocusIdentity(desktop),
                    .windowIdentity = 0}};
}

Json undoLast(OperationContext& context, const Json& request) {
  std::deque<UndoEntry>& stack = context.reliability.undoStack;
  if (stack.empty()) return failure("undo_empty", "no reversible local operation is available");
  if (jsonIsTrue(request, "dry_run"))
    return ok({{"operation", "undo"}, {"status", "planned"}, {"remaining", stack.size()}});

  if (stack.back().target.kind != UndoTarget::Kind::kNone) {
    Result<Desktop*> source = context.desktop.desktop();
    if (!source.ok() || !targetStillInFront(*source.value(), stack.back())) {
      return failure("undo_target_changed",
                     "the application, window or field of this undo entry is no longer in "
                     "front; nothing was undone");
    }
  }

  UndoEntry entry = std::move(stack.back());
  stack.pop_back();
  const Json& inverse = entry.inverse;
  const std::string op = jsonStringOr(inverse, "op", "");
  Json receipt = op == "window_restore_geometry" ? restoreWindowGeometry(context, inverse)
                                                 : context.dispatch(inverse);
  if (!isOk(receipt)) {
    stack.push_back(std::move(entry));
    return receipt;
  }
  const Json* verified = jsonMemberOfType(receipt, "verified", Json::value_t::boolean);
  return ok({{"operation", "undo"},
             {"status", "completed"},
             {"verified", verified != nullptr && verified->get<bool>()},
             {"inverse_operation", op},
             {"remaining", stack.size()},
             {"receipt", std::move(receipt)}});
}

}  // namespace orvanel::engine
