// XTest keyboard and pointer input.
#include "platform/desktop/x11/x11_input.h"
#include "platform/desktop/x11/x11_window_server.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>


namespace orvanel::platform::x11 {
namespace {

// Xlib's KeyCode (a byte), beside the engine's virtual key code of the same name.
using KeyCode0 = ::KeyCode;

// The engine's virtual key codes and the X key symbols they stand for. Letters, digits and
// punctuation name the symbol, not a place on the keyboard, so that "cmd+z" is undo on
// every layout; right-hand modifier keys are the right-hand X keys.
constexpr std::array<std::pair<KeyCode, unsigned long>, 84> kKeyTable = {{
    {0, XK_a},          {1, XK_s},          {2, XK_d},           {3, XK_f},
    {4, XK_h},          {5, XK_g},          {6, XK_z},           {7, XK_x},
    {8, XK_c},          {9, XK_v},          {11, XK_b},          {12, XK_q},
    {13, XK_w},         {14, XK_e},         {15, XK_r},          {16, XK_y},
    {17, XK_t},         {18, XK_1},         {19, XK_2},          {20, XK_3},
    {21, XK_4},         {22, XK_6},         {23, XK_5},          {24, XK_equal},
    {25, XK_9},         {26, XK_7},         {27, XK_minus},      {28, XK_8},
    {29, XK_0},         {30, XK_bracketright}, {31, XK_o},       {32, XK_u},
    {33, XK_bracketleft}, {34, XK_i},       {35, XK_p},          {36, XK_Return},
    {37, XK_l},         {38, XK_j},         {39, XK_apostrophe}, {40, XK_k},
    {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma},      {44, XK_slash},
    {45, XK_n},         {46, XK_m},         {47, XK_period},     {48, XK_Tab},
    {49, XK_space},     {50, XK_grave},     {51, XK_BackSpace},  {53, XK_Escape},
    {54, XK_Control_R}, {55, XK_Control_L}, {56, XK_Shift_L},    {57, XK_Caps_Lock},
    {58, XK_Alt_L},     {59, XK_Control_L}, {60, XK_Shift_R},    {61, XK_Alt_R},
    {62, XK_Control_R}, {76, XK_KP_Enter},  {96, XK_F5},         {97, XK_F6},
    {98, XK_F7},        {99, XK_F3},        {100, XK_F8},        {101, XK_F9},
    {103, XK_F11},      {109, XK_F10},      {111, XK_F12},       {115, XK_Home},
    {116, XK_Page_Up},  {117, XK_Delete},   {118, XK_F4},        {119, XK_End},
    {120, XK_F2},       {121, XK_Page_Down}, {122, XK_F1},       {123, XK_Left},
    {124, XK_Right},    {125, XK_Down},     {126, XK_Up},        {114, XK_Help},
}};

// Modifier flags and the keys that carry them, pressed in this order.
constexpr std::array<std::pair<EventFlags, unsigned long>, 4> kModifierKeys = {{
    {kEventFlagCommand, XK_Control_L},
    {kEventFlagControl, XK_Control_L},
    {kEventFlagOption, XK_Alt_L},
    {kEventFlagShift, XK_Shift_L},
}};

// Spare keycodes bound at one time; the least recently used is taken back first.
constexpr std::size_t kMostBindings = 64;
// How long a focused client may take to read the keys sent to it before a binding they
// used is changed anyway: while typing goes on, when the backend closes, and in the
// detached process that restores the bindings for a backend that has closed.
constexpr std::uint64_t kCatchUpNs = 2'000'000'000;
constexpr std::uint64_t kCatchUpAtCloseNs = 100'000'000;
constexpr std::uint64_t kCatchUpDetachedNs = 10'000'000'000;
constexpr int kCatchUpPollMs = 10;
// The focus window's ancestors searched for the client's top-level window.
constexpr int kMostAncestors = 16;
// A run of typing reuses the keyboard mapping it read while keys follow each other this
// closely; after a pause the mapping is read afresh.
constexpr std::uint64_t kMappingReuseNs = 200'000'000;

std::uint64_t steadyNanoseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

std::optional<unsigned long> keySymbolForKeyCode(KeyCode code) {
  for (const auto& [virtualCode, symbol] : kKeyTable) {
    if (virtualCode == code) return symbol;
  }
  return std::nullopt;
}

std::optional<unsigned long> keySymbolForCodePoint(char32_t codePoint) {
  if (codePoint == U'\n' || codePoint == U'\r') return XK_Return;
  if (codePoint == U'\t') return XK_Tab;
  if (codePoint == U'\b') return XK_BackSpace;
  if (codePoint < 0x20 || codePoint == 0x7f || (codePoint >= 0x80 && codePoint < 0xa0)) return std::nullopt;
  if (codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)) return std::nullopt;
  if ((codePoint & 0xfffe) == 0xfffe || (codePoint >= 0xfdd0 && codePoint <= 0xfdef)) return std::nullopt;
  if (codePoint < 0x100) return codePoint;
  return 0x01000000UL | codePoint;
}

std::optional<unsigned> xButtonFor(int button) {
  switch (button) {
    case kLeftButton: return 1;
    case kRightButton: return 3;
    case kCenterButton: return 2;
    default: return std::nullopt;
  }
}

std::vector<WheelClicks> wheelClicksFor(const std::vector<std::int32_t>& wheels) {
  std::vector<WheelClicks> clicks;
  const std::array<std::pair<unsigned, unsigned>, 2> buttons = {{{4, 5}, {6, 7}}};
  for (std::size_t axis = 0; axis < wheels.size() && axis < buttons.size(); ++axis) {
    const std::int64_t pixels = wheels[axis];
    if (pixels == 0) continue;
    const std::int64_t magnitude = std::llabs(pixels);
    const int count = static_cast<int>(
        std::max<std::int64_t>(1, (magnitude + kPixelsPerWheelClick / 2) / kPixelsPerWheelClick));
    clicks.push_back(WheelClicks{pixels > 0 ? buttons[axis].first : buttons[axis].second, count});
  }
  return clicks;
}

namespace {

// ---- Waiting for the focused client ------------------------------------------------------
// A client looks a typed key up in the keyboard mapping when it reads the key, which may be
// well after the key was sent; a binding that key used must stay until then. The client
// holding the focus is pinged (_NET_WM_PING) and its answer awaited: it reads its events in
// order, so when it answers it has read every key sent before. A client that does not
// answer pings, or not within the bound, is not waited for.

struct PingAtoms {
  Atom protocols = None;
  Atom ping = None;
};

PingAtoms pingAtomsOf(Display* display) {
  return PingAtoms{XInternAtom(display, "WM_PROTOCOLS", False), XInternAtom(display, "_NET_WM_PING", False)};
}

// The window at or above the focus window whose client answers _NET_WM_PING; None without
// one.
Window pingableFocusWindow(Display* display, const PingAtoms& atoms) {
  const Window root = DefaultRootWindow(display);
  Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  for (int depth = 0; depth < kMostAncestors; ++depth) {
    if (window == None || window == PointerRoot || window == root) return None;
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
      const bool pings = std::find(protocols, protocols + count, atoms.ping) != protocols + count;
      XFree(protocols);
      if (pings) return window;
    }
    Window rootOut = 0, parent = 0;
    Window* children = nullptr;
    unsigned childCount = 0;
    if (XQueryTree(display, window, &rootOut, &parent, &children, &childCount) == 0) return None;
    if (children != nullptr) XFree(children);
    window = parent;
  }
  return None;
}

// Pings `target` and waits for its answer, at most `bound`; true when it answered. Leaves
// no event selected.
bool awaitPingAnswer(Display* display, const PingAtoms& atoms, Window target, long token, std::uint64_t bound) {
  const Window root = DefaultRootWindow(display);
  // Answers go to the root window, to clients listening for its substructure.
  XSelectInput(display, root, SubstructureNotifyMask);
  XEvent ping{};
  ping.xclient.type = ClientMessage;
  ping.xclient.window = target;
  ping.xclient.message_type = atoms.protocols;
  ping.xclient.format = 32;
  ping.xclient.data.l[0] = static_cast<long>(atoms.ping);
  ping.xclient.data.l[1] = token;
  ping.xclient.data.l[2] = static_cast<long>(target);
  XSendEvent(display, target, False, NoEventMask, &ping);
  XFlush(display);
  const std::uint64_t until = steadyNanoseconds() + bound;
  bool answered = false;
  while (!answered) {
    while (!answered && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      answered = event.type == ClientMessage && event.xclient.message_type == atoms.protocols &&
                 static_cast<Atom>(event.xclient.data.l[0]) == atoms.ping && event.xclient.data.l[1] == token;
    }
    const std::uint64_t now = steadyNanoseconds();
    if (answered || now >= until) break;
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    const auto leftMs = static_cast<int>((until - now) / 1'000'000) + 1;
    (void)poll(&descriptor, 1, std::min(leftMs, kCatchUpPollMs));
  }
  XSelectInput(display, root, NoEventMask);
  XSync(display, False);
  // What came meanwhile (other windows' changes) is of no interest.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
  return answered;
}

// Window managers ping with server times; tokens far from those tell our answers.
long pingTokenFor(long count) { return 0x4f000000L + (count & 0xffffff); }

int restorerIgnoresErrors(Display*, XErrorEvent*) { return 0; }
int restorerEndsOnConnectionLoss(Display*) { _exit(0); }

// Runs in a detached grandchild: waits for the focused client as above, then empties each
// keycode that still holds the symbol bound to it (nothing else has rebound it meanwhile).
[[noreturn]] void restoreWhenRead(const std::string& displayName, Window target,
                                  const std::vector<std::pair<int, KeySym>>& bound) {
  XSetErrorHandler(restorerIgnoresErrors);
  XSetIOErrorHandler(restorerEndsOnConnectionLoss);
  Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (display == nullptr) _exit(1);
  (void)awaitPingAnswer(display, pingAtomsOf(display), target, pingTokenFor(getpid()), kCatchUpDetachedNs);
  for (const auto& [keycode, symbol] : bound) {
    int perKeycode = 0;
    KeySym* now = XGetKeyboardMapping(display, static_cast<KeyCode0>(keycode), 1, &perKeycode);
    const bool ours = now != nullptr && perKeycode > 0 && now[0] == symbol;
    if (now != nullptr) XFree(now);
    if (!ours) continue;
    KeySym empty[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display, keycode, 2, empty, 1);
  }
  XSync(display, False);
  XCloseDisplay(display);
  _exit(0);
}

}  // namespace

