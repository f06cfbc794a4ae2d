// The CLIPBOARD selection: reads, the change count and the holder process of writes.
#include "platform/desktop/x11/x11_clipboard.h"
#include "platform/desktop/x11/x11_window_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

// Xlib names a type Status; the pasteboard has an enumeration of that name.
#undef Status
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>


namespace orvanel::platform::x11 {
namespace {

// Selection targets and the pasteboard types they carry, the preferred target of each type
// first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTargetTypes = {{
    {"UTF8_STRING", "public.utf8-plain-text"},
    {"text/plain;charset=utf-8", "public.utf8-plain-text"},
    {"STRING", "public.utf8-plain-text"},
    {"TEXT", "public.utf8-plain-text"},
    {"text/plain", "public.utf8-plain-text"},
    {"text/html", "public.html"},
    {"image/png", "public.png"},
    {"text/uri-list", "public.file-url"},
}};

// Targets that describe the selection rather than carry content.
constexpr std::array<std::string_view, 8> kMetaTargets = {
    "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION",
    "INSERT_PROPERTY", "CLIPBOARD_MANAGER"};

// How long a selection owner may take to answer one conversion (or one INCR piece).
constexpr int kAnswerMs = 1000;
// How long a write waits for its holder to own the selection.
constexpr int kHolderMs = 3000;

// Milliseconds on the steady clock, so that a change of the wall clock neither shortens nor
// stretches a deadline.
std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Waits for the next event on the connection that `match` accepts, handing every other to
// `other`; false when none came within `ms`.
template <typename Match, typename Other>
bool awaitEvent(Display* display, int ms, XEvent& event, Match match, Other other) {
  const std::uint64_t deadline = nowMs() + static_cast<std::uint64_t>(ms);
  // Requests may still sit in Xlib's buffer; without the flush the server might not see the
  // request whose answer is awaited here.
  XFlush(display);
  while (true) {
    // Xlib's own queue is emptied before polling, because events it has already read from the
    // socket would not make the descriptor readable again.
    while (XPending(display) > 0) {
      XNextEvent(display, &event);
      if (match(event)) return true;
      other(event);
    }
    const std::uint64_t now = nowMs();
    // Tested only once the queue is empty, so an event that has already arrived is still matched
    // after the deadline. It also keeps the unsigned subtraction below from wrapping.
    if (now >= deadline) return false;
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    // The result is ignored on purpose: after a timeout, a signal or new data alike, the loop
    // looks at the queue and the clock again.
    poll(&ready, 1, static_cast<int>(deadline - now));
  }
}

std::string atomName(Display* display, Atom atom) {
  char* name = XGetAtomName(display, atom);
  if (name == nullptr) return {};
  std::string text(name);
  XFree(name);
  return text;
}

// A server timestamp for `window`: the time of a zero-length property append.
Time serverTime(Display* display, Window window, Atom property) {
  // Appending nothing leaves the property's content as it is but still makes the server send a
  // PropertyNotify with its current time. The window must already have PropertyChangeMask
  // selected, or the wait below runs into its timeout.
  XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  if (!awaitEvent(display, kAnswerMs, event,
                  [&](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == window &&
                           e.xproperty.atom == property;
                  },
                  [](const XEvent&) {})) {
    // CurrentTime is zero, so a caller that goes on with it claims the selection without a real
    // timestamp.
    return CurrentTime;
  }
  return event.xproperty.time;
}

// ---- The holder process ------------------------------------------------------------------

int holderIgnoresErrors(Display*, XErrorEvent*) { return 0; }
// Losing the display ends the holder's purpose. _exit skips the exit handlers that the forked
// process inherited from the writer.
int holderEndsOnConnectionLoss(Display*) { _exit(0); }

struct HeldContent {
  std::vector<std::pair<std::string, std::string>> byTarget;  // target name, bytes
};

// An INCR transfer under way to one requestor property.
struct Transfer {
  Window requestor = 0;
  Atom property = 0;
  Atom type = 0;
  // Points into the HeldContent given to holdSelection, which stays alive because that function
  // does not return.
  const std::string* bytes = nullptr;
  std::size_t offset = 0;
};

