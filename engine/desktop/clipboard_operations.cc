// "clipboard_read", "clipboard_write" and "clipboard_clear": the general pasteboard within
// byte limits, with the change count read after each.
#include "base/base64.h"
#include "base/json_members.h"
#include "base/sha256.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/input_actions.h"
#include "engine/desktop/pasteboard_contents.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

using platform::PasteboardRead;

constexpr std::int64_t kClipboardLimit = 8'388'608;
constexpr std::int64_t kDefaultTextReadLimit = 1'048'576;

}  // namespace

Json clipboardRead(OperationContext& context, const Json& request) {
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  platform::DesktopPasteboard& pasteboard = access.desktop->pasteboard();
  const auto textLimit = static_cast<std::uint64_t>(
      clampedWholeNumber(request, "max_bytes", kDefaultTextReadLimit, 1, kClipboardLimit));
  const auto imageLimit = static_cast<std::uint64_t>(
      clampedWholeNumber(request, "max_bytes", kClipboardLimit, 1, kClipboardLimit));
  Json reply{{"operation", "clipboard_read"},
             {"change_count", pasteboard.pasteboardChangeCount()},
             {"types", pasteboardTypeNames(pasteboard)}};
  const PasteboardRead text = pasteboardString(pasteboard, textLimit);
  reply["has_text"] = text.status != PasteboardRead::Status::kUnreadable;
  if (text.status == PasteboardRead::Status::kTooLarge)
    return failure("clipboard_too_large", "clipboard text exceeds the configured byte limit");
  if (text.status == PasteboardRead::Status::kRead) reply["text"] = text.bytes;
  if (jsonIsTrue(request, "include_image")) {
    PasteboardRead image = firstItemContent(pasteboard, platform::kPasteboardPng, imageLimit);
    if (image.status == PasteboardRead::Status::kUnreadable)
      image = firstItemContent(pasteboard, platform::kPasteboardTiff, imageLimit);
    if (image.status == PasteboardRead::Status::kTooLarge)
      return failure("clipboard_too_large", "clipboard image exceeds the configured byte limit");
    if (image.status == PasteboardRead::Status::kRead) {
      reply["image_base64"] = base64Encode(image.bytes);
      reply["image_sha256"] = sha256(image.bytes);
    }
  }
  return ok(std::move(reply));
}

Json clipboardWrite(OperationContext& context, const Json& request) {
  const std::optional<std::string> text = jsonString(request, "text");
  std::optional<std::string> image;
  if (const std::optional<std::string> encoded = jsonString(request, "image_base64"))
    image = base64Decode(*encoded);
  if (text.has_value() == image.has_value()) {
    return failure("invalid_request", "clipboard write requires exactly one of text or image_base64");
  }
  if (jsonIsTrue(request, "dry_run"))
    return ok(Json{{"operation", "clipboard_write"}, {"status", "planned"}, {"dry_run", true}});
  if (text && text->size() > static_cast<std::uint64_t>(kClipboardLimit))
    return failure("clipboard_too_large", "clipboard text exceeds 8 MiB");
  if (image && image->size() > static_cast<std::uint64_t>(kClipboardLimit))
    return failure("clipboard_too_large", "clipboard image exceeds 8 MiB");
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  platform::DesktopPasteboard& pasteboard = access.desktop->pasteboard();
  const std::string type = text ? platform::kPasteboardPlainText : platform::kPasteboardPng;
  const std::string& payload = text ? *text : *image;
  pasteboard.clearPasteboard();
  if (!pasteboard.writePasteboard({{{type, payload}}}))
    return failure("clipboard_write_failed", "the CLIPBOARD selection refused the payload");
  const PasteboardRead back = text ? pasteboardString(pasteboard, payload.size())
                                   : firstItemContent(pasteboard, type, payload.size());
  const bool verified = back.status == PasteboardRead::Status::kRead && back.bytes == payload;
  return ok(Json{{"operation", "clipboard_write"},
                 {"status", verified ? "verified" : "dispatched_unverified"},
                 {"verified", verified},
                 {"change_count", pasteboard.pasteboardChangeCount()},
                 {"exactly_once", true}});
}

Json clipboardClear(OperationContext& context, const Json& request) {
  if (jsonIsTrue(request, "dry_run"))
    return ok(Json{{"operation", "clipboard_clear"}, {"status", "planned"}, {"dry_run", true}});
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  platform::DesktopPasteboard& pasteboard = access.desktop->pasteboard();
  pasteboard.clearPasteboard();
  const bool verified = pasteboardTypeNames(pasteboard).empty();
  return ok(Json{{"operation", "clipboard_clear"},
                 {"status", verified ? "verified" : "dispatched_unverified"},
                 {"verified", verified},
                 {"change_count", pasteboard.pasteboardChangeCount()},
                 {"exactly_once", true}});
}

}  // namespace orvanel::engine