struct X11Input::State {
  Display* display = nullptr;
  std::string displayName;
  int minKeycode = 8;
  int maxKeycode = 255;
  struct Binding {
    int keycode = 0;
    KeySym symbol = NoSymbol;
    std::uint64_t usedAt = 0;
  };
  std::vector<Binding> bindings;
  PingAtoms atoms;
  // A key was typed through a binding since the focused client last confirmed it had read
  // everything sent to it.
  bool bindingKeysUnread = false;
  long pings = 0;
  // The keyboard mapping as last read, kept for a run of typing (kMappingReuseNs), with this
  // backend's own bindings written into it. Any change of the mapping, by another program
  // (setxkbmap) or by a binding here, reaches every client as MappingNotify and has it read
  // again.
  std::vector<KeySym> mapping;
  int perKeycode = 0;
  std::uint64_t mappingUsedAt = 0;
  // Set where events of this connection were taken without looking for MappingNotify.
  bool mappingStale = false;

  // The mapping, read again unless the copy kept is still current; false when the server
  // does not answer.
  bool currentMapping(std::uint64_t now) {
    bool changed = mapping.empty() || mappingStale || now - mappingUsedAt > kMappingReuseNs;
    mappingStale = false;
    // Events on this connection: MappingNotify only (ping answers are awaited and drained
    // where they are asked for).
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        changed = true;
      }
    }
    mappingUsedAt = now;
    if (!changed) return true;
    mapping.clear();
    const int count = maxKeycode - minKeycode + 1;
    int per = 0;
    KeySym* raw = XGetKeyboardMapping(display, static_cast<KeyCode0>(minKeycode), count, &per);
    if (raw == nullptr || per <= 0) {
      if (raw != nullptr) XFree(raw);
      return false;
    }
    mapping.assign(raw, raw + static_cast<std::size_t>(count) * static_cast<std::size_t>(per));
    perKeycode = per;
    XFree(raw);
    return true;
  }

  ~State() {
    // Closing does not wait long for a client still reading what was typed: a detached
    // process of its own waits on, then gives the keycodes back.
    if (!bindings.empty() && display != nullptr && bindingKeysUnread) {
      bindingKeysUnread = false;
      const Window target = pingableFocusWindow(display, atoms);
      if (target != None && !awaitPingAnswer(display, atoms, target, pingTokenFor(++pings), kCatchUpAtCloseNs)) {
        if (handOverBindings(target)) {
          bindings.clear();
        } else {
          bindingKeysUnread = true;  // then wait here after all
        }
      }
    }
    restoreAll();
    closeOwnDisplay(display);
  }

  void awaitFocusedClient() {
    if (!bindingKeysUnread) return;
    bindingKeysUnread = false;
    const Window target = pingableFocusWindow(display, atoms);
    if (target == None) return;
    (void)awaitPingAnswer(display, atoms, target, pingTokenFor(++pings), kCatchUpNs);
    mappingStale = true;
  }

  // Hands the bindings to a detached process that restores them once `target`'s client
  // has read its keys; false, with nothing handed over, when no process could be started.
  bool handOverBindings(Window target) {
    std::vector<std::pair<int, KeySym>> bound;
    for (const Binding& binding : bindings) bound.emplace_back(binding.keycode, binding.symbol);
    XSync(display, False);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      // Detached: a new session, a grandchild that init adopts, and no descriptor of the
      // caller's (a caller waiting for its output to end must not wait for this).
      setsid();
      const pid_t grandchild = fork();
      if (grandchild < 0) _exit(1);
      if (grandchild > 0) _exit(0);
      const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      close_range(3, ~0U, 0);
      restoreWhenRead(displayName, target, bound);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Waits until the focused client has read the mapping as it is now, at most kCatchUpNs.
  // A client that looks keys up in the mapping it holds when it reads them, but takes a
  // change in only after the events queued before it (Chromium, Electron), would read the
  // first key of a new binding as the key's old, empty meaning. Its answer to a ping comes
  // after it has read everything sent before the ping, the mapping's change included.
  void awaitMappingSeen() {
    XSync(display, False);
    const Window target = pingableFocusWindow(display, atoms);
    if (target != None)
      (void)awaitPingAnswer(display, atoms, target, pingTokenFor(++pings), kCatchUpNs);
    // Its answer's wait takes every event this connection had, MappingNotify included.
    mappingStale = true;
  }

  void fake(int keycode, bool down) {
    XTestFakeKeyEvent(display, static_cast<unsigned>(keycode), down ? True : False, CurrentTime);
  }

  void unbind(const Binding& binding) {
    KeySym empty[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display, binding.keycode, 2, empty, 1);
  }

  void restoreAll() {
    if (bindings.empty() || display == nullptr) return;
    awaitFocusedClient();
    for (const Binding& binding : bindings) unbind(binding);
    bindings.clear();
    XSync(display, False);
    mappingStale = true;
  }
};