// Owns the selection and serves it until another client takes it. Runs in the detached
// grandchild; reports the ownership time (8 bytes) on `report` once it owns the selection.
[[noreturn]] void holdSelection(const std::string& displayName, const HeldContent& content, int report) {
  // The handlers are installed before the display is opened, so they cover every request the
  // holder makes.
  XSetErrorHandler(holderIgnoresErrors);
  XSetIOErrorHandler(holderEndsOnConnectionLoss);
  Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (display == nullptr) _exit(1);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  // Needed by serverTime just below, which waits for a PropertyNotify on this window.
  XSelectInput(display, window, PropertyChangeMask);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom timestampTarget = XInternAtom(display, "TIMESTAMP", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  const Atom stamp = XInternAtom(display, "ORVANEL_CLIPBOARD_TIME", False);
  // A real server time is used rather than CurrentTime so that the ownership has a timestamp to
  // hand out for TIMESTAMP and to compare requests with.
  const Time owned = serverTime(display, window, stamp);
  XSetSelectionOwner(display, clipboard, window, owned);
  // Claiming a selection has no reply, and the server silently ignores a claim older than the
  // present ownership. Asking for the owner is the only confirmation, and its round trip makes
  // sure the claim was processed before it is reported.
  if (XGetSelectionOwner(display, clipboard) != window) _exit(1);
  const std::uint64_t reported = owned;
  // This write releases the parent, which is waiting in X11Clipboard::write. Requests that arrive
  // before the loop below starts simply wait in the event queue.
  if (write(report, &reported, sizeof(reported)) != sizeof(reported)) _exit(1);
  close(report);

  std::vector<std::pair<Atom, const std::string*>> served;
  for (const auto& [target, bytes] : content.byTarget)
    served.emplace_back(XInternAtom(display, target.c_str(), False), &bytes);
  long maxRequest = XExtendedMaxRequestSize(display);
  if (maxRequest == 0) maxRequest = XMaxRequestSize(display);
  // Request sizes are counted in 4-byte units, and 1024 bytes are left for the request's own
  // header. A maximum of 65535 units gives 262140 - 1024 = 261116 bytes, just under the 256 KiB
  // cap.
  const std::size_t piece = std::min<std::size_t>(256 * 1024, static_cast<std::size_t>(maxRequest) * 4 - 1024);
  std::vector<Transfer> transfers;

  while (true) {
    XEvent event;
    XNextEvent(display, &event);
    // Another client has taken the selection, or it was cleared, so the content is no longer
    // wanted. Transfers still under way end with the process.
    if (event.type == SelectionClear && event.xselectionclear.selection == clipboard) _exit(0);
    // The requestor deletes the property once it has read a piece, and that deletion is the signal
    // to write the next one.
    if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
      for (auto it = transfers.begin(); it != transfers.end(); ++it) {
        if (it->requestor != event.xproperty.window || it->property != event.xproperty.atom) continue;
        // With 600000 bytes and pieces of 261116 the lengths are 261116, 261116, 77768 and then 0.
        // The last, empty piece tells the requestor that the content is complete.
        const std::size_t length = std::min(piece, it->bytes->size() - it->offset);
        XChangeProperty(display, it->requestor, it->property, it->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(it->bytes->data() + it->offset),
                        static_cast<int>(length));
        it->offset += length;
        // The zero-length piece ends the transfer.
        if (length == 0) transfers.erase(it);
        XFlush(display);
        // One deletion releases one piece. Leaving the loop here also matters because the erase
        // above invalidates the iterator.
        break;
      }
      continue;
    }
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XEvent answer;
    std::memset(&answer, 0, sizeof(answer));
    answer.xselection.type = SelectionNotify;
    answer.xselection.requestor = request.requestor;
    answer.xselection.selection = request.selection;
    answer.xselection.target = request.target;
    answer.xselection.time = request.time;
    // Obsolete clients name no property: the target then names it.
    const Atom property = request.property != None ? request.property : request.target;
    // None means refusal. It stays so for an unknown target, another selection or a request dated
    // before the ownership, and is replaced only once data has been written.
    answer.xselection.property = None;
    if (request.selection == clipboard && (request.time == CurrentTime || request.time >= owned)) {
      if (request.target == targets) {
        // Xlib expects format 32 data as an array of longs, which is what Atom is in memory, so
        // the vector can be passed as it stands.
        std::vector<Atom> list = {targets, timestampTarget};
        for (const auto& [atom, bytes] : served) list.push_back(atom);
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        answer.xselection.property = property;
      } else if (request.target == timestampTarget) {
        const long value = static_cast<long>(owned);
        XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        answer.xselection.property = property;
      } else {
        for (const auto& [atom, bytes] : served) {
          if (atom != request.target) continue;
          // Content larger than one request can carry goes out by INCR: the property first holds
          // only the total size, and the pieces follow from the PropertyNotify branch above.
          if (bytes->size() > piece) {
            // Selected before the property is written, or the requestor's first deletion could go
            // unnoticed and the transfer would never start.
            XSelectInput(display, request.requestor, PropertyChangeMask);
            const long size = static_cast<long>(bytes->size());
            XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            transfers.push_back(Transfer{request.requestor, property, atom, bytes, 0});
          } else {
            XChangeProperty(display, request.requestor, property, atom, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes->data()),
                            static_cast<int>(bytes->size()));
          }
          answer.xselection.property = property;
          break;
        }
      }
    }
    // The notice goes out after the property is written, because the requestor reads the property
    // as soon as it receives it.
    XSendEvent(display, request.requestor, False, NoEventMask, &answer);
    XFlush(display);
  }
}

}  // namespace

