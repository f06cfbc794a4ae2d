// The send runs in phases that never go back: validation, binding, the message text, the
// draft, the commit guard, one send, and verification. Every failure before the send says
// that nothing was posted; from the moment a send may have reached the application the
// answer carries that it was dispatched, so no caller retries into a second message.
#include "engine/desktop/message_send.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json_members.h"
#include "base/sha256.h"
#include "engine/core/uint64_value.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/message_binding.h"
#include "engine/desktop/message_verification.h"
#include "engine/desktop/semantic_labels.h"
#include "engine/desktop/text_folding.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

using platform::Desktop;
using platform::Element;

// Writes one message into a bound chat conversation, sends it and looks for proof of it on screen.
// sendMessage drives the helpers in a fixed order, and a refusal from one of them ends the run at
// that point. The folded keys in MessageKeys tie the parts together: the same keys are counted in
// the conversation before the send and again after it, so proof is a rise in the counts. Two
// clocks run side by side, the desktop's for waits and verification times and the harness's for
// the time elapsed since an outside start.
constexpr platform::KeyCode kReturnKeyCode = 36;
// Each name is registered on its own, so an application that refuses one can still be heard
// through the others.
constexpr const char* kMessageNotifications[] = {"AXCreated", "AXValueChanged", "AXTitleChanged",
                                                 "AXSelectedTextChanged"};

// Labels go through the same folding as the recipient and the proof tokens, so the two sides can
// be compared directly.
std::string sendLabelKey(Desktop& desktop, const Element& element) {
  return collapsedSemanticText(semanticElementLabel(desktop, element));
}

// An absent attribute, or one that holds something other than an element, counts as a mismatch, so
// unknown focus makes the commit guard fail.
bool sameSendElement(const std::optional<platform::AXValue>& value, const Element& element) {
  return value && std::holds_alternative<Element>(*value) &&
         std::get<Element>(*value).identity() == element.identity();
}