std::unique_ptr<X11Input> X11Input::open(const std::string& displayName) {
  Display* display = openOwnDisplay(displayName);
  if (display == nullptr) return nullptr;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
    closeOwnDisplay(display);
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->display = display;
  XDisplayKeycodes(display, &state->minKeycode, &state->maxKeycode);
  state->displayName = displayName;
  state->atoms = pingAtomsOf(display);
  return std::unique_ptr<X11Input>(new X11Input(std::move(state)));
}

X11Input::X11Input(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11Input::~X11Input() = default;

bool X11Input::key(KeyCode code, EventFlags flags, bool down) {
  State& s = *state_;
  const std::optional<unsigned long> symbol = keySymbolForKeyCode(code);
  if (!symbol) return false;
  const KeyCode0 keycode = XKeysymToKeycode(s.display, *symbol);
  if (keycode == 0) return false;
  std::vector<KeyCode0> modifiers;
  for (const auto& [flag, modifierSymbol] : kModifierKeys) {
    if ((flags & flag) == 0) continue;
    const KeyCode0 modifier = XKeysymToKeycode(s.display, modifierSymbol);
    if (modifier != 0 && std::find(modifiers.begin(), modifiers.end(), modifier) == modifiers.end())
      modifiers.push_back(modifier);
  }
  if (down) {
    for (KeyCode0 modifier : modifiers) s.fake(modifier, true);
    s.fake(keycode, true);
  } else {
    s.fake(keycode, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) s.fake(*it, false);
  }
  XFlush(s.display);
  return true;
}

bool X11Input::type(std::u16string_view text) {
  State& s = *state_;
  // The mapping as it is now: another program (setxkbmap) may have changed it.
  if (!s.currentMapping(steadyNanoseconds())) return false;
  std::vector<KeySym>& mapping = s.mapping;
  const int perKeycode = s.perKeycode;
  auto at = [&](int keycode, int level) {
    return mapping[static_cast<std::size_t>(keycode - s.minKeycode) * static_cast<std::size_t>(perKeycode) +
                   static_cast<std::size_t>(level)];
  };
  const KeyCode0 shift = XKeysymToKeycode(s.display, XK_Shift_L);

  std::size_t i = 0;
  bool typed = true;
  while (i < text.size()) {
    char32_t codePoint = text[i++];
    if (codePoint >= 0xd800 && codePoint <= 0xdbff && i < text.size() && text[i] >= 0xdc00 &&
        text[i] <= 0xdfff) {
      codePoint = 0x10000 + ((codePoint - 0xd800) << 10) + (text[i++] - 0xdc00);
    }
    const std::optional<unsigned long> symbol = keySymbolForCodePoint(codePoint);
    if (!symbol) {
      typed = false;
      break;
    }
    // Reached by the layout at its first or shifted level?
    int keycode = 0;
    bool shifted = false;
    for (int level = 0; level < std::min(perKeycode, 2) && keycode == 0; ++level) {
      for (int code = s.minKeycode; code <= s.maxKeycode; ++code) {
        if (at(code, level) == *symbol) {
          keycode = code;
          shifted = level == 1;
          break;
        }
      }
    }
    const std::uint64_t now = steadyNanoseconds();
    bool boundNow = false;
    if (keycode != 0) {
      for (State::Binding& binding : s.bindings) {
        if (binding.keycode == keycode) binding.usedAt = now;
      }
    } else {
      // A spare keycode: one the mapping leaves empty and no binding holds, else the binding
      // used longest ago.
      for (int code = s.maxKeycode; code >= s.minKeycode && keycode == 0; --code) {
        bool empty = true;
        for (int level = 0; level < perKeycode && empty; ++level) empty = at(code, level) == NoSymbol;
        if (!empty) continue;
        const bool held = std::any_of(s.bindings.begin(), s.bindings.end(),
                                      [&](const State::Binding& binding) { return binding.keycode == code; });
        if (!held && s.bindings.size() < kMostBindings) keycode = code;
      }
      if (keycode == 0 && !s.bindings.empty()) {
        // The oldest binding may still be needed by a key its client has not read yet.
        s.awaitFocusedClient();
        auto oldest = std::min_element(s.bindings.begin(), s.bindings.end(),
                                       [](const State::Binding& a, const State::Binding& b) {
                                         return a.usedAt < b.usedAt;
                                       });
        keycode = oldest->keycode;
        s.bindings.erase(oldest);
      }
      if (keycode == 0) {
        typed = false;
        break;
      }
      KeySym pair[2] = {static_cast<KeySym>(*symbol), static_cast<KeySym>(*symbol)};
      XChangeKeyboardMapping(s.display, keycode, 2, pair, 1);
      s.bindings.push_back(State::Binding{keycode, static_cast<KeySym>(*symbol), now});
      boundNow = true;
      for (int level = 0; level < perKeycode; ++level) {
        mapping[static_cast<std::size_t>(keycode - s.minKeycode) * static_cast<std::size_t>(perKeycode) +
                static_cast<std::size_t>(level)] = level < 2 ? static_cast<KeySym>(*symbol) : NoSymbol;
      }
    }
    if (std::any_of(s.bindings.begin(), s.bindings.end(),
                    [&](const State::Binding& binding) { return binding.keycode == keycode; })) {
      s.bindingKeysUnread = true;
    }
    if (boundNow) s.awaitMappingSeen();
    if (shifted && shift != 0) s.fake(shift, true);
    s.fake(keycode, true);
    s.fake(keycode, false);
    if (shifted && shift != 0) s.fake(shift, false);
  }
  // The server takes one connection's requests in order, so a binding is in place before
  // its key, and every client hears of it first; one wait at the end has the server take
  // all of them before typing returns.
  XSync(s.display, False);
  return typed;
}

void X11Input::sync() { XSync(state_->display, False); }

void X11Input::move(double x, double y) {
  XTestFakeMotionEvent(state_->display, -1, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                       CurrentTime);
  XFlush(state_->display);
}

bool X11Input::button(int button, bool down) {
  const std::optional<unsigned> number = xButtonFor(button);
  if (!number) return false;
  XTestFakeButtonEvent(state_->display, *number, down ? True : False, CurrentTime);
  XFlush(state_->display);
  return true;
}

void X11Input::scroll(const std::vector<std::int32_t>& wheels, EventFlags flags) {
  State& s = *state_;
  std::vector<KeyCode0> modifiers;
  for (const auto& [flag, modifierSymbol] : kModifierKeys) {
    if ((flags & flag) == 0) continue;
    const KeyCode0 modifier = XKeysymToKeycode(s.display, modifierSymbol);
    if (modifier != 0 && std::find(modifiers.begin(), modifiers.end(), modifier) == modifiers.end())
      modifiers.push_back(modifier);
  }
  for (KeyCode0 modifier : modifiers) s.fake(modifier, true);
  for (const WheelClicks& clicks : wheelClicksFor(wheels)) {
    for (int i = 0; i < clicks.count; ++i) {
      XTestFakeButtonEvent(s.display, clicks.button, True, CurrentTime);
      XTestFakeButtonEvent(s.display, clicks.button, False, CurrentTime);
    }
  }
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) s.fake(*it, false);
  XFlush(s.display);
}

std::optional<Point> X11Input::pointer() {
  State& s = *state_;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned mask = 0;
  if (!XQueryPointer(s.display, DefaultRootWindow(s.display), &root, &child, &rootX, &rootY, &windowX,
                     &windowY, &mask)) {
    return std::nullopt;
  }
  return Point{static_cast<double>(rootX), static_cast<double>(rootY)};
}

void X11Input::restoreBindings(std::uint64_t idleNanoseconds) {
  State& s = *state_;
  if (s.bindings.empty()) return;
  const std::uint64_t now = steadyNanoseconds();
  for (const State::Binding& binding : s.bindings) {
    if (now - binding.usedAt < idleNanoseconds) return;
  }
  s.restoreAll();
}

}  // namespace orvanel::platform::x11