std::optional<std::string> pasteboardTypeForTarget(std::string_view target) {
  if (std::find(kMetaTargets.begin(), kMetaTargets.end(), target) != kMetaTargets.end()) return std::nullopt;
  for (const auto& [name, type] : kTargetTypes) {
    if (name == target) return std::string(type);
  }
  // A target of an application's own type: lower-case names with a slash or a dot are
  // content types; X's upper-case names describe the selection.
  if (target.empty() || std::any_of(target.begin(), target.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) ||
      target.find_first_of("/.") == std::string_view::npos) {
    return std::nullopt;
  }
  // "application/json" passes through under its own name, while "COMPOUND_TEXT" and "image/PNG"
  // are refused for their capitals and "foo" for having neither slash nor dot.
  return std::string(target);
}

std::vector<std::string> targetsForPasteboardType(std::string_view type) {
  std::vector<std::string> found;
  for (const auto& [name, mapped] : kTargetTypes) {
    if (mapped == type) found.emplace_back(name);
  }
  // A type outside the table serves as its own target, the counterpart of the pass-through in
  // pasteboardTypeForTarget, so application types survive a write and a later read.
  if (found.empty()) found.emplace_back(type);
  return found;
}

struct X11Clipboard::State {
  // Kept for the holder process, which has to open a connection of its own.
  std::string displayName;
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0;
  // The property on `window` into which owners write their answers. All conversions share it, so
  // they have to run one after another.
  Atom property = 0;
  Atom incr = 0;
  // First event number of the XFixes extension, or -1 when the server lacks it; note() then
  // ignores every event.
  int fixesEvent = -1;
  // Empty until an owner change is noticed, changeCount has worked out a first value or a write
  // has stored its own time.
  std::optional<std::int64_t> count;

  ~State() { closeOwnDisplay(display); }

  // Takes in XFixes owner changes; other events on this connection mean nothing here.
  void note(const XEvent& event) {
    if (fixesEvent >= 0 && event.type == fixesEvent + XFixesSelectionNotify) {
      const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      // Prefers the time the selection was acquired, which is also what its owner reports for
      // TIMESTAMP, and falls back to the time of the notice when there is none.
      if (notice.selection == clipboard)
        count = static_cast<std::int64_t>(notice.selection_timestamp != 0 ? notice.selection_timestamp
                                                                          : notice.timestamp);
    }
  }

