// "type", "key" and "paste", and the text receipt that typing and pasting share.
#include <variant>

#include "base/json_members.h"
#include "base/unicode_text.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/input_actions.h"
#include "engine/desktop/pasteboard_contents.h"
#include "engine/desktop/text_folding.h"
#include "engine/protocol/result_envelope.h"
#include "platform/desktop/key_chords.h"

namespace orvanel::engine {
namespace {

// Sends typed text, key chords and clipboard pastes to the desktop and answers with JSON receipts
// that say how far the input got. Each operation checks the request first and answers a dry run
// before it makes any event. Typing and pasting capture the input focus, compare it again before
// posting, and finish in textReceipt, which reads the field back; a chord goes to the frontmost
// application without a read-back. Replies keep failures before any input apart from those after
// it, since repeating input that was already sent could enter it twice.
constexpr Duration kReadBack = std::chrono::milliseconds(1000);
// With the one-second limit above, this allows about fifty reads of the field before verification
// gives up.
constexpr Duration kReadBackPoll = std::chrono::milliseconds(20);
constexpr Duration kAfterChord = std::chrono::milliseconds(30);
constexpr Duration kAfterPaste = std::chrono::milliseconds(50);
// The paste lease keeps the user's clipboard in memory: never more than this.
constexpr std::uint64_t kSavedRepresentationLimit = 8'388'608;
constexpr std::uint64_t kSavedClipboardLimit = 33'554'432;
constexpr platform::KeyCode kVKey = 9;

// Process, element and window must all agree, so moving to another field of the same window counts
// as a change. So does having no focus at all.
bool sameFocus(const std::optional<InputFocus>& now, const InputFocus& captured) {
  return now && now->pid == captured.pid &&
         now->element.identity() == captured.element.identity() &&
         now->window.identity() == captured.window.identity();
}

// The reply is a failure and still says that input was dispatched: part of the text may have
// arrived, so the caller has to look at the field before going on.
Json focusChangedReceipt(const std::string& operation, const std::string& backend) {
  return Json{{"ok", false},
              {"operation", operation},
              {"status", "dispatched_unverified"},
              {"commit_dispatched", true},
              {"retry_safe", false},
              {"verified", false},
              {"backend", backend},
              {"error",
               {{"code", "input_focus_changed"},
                {"message", "focus changed during text input; do not replay"}}}};
}

// Keys meant for the captured focus would reach another window: before any key this is a
// plain failure, after some the focus-changed receipt, which says that typing stopped.
Json keyboardHeld(const std::string& operation, const std::string& backend,
                  const std::string& holder, bool dispatched) {
  const std::string held = "another window holds the keyboard (" + holder + ")";
  if (!dispatched) return failure("input_focus_changed", held + "; no input dispatched");
  Json receipt = focusChangedReceipt(operation, backend);
  // Only the message is replaced; the code stays input_focus_changed, so callers can treat both
  // kinds of lost focus alike.
  receipt["error"]["message"] = held + "; typing stopped; do not replay";
  return receipt;
}

// A failure that may follow posted events says so, so that nobody replays it.
Json afterDispatch(Json reply, bool dispatched) {
  if (dispatched) {
    reply["commit_dispatched"] = true;
    reply["retry_safe"] = false;
  }
  return reply;
}

// Serves two conditions, missing Accessibility trust and no captured focus, which is why the
// message names both.
Json focusRequired() {
  return failure("input_focus_required",
                 "a focused editable field and Accessibility permission are required");
}

}  // namespace

Json textReceipt(Desktop& desktop, const Json& request, const std::string& operation,
                 const std::string& backend, const InputFocus& focus, MonotonicTime started) {
  Clock& clock = desktop.clock();
  const std::optional<std::string> expected = jsonString(request, "expect_value");
  // The time limit starts here and not at `started`, which only feeds elapsed_ms, so a long text
  // does not use up its own verification time.
  const MonotonicTime deadline = clock.monotonicNow() + kReadBack;
  // After a change of focus the value of the captured field no longer tells where the keys went,
  // so nothing is read.
  if (!sameFocus(inputFocus(desktop), focus)) return focusChangedReceipt(operation, backend);
  std::optional<std::string> observed;
  bool verified = false;
  while (true) {
    observed = axString(desktop, focus.element, "AXValue");
    // Without expect_value a single read is enough: the value is reported, and the receipt stays
    // ok with status dispatched_unverified.
    if (!expected) break;
    // The whole value has to match, not just the new text: typing "Bob" into a field that holds
    // "Hello " needs "Hello Bob" as expect_value. Composed and decomposed accents compare equal.
    if (observed && sameUnicodeText(*observed, *expected)) {
      verified = true;
      break;
    }
    // Applications may update the field some time after the keys arrive, so a mismatch is retried.
    // Once the deadline has passed there is no further read, and the last value seen goes into the
    // receipt.
    clock.sleepFor(kReadBackPoll);
    if (clock.monotonicNow() > deadline) break;
    if (!sameFocus(inputFocus(desktop), focus)) return focusChangedReceipt(operation, backend);
  }
  Json receipt = ok(Json{
      {"operation", operation},
      {"status", verified ? "verified" : "dispatched_unverified"},
      {"verified", verified},
      {"exactly_once", true},
      {"commit_dispatched", true},
      {"retry_safe", false},
      {"verification_scope", "focused_field_value"},
      {"observed_value", observed ? Json(*observed) : Json(nullptr)},
      {"backend", backend},
      {"pid", focus.pid},
      {"elapsed_ms", std::chrono::duration<double, std::milli>(clock.monotonicNow() - started).count()}});
  // The receipt keeps its observed_value, so the caller can compare what the field holds with what
  // was expected and need not send the text again to find out.
  if (expected && !verified) {
    receipt["ok"] = false;
    receipt["error"] = Json{{"code", "text_verification_failed"},
                            {"message",
                             "text was dispatched but the expected field value was not "
                             "observed; do not replay"}};
  }
  return receipt;
}

Json typeText(OperationContext& context, const Json& request) {
  if (std::optional<Json> refused = requireExpectedApp(context, request)) return *refused;
  const std::optional<std::string> text = jsonString(request, "text");
  if (!text) return failure("invalid_request", "text is required");
  if (jsonIsTrue(request, "dry_run")) {
    return ok(Json{{"operation", "type"}, {"status", "planned"}, {"dry_run", true}});
  }
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  if (std::optional<Json> missing = accessibilityMissing(desktop)) return *missing;
  if (!desktop.accessibilityTrusted()) return focusRequired();
  // This focus is the reference for the whole call: each cluster is checked against it, and its
  // process receives the events.
  const std::optional<InputFocus> captured = inputFocus(desktop);
  if (!captured) return focusRequired();
  const MonotonicTime started = desktop.clock().monotonicNow();
  bool posted = false;
  // One press and release per user-perceived character keeps a base letter with its combining
  // accents, or a joined emoji, in one event, and lets the focus be checked between characters.
  for (std::string_view cluster : graphemeClusters(*text)) {
    // Leaves the rest of the text unsent; textReceipt then compares the focus once more before it
    // reads anything.
    if (!sameFocus(inputFocus(desktop), *captured)) break;
    if (const std::optional<std::string> holder =
            desktop.keyboardHeldElsewhere(captured->pid, captured->window)) {
      return keyboardHeld("type", "cg_keyboard", *holder, posted);
    }
    const std::u16string units = utf16Units(cluster);
    // Key code and flags are 0 because the text travels in the units, so characters without a key
    // of their own can be sent too.
    const std::optional<platform::KeyEvent> down = desktop.createKeyEvent(true, 0, 0, units);
    const std::optional<platform::KeyEvent> up =
        down ? desktop.createKeyEvent(false, 0, 0, units) : std::nullopt;
    // Both events must exist before either is posted, or a key could be pressed with no release to
    // follow. If this fails at the "c" of "abc", "a" and "b" are already out, and the reply is
    // marked as not safe to retry.
    if (!down || !up) {
      return afterDispatch(
          failure("event_creation_failed", "XTest could not make the keyboard events"), posted);
    }
    desktop.postKeyEventToProcess(captured->pid, *down);
    desktop.postKeyEventToProcess(captured->pid, *up);
    posted = true;
  }
  return textReceipt(desktop, request, "type", "cg_keyboard", *captured, started);
}

Json key(OperationContext& context, const Json& request) {
  if (std::optional<Json> refused = requireExpectedApp(context, request)) return *refused;
  const std::optional<std::string> text = jsonString(request, "key");
  if (!text) return failure("invalid_request", "key is required");
  // Parsed before the dry run is answered, so a plan is given only for a chord that can be read.
  const std::variant<platform::KeyChord, platform::KeyChordProblem> parsed =
      platform::parseKeyChord(*text);
  if (const auto* problem = std::get_if<platform::KeyChordProblem>(&parsed))
    return failure(problem->code, problem->message);
  const platform::KeyChord chord = std::get<platform::KeyChord>(parsed);
  if (jsonIsTrue(request, "dry_run")) {
    return ok(Json{{"operation", "key"}, {"status", "planned"}, {"dry_run", true}, {"key", *text}});
  }
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  const std::optional<platform::KeyEvent> down =
      desktop.createKeyEvent(true, chord.keyCode, chord.flags, u"");
  const std::optional<platform::KeyEvent> up =
      down ? desktop.createKeyEvent(false, chord.keyCode, chord.flags, u"") : std::nullopt;
  if (!down || !up) return failure("event_creation_failed", "XTest could not make the key events");
  // Looked up last, right before posting, so that the chord goes to the application in front now
  // and not to one that was in front earlier.
  const std::optional<RunningApplication> front = freshFrontmostApplication(desktop);
  if (!front) return failure("input_focus_required", "no foreground application");
  desktop.postKeyEventToProcess(front->pid, *down);
  desktop.postKeyEventToProcess(front->pid, *up);
  desktop.clock().sleepFor(kAfterChord);
  // A chord has no expected field value to compare with, so its success means sent, not acted on.
  return ok(Json{{"operation", "key"},
                 {"status", "dispatched_unverified"},
                 {"key", *text},
                 {"exactly_once", true},
                 {"verified", false}});
}

Json paste(OperationContext& context, const Json& request) {
  if (std::optional<Json> refused = requireExpectedApp(context, request)) return *refused;
  const std::optional<std::string> text = jsonString(request, "text");
  if (!text) return failure("invalid_request", "text is required");
  // Bytes, not characters: a composed "é" counts as 2.
  const std::uint64_t utf8Bytes = text->size();
  if (jsonIsTrue(request, "dry_run")) {
    return ok(Json{{"operation", "paste"},
                   {"status", "planned"},
                   {"dry_run", true},
                   {"utf8_bytes", utf8Bytes}});
  }
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  if (std::optional<Json> missing = accessibilityMissing(desktop)) return *missing;
  if (!desktop.accessibilityTrusted()) return focusRequired();
  const std::optional<InputFocus> captured = inputFocus(desktop);
  if (!captured) return focusRequired();
  const MonotonicTime started = desktop.clock().monotonicNow();

  // The user's clipboard, kept whole or not touched at all.
  const std::optional<std::vector<platform::PasteboardItem>> saved =
      savedPasteboard(desktop, kSavedRepresentationLimit, kSavedClipboardLimit);
  if (!saved) {
    return failure("clipboard_too_large",
                   "the current clipboard is too large to save and restore; nothing was pasted");
  }

  // The lease.
  desktop.clearPasteboard();
  // The clipboard was already cleared, so a failed write must put the saved items back. There is
  // no lease count yet to compare, so this restore is unconditional.
  if (!desktop.writePasteboard({{{platform::kPasteboardPlainText, *text}}})) {
    restorePasteboard(desktop, *saved);
    return failure("clipboard_write_failed", "temporary clipboard lease could not be created");
  }
  // Taken after our own write, so any later difference means that someone else changed the
  // clipboard.
  const std::int64_t lease = desktop.pasteboardChangeCount();
  // Restores only while the clipboard is still ours. If the count was 7 after the write and the
  // user copies something, it moves on, and the user's new copy is left alone. Each return below
  // this point has to call it first, or the pasted text would stay on the user's clipboard.
  const auto restoreIfLeaseHolds = [&] {
    if (desktop.pasteboardChangeCount() != lease) return false;
    restorePasteboard(desktop, *saved);
    return true;
  };

  const std::optional<platform::KeyEvent> down =
      desktop.createKeyEvent(true, kVKey, platform::kEventFlagCommand, u"");
  const std::optional<platform::KeyEvent> up =
      down ? desktop.createKeyEvent(false, kVKey, platform::kEventFlagCommand, u"") : std::nullopt;
  if (!down || !up) {
    restoreIfLeaseHolds();
    return failure("event_creation_failed", "XTest could not make the paste keys");
  }
  // Saving and writing the clipboard took time since the focus was captured, so it is compared
  // again just before the keys go out.
  if (!sameInputFocus(desktop, *captured)) {
    restoreIfLeaseHolds();
    return failure("input_focus_changed", "focus changed before paste; no input dispatched");
  }
  if (const std::optional<std::string> holder =
          desktop.keyboardHeldElsewhere(captured->pid, captured->window)) {
    restoreIfLeaseHolds();
    // No key has been posted yet, so false selects the plain failure that reports no input.
    return keyboardHeld("paste", "clipboard_cmd_v", *holder, false);
  }
  desktop.postKeyEventToProcess(captured->pid, *down);
  desktop.postKeyEventToProcess(captured->pid, *up);
  // The application fetches the clipboard only when it handles the chord. Restoring too early
  // would make it paste the user's old content, so this pause and the read-back both come before
  // the restore.
  desktop.clock().sleepFor(kAfterPaste);
  Json receipt = textReceipt(desktop, request, "paste", "clipboard_cmd_v", *captured, started);
  // False here means that the clipboard changed during the paste and the saved contents were not
  // put back.
  receipt["clipboard_restored"] = restoreIfLeaseHolds();
  receipt["utf8_bytes"] = utf8Bytes;
  return receipt;
}

}  // namespace orvanel::engine