// The search resumes behind the inserted value, so replaced text is not scanned again. The
// placeholder must be non-empty: an empty one matches at every position and the loop would not
// end.
void replaceEvery(std::string& text, const std::string& placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// The accessibility observer of one send: created on the application element with the four
// change notifications, it counts what it hears, and removes every registration it made
// when the send is over, on whatever path that happens.
class MessageObserverGuard {
 public:
  // The callback captures this object's address, so the guard has to stay where it was built for
  // as long as the observer exists.
  MessageObserverGuard(Desktop& desktop, platform::ProcessId pid, const Element& application)
      : desktop_(desktop), application_(application) {
    platform::AXObserverCreation created =
        desktop.createObserver(pid, [this](const Element&, const std::string&) { ++heard_; });
    // Without an observer the list of registrations stays empty, and wait falls back to plain
    // sleeping instead of failing the send.
    if (created.error != platform::kAXErrorSuccess || !created.observer) return;
    observer_ = std::move(created.observer);
    for (const char* name : kMessageNotifications) {
      // Only accepted names are kept, so the destructor removes exactly what was registered.
      if (observer_->addNotification(application_, name) == platform::kAXErrorSuccess) registered_.push_back(name);
    }
  }
  // A copy would remove the same registrations twice and leave the callback pointing at the first
  // object. Declaring these also keeps the class from getting implicit moves.
  MessageObserverGuard(const MessageObserverGuard&) = delete;
  MessageObserverGuard& operator=(const MessageObserverGuard&) = delete;

  ~MessageObserverGuard() {
    if (!observer_) return;
    // Ignoring errors on purpose: an application that went away holds no registrations.
    for (const std::string& name : registered_) (void)observer_->removeNotification(application_, name);
    // The observer goes last, because the removals above are made through it.
    observer_.reset();
  }

  bool listening() const { return !registered_.empty(); }

  // Waits at most the given time, returning early when a registered notification arrives.
  void wait(Duration duration) {
    // The result is dropped because the caller scans the conversation again whether a notification
    // came or the time ran out.
    if (listening()) {
      (void)desktop_.pumpUntilNotification(static_cast<std::uint64_t>(duration.count()));
    } else {
      desktop_.clock().sleepFor(duration);
    }
  }

 private:
  Desktop& desktop_;
  // Held by value, so the removals in the destructor don't depend on the caller's element; the
  // desktop is only referenced and must outlive the guard.
  Element application_;
  std::unique_ptr<platform::AXObserver> observer_;
  std::vector<std::string> registered_;
  std::uint64_t heard_ = 0;
};

// Folded texts that evidenceIn searches for as substrings. The message key must be filled before
// the first scan, since an empty key is found in every label.
struct MessageKeys {
  std::string message;
  std::string sent;
  std::string delivered;
};

// A single element has to carry the message and the sent key together. With the keys "hello",
// "sent to ann" and "delivered", the folded label "hello sent to ann delivered" raises both
// counts, while "hello delivered" raises neither. The delivered count therefore can't exceed the
// sent count.
MessageEvidenceCounts evidenceIn(Desktop& desktop, const Element& container, std::int64_t maxNodes,
                                 const MessageKeys& keys) {
  const ElementScan scan = scanElements(desktop, container, maxNodes);
  MessageEvidenceCounts counts;
  for (const Element& element : scan.elements) {
    const std::string key = sendLabelKey(desktop, element);
    if (key.find(keys.message) == std::string::npos || key.find(keys.sent) == std::string::npos) continue;
    ++counts.sentCount;
    if (key.find(keys.delivered) != std::string::npos) ++counts.deliveredCount;
  }
  counts.truncated = scan.omittedChildren > 0;
  return counts;
}

// For failures from the point where the application may have acted. Earlier failures use plain
// failure, which leaves these two members unset here.
Json dispatchedFailure(const char* code, const char* message) {
  Json failed = failure(code, message);
  failed["commit_dispatched"] = true;
  failed["retry_safe"] = false;
  return failed;
}

// With no completion text the stricter kDelivered applies. A text that the parser doesn't know
// gives nothing, which both callers turn into invalidCompletion.
std::optional<MessageCompletion> requestedCompletion(const Json& request) {
  const std::optional<std::string> text = jsonString(request, "completion");
  return text ? parseMessageCompletion(*text) : MessageCompletion::kDelivered;
}

Json invalidCompletion() { return failure("invalid_completion", "completion must be sent or delivered"); }

// What a send request names, validated.
struct SendRequest {
  std::string recipient;
  std::string messageTemplate;
  MessageKeys keys;  // the sent and delivered tokens; the message's once it is written
};

// The desktop lets the send read and write, and the request names the application, the
// recipient, a template and non-empty proof tokens.
std::optional<Json> readSendRequest(Desktop& desktop, const Json& request, SendRequest& asked) {
  if (std::optional<Json> missing = accessibilityMissing(desktop)) return *missing;
  if (!desktop.accessibilityTrusted()) return failure("accessibility_denied", "Accessibility permission is required");
  const std::optional<std::string> app = jsonString(request, "app");
  const std::optional<std::string> recipient = jsonString(request, "recipient");
  const std::optional<std::string> messageTemplate = jsonString(request, "message_template");
  // The loop goes over pointers to avoid copying the texts. Trimming serves only the test for
  // blank text; the template itself is stored with its white space intact.
  for (const std::optional<std::string>* text : {&app, &recipient, &messageTemplate}) {
    if (!*text || trimmedWhiteSpace(**text).empty()) {
      return failure("invalid_request", "message-send requires app, recipient, and a non-empty template");
    }
  }
  asked.recipient = *recipient;
  asked.messageTemplate = *messageTemplate;
  // For the recipient "Ann" the default is "Sent to Ann" before folding.
  asked.keys.sent = collapsedSemanticText(jsonString(request, "sent_token").value_or("Sent to " + *recipient));
  asked.keys.delivered = collapsedSemanticText(jsonString(request, "delivery_token").value_or("Delivered"));
  // Tested after folding, because that is the form searched for. An empty key would match every
  // label and turn unrelated elements into proof.
  if (asked.keys.sent.empty() || asked.keys.delivered.empty()) {
    return failure("invalid_verification_token", "sent and delivery tokens must be non-empty");
  }
  return std::nullopt;
}

// The message text, with the elapsed time of an outside measurement filled in.
struct ComposedMessage {
  std::string text;
  std::optional<MonotonicTime> start;  // the outside measurement's start, on the harness clock
  // Stays null when the request gives no start, and the answer then reports null instead of zero
  // seconds.
  Json reportedSeconds = nullptr;
};

std::optional<Json> composeMessage(const Json& request, Clock& harnessClock, const std::string& messageTemplate,
                                   ComposedMessage& composed) {
  const std::optional<std::uint64_t> startNs = uint64Member(request, "benchmark_start_uptime_ns");
  // Beyond the clock's range is later than any reading: the same "in the future" refusal.
  composed.start =
      startNs ? std::optional(MonotonicTime(static_cast<Duration::rep>(
                    std::min<std::uint64_t>(*startNs, std::numeric_limits<Duration::rep>::max()))))
              : std::nullopt;
  composed.text = messageTemplate;
  std::string& message = composed.text;
  const bool hasPlaceholder = message.find("{{elapsed_seconds}}") != std::string::npos ||
                              message.find("{{elapsed_milliseconds}}") != std::string::npos;
  // Refused here so that a literal placeholder is not sent as part of the message.
  if (hasPlaceholder && !composed.start) {
    return failure("benchmark_clock_required", "the elapsed template requires the shared monotonic harness clock");
  }
  // With neither placeholder nor start, the template is the message as it stands.
  if (!composed.start) return std::nullopt;
  const MonotonicTime start = *composed.start;
  if (harnessClock.monotonicNow() < start) {
    return failure("invalid_benchmark_clock", "the shared monotonic start is in the future");
  }
  const MonotonicTime now = harnessClock.monotonicNow();
  // A reading equal to the start gives zero, so the conversions to unsigned below don't see a
  // negative duration.
  const Duration elapsed = now > start ? now - start : Duration::zero();
  // The casts cut off and don't round: 2750 ms elapsed fills in 2 for seconds and 2750 for
  // milliseconds.
  const auto elapsedSeconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  const auto elapsedMilliseconds =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  replaceEvery(message, "{{elapsed_seconds}}", std::to_string(elapsedSeconds));
  replaceEvery(message, "{{elapsed_milliseconds}}", std::to_string(elapsedMilliseconds));
  // Set whenever a start was given, even if the template has no placeholder.
  composed.reportedSeconds = elapsedSeconds;
  return std::nullopt;
}

// The draft, written whole and read back; then nothing may have moved while it was written.
std::optional<Json> writeDraft(Desktop& desktop, const MessageBinding& bound, const std::string& message,
                               const std::string& recipientKey) {
  // Focus comes before the write because commitStateHolds later demands that this same composer is
  // the focused element.
  if (desktop.setAttributeValue(bound.composer, "AXFocused", true) != platform::kAXErrorSuccess) {
    return failure("composer_focus_failed", "the exact composer could not be focused");
  }
  const char* kDraftUnverified = "the exact message draft could not be verified; no send key was posted";
  // The read-back must equal the message byte for byte. An application that accepts the write but
  // alters the text ends here, before anything is sent.
  if (desktop.setAttributeValue(bound.composer, "AXValue", message) != platform::kAXErrorSuccess ||
      axString(desktop, bound.composer, "AXValue") != message) {
    return failure("composer_write_failed", kDraftUnverified);
  }
  const std::optional<platform::RunningApplication> frontAfterDraft = freshFrontmostApplication(desktop);
  if (!frontAfterDraft || frontAfterDraft->pid != bound.pid) {
    return failure("frontmost_changed",
                   "the app changed after draft verification; the draft was preserved and no send key was posted");
  }
  // The container is derived again from the recipient and the composer, not assumed from the
  // binding. If the two now meet in another element, the evidence scans would be looking in the
  // wrong place.
  const std::optional<Element> container =
      sharedSemanticContainer(desktop, bound.recipient, bound.composer, bound.window);
  if (sendLabelKey(desktop, bound.recipient) != recipientKey || !container ||
      container->identity() != bound.container.identity()) {
    return failure("conversation_changed",
                   "recipient or conversation binding changed after draft verification; no send key was posted");
  }
  return std::nullopt;
}

// The commit guard, right before the send: the application in front, the composer focused
// in the bound window with the draft in it, the recipient unchanged.
bool commitStateHolds(Desktop& desktop, const MessageBinding& bound, const std::string& message,
                      const std::string& recipientKey) {
  // A key event names no target element, so Return acts on whatever has the focus. That is why
  // application, window and composer must all match, and the first mismatch skips the remaining
  // reads.
  const std::optional<platform::RunningApplication> frontAtCommit = freshFrontmostApplication(desktop);
  return frontAtCommit && frontAtCommit->pid == bound.pid &&
         sameSendElement(axAttribute(desktop, bound.application, "AXFocusedUIElement"), bound.composer) &&
         sameSendElement(axAttribute(desktop, bound.application, "AXFocusedWindow"), bound.window) &&
         axString(desktop, bound.composer, "AXValue") == message &&
         sendLabelKey(desktop, bound.recipient) == recipientKey;
}

// Exactly one send: the composer's confirm action where it offers one, else one Return key.
std::optional<Json> sendOnce(Desktop& desktop, const MessageBinding& bound, std::string& backend) {
  const std::vector<std::string> actions = axActions(desktop, bound.composer);
  // A failed AXConfirm does not fall through to the Return key, because both together could send
  // the message twice.
  if (std::find(actions.begin(), actions.end(), "AXConfirm") != actions.end()) {
    backend = "ax_confirm";
    if (desktop.performAction(bound.composer, "AXConfirm") != platform::kAXErrorSuccess) {
      // The action was performed: an error does not prove that the application did not send.
      return dispatchedFailure("ax_confirm_failed", "the composer advertised AXConfirm but dispatch failed");
    }
    return std::nullopt;
  }
  backend = "guarded_return_key";
  // Both events are created before either is posted. A failure at this step therefore leaves
  // nothing posted, not even a key held down, and may be reported as an ordinary failure.
  const std::optional<platform::KeyEvent> down = desktop.createKeyEvent(true, kReturnKeyCode, 0, u"");
  const std::optional<platform::KeyEvent> up = desktop.createKeyEvent(false, kReturnKeyCode, 0, u"");
  if (!down || !up) return failure("event_creation_failed", "the exactly-once send key could not be created");
  desktop.postKeyEvent(*down);
  desktop.postKeyEvent(*up);
  return std::nullopt;
}

// What the watch after the send saw.
struct EvidenceWatch {
  std::int64_t scans = 0;
  bool truncated = false;
  // Empty only until the first scan. The watch loop scans before it can leave, so sendMessage may
  // dereference it without a check.
  std::optional<MessageVerification> verification;
  bool verified = false;
};

// New evidence, until the completion is proven, a scan is cut short or the deadline passes.
EvidenceWatch watchForEvidence(Desktop& desktop, const Json& request, const MessageBinding& bound,
                               std::int64_t maxNodes, const MessageKeys& keys, const MessageEvidenceCounts& baseline,
                               MessageCompletion completion, MessageObserverGuard& observer) {
  Clock& clock = desktop.clock();
  // The time-out starts here, after the send, and runs on the desktop's clock, the one the waits
  // use too.
  const MonotonicTime deadline =
      clock.monotonicNow() + std::chrono::milliseconds(messageVerificationTimeoutMs(request));
  EvidenceWatch watch;
  while (true) {
    const MessageEvidenceCounts observed = evidenceIn(desktop, bound.container, maxNodes, keys);
    ++watch.scans;
    // Each scan is compared with the same baseline and replaces the previous verdict, so the last
    // scan decides the reported status.
    watch.verification.emplace(baseline, observed, completion);
    watch.truncated = watch.truncated || observed.truncated;
    if (watch.verification->completionMet) {
      watch.verified = true;
      break;
    }
    // A truncated scan can't prove anything, and the same node limit would apply to the next one.
    if (observed.truncated) break;
    const MonotonicTime now = clock.monotonicNow();
    // Tested after the scan, so at least one scan runs and the evidence is looked at once more
    // after the final shortened wait.
    if (now >= deadline) break;
    const double waitSeconds = messageVerificationWaitSeconds(std::chrono::duration<double>(deadline - now).count());
    // Seconds become nanoseconds, and the added half rounds what the cast would cut off. With 40
    // ms left the wait is 40,000,000 ns; with 3 s left it is 100,000,000 ns.
    observer.wait(Duration(static_cast<Duration::rep>(waitSeconds * 1e9 + 0.5)));
  }
  return watch;
}

}  // namespace