  void drain() {
    // The round trip brings every event the server has sent so far into the queue, so the loop
    // misses no change that came before this call.
    XSync(display, False);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      note(event);
    }
  }

  // The owner's answer for one target: its bytes, nothing when it gave none. Stops at
  // `maxBytes` + 1 bytes (the caller tells the content was too large).
  std::optional<std::string> convert(Atom target, std::uint64_t maxBytes, Atom* type = nullptr) {
    // Removes what an earlier conversion may have left, so that old bytes are not taken for this
    // answer.
    XDeleteProperty(display, window, property);
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XEvent event;
    const auto other = [this](const XEvent& e) { note(e); };
    if (!awaitEvent(display, kAnswerMs, event,
                    [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == window; },
                    other)) {
      return std::nullopt;
    }
    // The owner refused the target or there is no owner; both come back as None.
    if (event.xselection.property == None) return std::nullopt;
    Atom actual = None;
    std::string bytes;
    // Reading also deletes the property. For an INCR answer that deletion asks the owner for its
    // first piece, so the marker has to be consumed before the loop waits.
    if (!readProperty(bytes, actual, maxBytes)) return std::nullopt;
    if (type != nullptr) *type = actual;
    if (actual != incr) return bytes;
    // Piece by piece: each deletion asks for the next; an empty piece ends.
    bytes.clear();
    while (true) {
      // Only new values count, since this client's own deletions raise PropertyNotify on the same
      // window too. The time limit applies to each piece, so a large transfer may take longer than
      // kAnswerMs in all.
      if (!awaitEvent(display, kAnswerMs, event,
                      [&](const XEvent& e) {
                        return e.type == PropertyNotify && e.xproperty.window == window &&
                               e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
                      },
                      other)) {
        return std::nullopt;
      }
      std::string piece;
      Atom pieceType = None;
      if (!readProperty(piece, pieceType, maxBytes)) return std::nullopt;
      // The first answer had the type INCR; the content's real type comes with the pieces.
      if (type != nullptr) *type = pieceType;
      if (piece.empty()) return bytes;
      bytes += piece;
      if (bytes.size() > maxBytes) {
        XDeleteProperty(display, window, property);
        return bytes;
      }
    }
  }

  // Reads and deletes the property on this window (8-, 16- or 32-bit items as bytes of
  // that width, 32-bit ones as Xlib's longs narrowed to 4 bytes).
  bool readProperty(std::string& bytes, Atom& type, std::uint64_t maxBytes) {
    // Counted in 4-byte units, as XGetWindowProperty expects, whatever the format of the items.
    long offset = 0;
    while (true) {
      int format = 0;
      unsigned long count = 0, remaining = 0;
      unsigned char* raw = nullptr;
      if (XGetWindowProperty(display, window, property, offset, 1 << 16, False, AnyPropertyType, &type,
                             &format, &count, &remaining, &raw) != Success) {
        return false;
      }
      if (raw != nullptr) {
        if (format == 8) {
          bytes.append(reinterpret_cast<const char*>(raw), count);
        } else if (format == 16) {
          bytes.append(reinterpret_cast<const char*>(raw), count * 2);
        } else if (format == 32) {
          // Xlib returns 32-bit items as longs, which take 8 bytes each on 64-bit systems. Copying
          // the raw memory would mix padding into the data, so each item is narrowed on its own.
          const auto* items = reinterpret_cast<const long*>(raw);
          for (unsigned long i = 0; i < count; ++i) {
            const std::uint32_t item = static_cast<std::uint32_t>(items[i]);
            bytes.append(reinterpret_cast<const char*>(&item), 4);
          }
        }
        XFree(raw);
      }
      // Format 0 means that the property does not exist; the read then succeeds with no bytes.
      // Passing maxBytes also ends the loop, so an oversized property is not fetched to its end.
      if (format == 0 || remaining == 0 || bytes.size() > maxBytes) break;
      // A full read of 262144 single-byte items advances the offset by 262144 * 8 / 32 = 65536
      // units, which is the length requested.
      offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
    }
    XDeleteProperty(display, window, property);
    XFlush(display);
    return true;
  }

  std::vector<std::string> targetNames() {
    // Without an owner there is nothing to convert, and the empty answer saves a pointless
    // request.
    if (XGetSelectionOwner(display, clipboard) == None) return {};
    Atom type = None;
    const std::optional<std::string> list = convert(XInternAtom(display, "TARGETS", False), 1 << 20, &type);
    std::vector<std::string> names;
    if (!list || list->size() % 4 != 0) return names;
    // readProperty has narrowed each atom to 4 bytes, so the list is walked in steps of 4, not of
    // sizeof(Atom).
    for (std::size_t i = 0; i + 4 <= list->size(); i += 4) {
      std::uint32_t atom = 0;
      std::memcpy(&atom, list->data() + i, 4);
      names.push_back(atomName(display, atom));
    }
    return names;
  }
};

std::unique_ptr<X11Clipboard> X11Clipboard::open(const std::string& displayName) {
  Display* display = openOwnDisplay(displayName);
  if (display == nullptr) return nullptr;
  auto state = std::make_unique<State>();
  state->displayName = displayName;
  state->display = display;
  state->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  // INCR pieces are announced through PropertyNotify on this window, and convert() would wait in
  // vain without this mask.
  XSelectInput(display, state->window, PropertyChangeMask);
  state->clipboard = XInternAtom(display, "CLIPBOARD", False);
  state->property = XInternAtom(display, "ORVANEL_CLIPBOARD", False);
  state->incr = XInternAtom(display, "INCR", False);
  int eventBase = 0, errorBase = 0;
  if (XFixesQueryExtension(display, &eventBase, &errorBase)) {
    state->fixesEvent = eventBase;
    // Covers a new owner as well as an owner that disappears because its window is destroyed or
    // its client disconnects, so that each of these changes the count.
    XFixesSelectSelectionInput(display, state->window, state->clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  }
  // Makes the server process the registrations before open() returns, so that owner changes from
  // then on are reported.
  XSync(display, False);
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(state)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State type.
X11Clipboard::~X11Clipboard() = default;

std::int64_t X11Clipboard::changeCount() {
  State& s = *state_;
  // Takes in pending owner changes first, otherwise a count stored earlier would be returned
  // although the selection has changed since.
  s.drain();
  if (s.count) return *s.count;
  // No change seen yet: the current owner's acquisition time, which every process reads
  // alike; an owner that does not tell it is named by its window.
  const Window owner = XGetSelectionOwner(s.display, s.clipboard);
  if (owner == None) {
    s.count = 0;
  } else {
    const std::optional<std::string> stamp = s.convert(XInternAtom(s.display, "TIMESTAMP", False), 64);
    std::uint32_t value = 0;
    // A missing or short answer leaves `value` at 0, which the next line treats as "not told".
    if (stamp && stamp->size() >= 4) std::memcpy(&value, stamp->data(), 4);
    s.count = value != 0 ? static_cast<std::int64_t>(value) : static_cast<std::int64_t>(owner);
  }
  return *s.count;
}

std::vector<PasteboardType> X11Clipboard::types() {
  std::vector<PasteboardType> found;
  for (const std::string& target : state_->targetNames()) {
    const std::optional<std::string> type = pasteboardTypeForTarget(target);
    if (!type) continue;
    // An owner offering both UTF8_STRING and STRING yields one plain text entry, at the place of
    // whichever came first.
    if (std::none_of(found.begin(), found.end(), [&](const PasteboardType& known) { return known.type == *type; }))
      found.push_back(PasteboardType{*type, std::nullopt});
  }
  return found;
}

PasteboardRead X11Clipboard::read(std::string_view type, std::uint64_t maxBytes) {
  State& s = *state_;
  const std::vector<std::string> offered = s.targetNames();
  for (const std::string& target : targetsForPasteboardType(type)) {
    // Skipping targets that are not offered avoids conversions which the owner would refuse or
    // leave unanswered until the timeout.
    if (std::find(offered.begin(), offered.end(), target) == offered.end()) continue;
    std::optional<std::string> bytes = s.convert(XInternAtom(s.display, target.c_str(), False), maxBytes);
    // A failed conversion moves on to the next, less preferred target of the same type, so one bad
    // answer does not fail the read.
    if (!bytes) continue;
    // convert() stops only after passing the limit, so content of exactly maxBytes is still
    // returned whole.
    if (bytes->size() > maxBytes) return PasteboardRead{PasteboardRead::Status::kTooLarge, {}};
    return PasteboardRead{PasteboardRead::Status::kRead, std::move(*bytes)};
  }
  return PasteboardRead{PasteboardRead::Status::kUnreadable, {}};
}

void X11Clipboard::clear() {
  State& s = *state_;
  XSetSelectionOwner(s.display, s.clipboard, None, CurrentTime);
  // Takes in the notice of the change just made, so that the next changeCount already reflects it.
  s.drain();
}

bool X11Clipboard::write(const std::vector<PasteboardItem>& items) {
  State& s = *state_;
  HeldContent content;
  if (!items.empty()) {
    // Only the first item is written. An empty list still starts a holder, which then offers
    // nothing but TARGETS and TIMESTAMP.
    for (const PasteboardRepresentation& representation : items.front()) {
      const bool ascii = std::all_of(representation.bytes.begin(), representation.bytes.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      for (const std::string& target : targetsForPasteboardType(representation.type)) {
        // Targets without a stated encoding are Latin-1 to their readers: UTF-8 text goes
        // out under them only when it is plain ASCII.
        if (!ascii && (target == "STRING" || target == "TEXT" || target == "text/plain")) continue;
        // The first representation to claim a target keeps it, since the holder serves a single
        // content for each.
        const bool known = std::any_of(content.byTarget.begin(), content.byTarget.end(),
                                       [&](const auto& held) { return held.first == target; });
        if (!known) content.byTarget.emplace_back(target, representation.bytes);
      }
    }
  }
  int report[2];
  // Created before the fork so that both sides share it: the holder sends its ownership time
  // through it, and its closing without data tells the writer of a failure.
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    // The holder detaches: a new session, a grandchild that init adopts, and no descriptor
    // of the writer's but the report pipe (a caller waiting for the writer's output to end
    // must not wait for the holder).
    setsid();
    // The middle process ends at once, so the waitpid below returns quickly and the holder leaves
    // no zombie for the writer. A failed second fork also exits here, and the writer then sees the
    // pipe close.
    if (fork() != 0) _exit(0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // Moving the pipe to descriptor 3 puts everything else from 4 upwards, so one close_range call
    // can drop the rest, the inherited X connection included.
    if (dup2(report[1], 3) != 3) _exit(1);
    close_range(4, ~0U, 0);
    // Opens its own display by name, because a connection shared with the writer would mix the
    // requests and replies of two processes.
    holdSelection(s.displayName, content, 3);
  }
  // The writer's copy of the write end must go, or the read below would not see the end of the
  // pipe when the holder dies early.
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::uint64_t owned = 0;
  std::size_t got = 0;
  const std::uint64_t deadline = nowMs() + kHolderMs;
  // The 8 bytes may arrive in parts, so reading goes on until all are there. The deadline covers
  // the whole wait, and a closed pipe or an error ends it sooner.
  while (got < sizeof(owned)) {
    const std::uint64_t now = nowMs();
    if (now >= deadline) break;
    pollfd ready{report[0], POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(deadline - now)) <= 0) break;
    const ssize_t n = ::read(report[0], reinterpret_cast<char*>(&owned) + got, sizeof(owned) - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(report[0]);
  if (got != sizeof(owned)) return false;
  s.drain();
  // Used when no owner change has been noticed. It is the time the holder also gives for
  // TIMESTAMP, so a process that asks for it later arrives at the same count.
  if (!s.count) s.count = static_cast<std::int64_t>(owned);
  return true;
}

}  // namespace orvanel::platform::x11