Json messageSend(OperationContext& context, const Json& request) {
  // Tested before the desktop is requested, so a bad completion is answered the same way whatever
  // the desktop's state.
  if (!requestedCompletion(request)) return invalidCompletion();
  DesktopAccess access = desktopWith(context, DesktopPermission::kAccessibility);
  if (access.desktop == nullptr) return access.failure;
  return sendMessage(*access.desktop, context.clock, request);
}

Json sendMessage(Desktop& desktop, Clock& harnessClock, const Json& request) {
  const std::optional<MessageCompletion> completion = requestedCompletion(request);
  // Repeated here because this function can also be called directly, without messageSend.
  if (!completion) return invalidCompletion();
  SendRequest asked;
  if (std::optional<Json> refused = readSendRequest(desktop, request, asked)) return *refused;
  MessageKeys& keys = asked.keys;

  std::variant<MessageBinding, Json> binding = bindConversation(desktop, request);
  if (Json* failed = std::get_if<Json>(&binding)) return std::move(*failed);
  // Refers into the variant above, which must stay alive and unchanged until the function returns.
  const MessageBinding& bound = std::get<MessageBinding>(binding);
  const std::string recipientKey = collapsedSemanticText(asked.recipient);

  ComposedMessage composed;
  if (std::optional<Json> refused = composeMessage(request, harnessClock, asked.messageTemplate, composed)) {
    return *refused;
  }
  const std::string& message = composed.text;
  // Taken from the final text after the placeholders are filled, so it identifies what is written
  // to the composer.
  const std::string digest = sha256(message);
  // The same limit serves the baseline and every later scan, which keeps their counts comparable.
  const std::int64_t maxNodes = wholeNumberOption(request, "max_nodes").value_or(1200);

  // Leaves before writeDraft, the first step here that changes the composer, yet after binding and
  // composing, so a plan reports a real binding and digest.
  if (jsonIsTrue(request, "dry_run")) {
    return ok(Json{{"operation", "message_send"},
                   {"status", "planned"},
                   {"dry_run", true},
                   {"completion", std::string(completionName(*completion))},
                   {"recipient_verified", true},
                   {"conversation_bound", true},
                   {"composer_empty", true},
                   {"message_sha256", digest},
                   {"message_utf8_bytes", message.size()},
                   {"reported_elapsed_seconds", composed.reportedSeconds},
                   {"traversal_truncated", false},
                   {"visited", bound.visited},
                   {"exactly_once", true},
                   {"verified", false}});
  }

  if (std::optional<Json> refused = writeDraft(desktop, bound, message, recipientKey)) return *refused;

  // The observer, then the evidence already on screen.
  keys.message = collapsedSemanticText(message);
  // Built before the baseline and the send, so the registrations are in place when the application
  // reacts. Its destructor covers each return below.
  MessageObserverGuard observer(desktop, bound.pid, bound.application);
  // Taken with the draft already in the composer, so anything the draft itself shows in the
  // container is part of the baseline and can't pass for new evidence.
  const MessageEvidenceCounts baseline = evidenceIn(desktop, bound.container, maxNodes, keys);
  // No later scan could prove anything against an incomplete baseline, so the run stops while
  // nothing has been sent.
  if (baseline.truncated) {
    return failure("ui_tree_truncated", "the bounded delivery scan was incomplete; increase max_nodes");
  }
  // Placed after the baseline scan, because focus or draft may change while that scan walks the
  // tree.
  if (!commitStateHolds(desktop, bound, message, recipientKey)) {
    return failure("message_commit_state_changed",
                   "focus, window, recipient or draft changed before dispatch; no send key was posted");
  }

  Clock& clock = desktop.clock();
  const MonotonicTime dispatchedAt = clock.monotonicNow();
  // The desktop reading pairs with finishedAt and the harness reading with the outside start; the
  // two clocks are not subtracted from each other.
  const MonotonicTime harnessDispatchedAt = harnessClock.monotonicNow();
  std::string backend;
  if (std::optional<Json> failed = sendOnce(desktop, bound, backend)) return *failed;

  const EvidenceWatch watched = watchForEvidence(desktop, request, bound, maxNodes, keys, baseline, *completion,
                                                 observer);
  const bool listened = observer.listening();
  const MonotonicTime finishedAt = clock.monotonicNow();
  const std::optional<MonotonicTime>& start = composed.start;

  // An unproven send is still an ok answer, and status and verified carry the difference: if
  // delivery was asked for and only the sent proof appeared, status is "sent" and verified is
  // false. For the elapsed time, a start at 4.000 s and a dispatch at 4.250 s give 250 ms, and the
  // minimum keeps it from going below zero.
  return ok(Json{
      {"operation", "message_send"},
      {"status", std::string(watched.verification->status())},
      {"completion", std::string(completionName(*completion))},
      {"recipient_verified", true},
      {"conversation_bound", true},
      {"sent_proof_new", watched.verification->sentProofNew},
      {"delivery_proof_new", watched.verification->deliveryProofNew},
      {"composer_empty_before_write", true},
      {"message_sha256", digest},
      {"message_utf8_bytes", message.size()},
      {"reported_elapsed_seconds", composed.reportedSeconds},
      {"elapsed_ms_at_dispatch",
       start ? Json(std::chrono::duration<double, std::milli>(harnessDispatchedAt - std::min(harnessDispatchedAt, *start)).count())
             : Json(nullptr)},
      {"verification_elapsed_ms", std::chrono::duration<double, std::milli>(finishedAt - dispatchedAt).count()},
      {"verification_mode", listened ? "event_driven_ax_with_polling" : "bounded_polling"},
      {"verification_scans", watched.scans},
      {"exactly_once", true},
      {"commit_dispatched", true},
      {"retry_safe", false},
      {"send_backend", backend},
      {"traversal_truncated", watched.truncated},
      {"verified", watched.verified},
  });
}

}  // namespace orvanel::engine
