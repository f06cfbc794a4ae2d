// The simulated desktop's answers and its effects.
#include "platform/desktop/sim/sim_desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "base/icu_units.h"
#include "base/json_writer.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "base/system_error.h"
#include "platform/imaging/imaging_module.h"
#include "platform/image/png_codec.h"

namespace orvanel::platform::sim {
namespace {

// References: 0 is the null handle, node index + 1 a scene node; these two mark the
// system-wide element and the application element of a process the scene does not know.
constexpr std::uint64_t kSystemWideReference = ~std::uint64_t{0};
// The process id sits in the low 32 bits below this mark. The system-wide reference has all bits
// set, this one included, so code that tells them apart has to compare with the system-wide value
// first.
constexpr std::uint64_t kUnknownAppBit = std::uint64_t{1} << 62;

// Rounds to the nearest multiple of the grid, halves away from zero: 47 on a grid of 10 gives 50,
// and -45 gives -50. The grid must not be zero, as it is the divisor.
double snapped(double value, double grid) { return std::round(value / grid) * grid; }

// ICU's default full case folding, the form in which launches compare names and bundle
// identifiers.
std::string caseFoldedName(const std::string& text) {
  // ICU folds UTF-16, so the text is converted first and the result converted back at the end.
  const std::u16string units = utf16Units(text);
  // Full folding can lengthen a text, as "ß" becomes "ss", so the suggested capacity leaves room:
  // 10 units ask for 10 + 5 + 4 = 19.
  const std::optional<std::u16string> folded = icuUnits(
      [&](UChar* out, int32_t capacity, UErrorCode* status) {
        return u_strFoldCase(out, capacity, units.data(), static_cast<int32_t>(units.size()),
                             U_FOLD_CASE_DEFAULT, status);
      },
      units.size() + units.size() / 2 + 4);
  // When folding fails the unfolded text is used, so a comparison then becomes case-sensitive
  // instead of failing.
  return utf8FromUnits(folded ? *folded : units);
}

// Indexed by the numeric value of LaunchKind when a launch is logged, so the entries must stay in
// the order of that enum.
constexpr const char* kLaunchKinds[] = {"path", "bundle_id", "name"};

// Keeps the order of the displays, so position i in the result is still display i.
std::vector<Rect> displayBounds(const std::vector<SimDisplay>& displays) {
  std::vector<Rect> bounds;
  for (const SimDisplay& display : displays) bounds.push_back(display.bounds);
  return bounds;
}

}  // namespace

// Builds the desktop first and attaches the log afterwards, so whatever the constructor's
// advance(0) runs happens before a log file is open. A symbolic link as the last part of the path
// is refused by O_NOFOLLOW, and a file created here is readable and writable by its owner alone.
// On any error the new desktop is discarded with its descriptor.
Result<std::unique_ptr<SimDesktop>> SimDesktop::create(
    SceneModel scene, const std::optional<std::string>& eventLogPath) {
  auto desktop = std::make_unique<SimDesktop>(std::move(scene));
  if (eventLogPath) {
    // O_NONBLOCK so that a FIFO at the path is refused instead of blocking the open.
    UniqueFd fd(::open(eventLogPath->c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid())
      return Error{lastErrnoMessage("ORVANEL_DESKTOP_LOG " + *eventLogPath)};
    // The open descriptor is examined and not the path, so the file that is checked is the very
    // file that will be written, even if the path changes meanwhile.
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
      return Error{lastErrnoMessage("ORVANEL_DESKTOP_LOG " + *eventLogPath)};
    }
    if (!S_ISREG(status.st_mode)) {
      return Error{"ORVANEL_DESKTOP_LOG " + *eventLogPath + ": not a regular file"};
    }
    desktop->eventLog_ = std::move(fd);
  }
  return desktop;
}

// pointer_ is read from the member scene_, because the parameter has already been moved from. This
// needs scene_ to be declared before pointer_ in the class, as members are initialized in
// declaration order.
SimDesktop::SimDesktop(SceneModel scene) : scene_(std::move(scene)), pointer_(scene_.pointer) {
  screenLocked_ = scene_.screenLocked;
  // A shared snapshot that is never modified: a "draw" effect puts a new object in its place, so a
  // ScreenState taken earlier goes on showing the old content.
  framebuffer_ = std::make_shared<const Json>(scene_.framebuffer);
  const auto png = scene_.framebuffer.find("png");
  // Only the path is kept here; the file is read and decoded when a picture is first drawn.
  picture_ = std::make_shared<FramebufferPicture>(
      png != scene_.framebuffer.end() ? std::optional<std::string>(png->get<std::string>())
                                      : std::nullopt);
  // If several records are marked active, the last one in scene order becomes the frontmost
  // application.
  for (const SimApp& app : scene_.apps) {
    if (app.record.active) frontmostPid_ = app.record.pid;
  }
  for (const TimelineEntry& entry : scene_.timeline) {
    // Scene times are milliseconds and the clock counts nanoseconds: an entry at 250 ms is due
    // 250,000,000 ns after the start uptime.
    schedule(kSceneStartUptimeNs + entry.atMs * 1'000'000, entry.effects);
  }
  // Runs the entries that are already due without moving the clock, so their effects are in place
  // before the first call from outside.
  advance(0);
}

// The running order number breaks ties, so entries due at the same instant run in the order in
// which they were scheduled.
void SimDesktop::schedule(std::uint64_t dueNs, const Json& effects) {
  scheduled_.push_back(Scheduled{dueNs, scheduleOrder_++, effects});
}

void SimDesktop::advance(std::uint64_t nanoseconds) { (void)advanceUntil(nanoseconds, false); }

// Returns true as soon as a handler has been called, which can leave the clock short of the full
// wait. False means the whole time passed without a delivery.
bool SimDesktop::pumpUntilNotification(std::uint64_t nanoseconds) {
  return advanceUntil(nanoseconds, true);
}

// The event loop of the virtual clock. It delivers what is waiting, then takes due entries and
// stream samples in time order, moving the clock to each one before running it. With entries at 30
// and 80 ms and a target of 100, effects run at 30 and at 80 and the clock ends at 100. If the
// entry at 30 notifies an observer and stopAtNotification is set, it returns with the clock at 30
// and the other entry still queued.
bool SimDesktop::advanceUntil(std::uint64_t nanoseconds, bool stopAtNotification) {
  // Fixed before anything runs, so effects cannot lengthen the wait.
  const std::uint64_t target = now_ + nanoseconds;
  // Changes made by calls since the last wait are delivered first, before time moves. If that
  // already reached a handler, a pumping caller gets its answer at the present time.
  deliverActivations();
  deliverSessionEvents();
  bool delivered = deliverPending() > 0;
  if (delivered && stopAtNotification) return true;
  while (true) {
    // The list is searched afresh on each turn because effects may have scheduled more: an entry
    // at 10 ms holding an "after_ms" of 5 adds one at 15 that still belongs to a wait until 100.
    auto next = scheduled_.end();
    for (auto it = scheduled_.begin(); it != scheduled_.end(); ++it) {
      if (it->dueNs > target) continue;
      // The earliest due time wins, and among equal times the lowest order number; the list itself
      // is not kept sorted.
      if (next == scheduled_.end() || it->dueNs < next->dueNs ||
          (it->dueNs == next->dueNs && it->order < next->order)) {
        next = it;
      }
    }
    // Stream samples due before the next entry are drawn first, as the screen was then.
    const std::optional<std::uint64_t> streamDue = nextStreamDue();
    // The comparison is strict, so a sample due at the same instant as an entry waits until that
    // entry has run and shows its result.
    if (streamDue && *streamDue <= target &&
        (next == scheduled_.end() || *streamDue < next->dueNs)) {
      now_ = std::max(now_, *streamDue);
      sampleStreams(now_);
      continue;
    }
    if (next == scheduled_.end()) break;
    // The maximum keeps the clock from running backwards when an entry was due before the present
    // time.
    now_ = std::max(now_, next->dueNs);
    // The effects are taken out and the entry erased before they run, because running them may
    // append to scheduled_ and invalidate the iterator.
    const Json effects = std::move(next->effects);
    scheduled_.erase(next);
    (void)runEffects(effects, false);
    deliverActivations();
    deliverSessionEvents();
    if (deliverPending() > 0) {
      delivered = true;
      // The clock stays at this entry's time; later entries wait for the next turn.
      if (stopAtNotification) return true;
    }
  }
  // No entry or sample is left up to the target, so the rest of the wait passes in one step.
  now_ = target;
  // The call stands on the left of the || so that it is made even when delivered is already true;
  // the other way round, waiting notifications would be skipped.
  delivered = deliverPending() > 0 || delivered;
  return delivered;
}

// Finds terminated applications too, so callers check that themselves. The pointer leads into
// scene_.apps and is good only until an arriving application is appended to that vector.
SimApp* SimDesktop::appFor(ProcessId pid) {
  for (SimApp& app : scene_.apps) {
    if (app.record.pid == pid) return &app;
  }
  return nullptr;
}

// Asking is itself the trigger: the first call on a scene with accessibility "on request" switches
// it on and already answers true. The lock makes this switch and the one in close() exclude each
// other, and closed_ keeps a late question from switching it on again.
bool SimDesktop::accessibilityTrusted() {
  const std::lock_guard lock(accessibilitySwitch_);
  if (!scene_.accessibility && scene_.accessibilityOnRequest && !closed_) {
    scene_.accessibility = true;
    scene_.accessibilityOnRequest = false;
    accessibilityEnabledNow_ = true;
    switchedAccessibilityOn_ = true;
  }
  return scene_.accessibility;
}

void SimDesktop::close() {
  const std::lock_guard lock(accessibilitySwitch_);
  closed_ = true;
  // Only a switch made by accessibilityTrusted() is undone. The exchange clears the mark at the
  // same time, so a second close() changes nothing more, and a scene that began with accessibility
  // on keeps it.
  if (!std::exchange(switchedAccessibilityOn_, false)) return;
  scene_.accessibility = false;
  scene_.accessibilityOnRequest = true;
  accessibilityEnabledNow_ = false;
}

// Gives the scene's explanation only while no live element lies two levels below the application.
// An application with a bare window still gets the advice; once that window holds one live button
// the answer is empty. An unknown process also gets an empty answer.
std::string SimDesktop::emptyApplicationAdvice(ProcessId pid) {
  const SimApp* app = appFor(pid);
  if (app == nullptr) return {};
  // Something inside a window (a child of a child of the application) is a control exposed.
  for (std::size_t window : scene_.nodes[app->element].children) {
    if (scene_.nodes[window].removed) continue;
    for (std::size_t inside : scene_.nodes[window].children) {
      if (!scene_.nodes[inside].removed) return {};
    }
  }
  return app->exposesNothing;
}

// Works on copies and derives the active flag from frontmostPid_, since the flag in the stored
// record only tells the state the scene began with.
std::vector<RunningApplication> SimDesktop::runningApplications() {
  std::vector<RunningApplication> running;
  for (const SimApp& app : scene_.apps) {
    if (app.record.terminated) continue;
    RunningApplication record = app.record;
    record.active = frontmostPid_ == record.pid;
    running.push_back(record);
  }
  return running;
}

// Nothing is returned when no application is in front, and also when the remembered process is
// unknown or has ended.
std::optional<RunningApplication> SimDesktop::frontmostApplication() {
  if (!frontmostPid_) return std::nullopt;
  std::optional<RunningApplication> record = applicationForPid(*frontmostPid_);
  if (!record || record->terminated) return std::nullopt;
  return record;
}

// Unlike runningApplications(), this also answers for an application that has ended, with
// terminated set in its record.
std::optional<RunningApplication> SimDesktop::applicationForPid(ProcessId pid) {
  const SimApp* app = appFor(pid);
  if (app == nullptr) return std::nullopt;
  RunningApplication record = app->record;
  record.active = frontmostPid_ == pid;
  return record;
}

// The reference is the index plus one, which leaves 0 for the null handle: node 0 is reference 1.
// It stays good because removal only marks a node and never shifts the others.
Element SimDesktop::handleFor(std::size_t index) const {
  return Element(index + 1, scene_.nodes[index].identity);
}

// An id the scene does not know gives the null handle. A removed element keeps its entry in
// nodeById, so its id still gives a handle, which resolve() then refuses.
Element SimDesktop::elementForId(const std::string& id) const {
  const auto it = scene_.nodeById.find(id);
  if (it == scene_.nodeById.end()) return Element();
  return handleFor(it->second);
}

Element SimDesktop::systemWideElement() {
  return Element(kSystemWideReference, identityForId("system-wide"));
}

// An application that is unknown or not accessible still gets a handle, but one that resolve()
// answers as invalid. Its identity comes from the process id, so two such handles for one process
// agree.
Element SimDesktop::applicationElement(ProcessId pid) {
  if (const SimApp* app = appFor(pid); app != nullptr && app->accessible)
    return handleFor(app->element);
  // The cast to 32 unsigned bits stops a negative process id from being sign-extended over the
  // mark bits: -1 becomes 0xFFFFFFFF and no more.
  return Element(kUnknownAppBit | static_cast<std::uint32_t>(pid),
                 identityForId("application:" + std::to_string(pid)));
}

// The gate that the element calls share, with three outcomes: an error, success with a node, or
// success with a null node, which means the system-wide element and needs its own branch in the
// caller. The node pointer leads into scene_.nodes and must not be used after effects may have
// added elements.
SimDesktop::Resolved SimDesktop::resolve(const Element& element) {
  if (!scene_.accessibility) return Resolved{kAXErrorAPIDisabled, nullptr};
  const std::uint64_t reference = element.reference();
  // Has to come before the test of kUnknownAppBit, because the system-wide reference contains that
  // bit too and would be refused as invalid.
  if (reference == kSystemWideReference) return Resolved{kAXErrorSuccess, nullptr};
  // References count from 1, so with 3 nodes the values 1 to 3 are good and 4 is the first one out
  // of range.
  if (reference == 0 || (reference & kUnknownAppBit) != 0 || reference > scene_.nodes.size()) {
    return Resolved{kAXErrorInvalidUIElement, nullptr};
  }
  SimNode& node = scene_.nodes[reference - 1];
  // Elements of a launchable application exist before it runs, but its process is not yet in
  // scene_.apps, so they are refused here until arrive() adds it. Ending the application makes
  // them invalid again without touching the nodes.
  const SimApp* app = appFor(node.pid);
  if (node.removed || app == nullptr || app->record.terminated) {
    return Resolved{kAXErrorInvalidUIElement, nullptr};
  }
  return Resolved{kAXErrorSuccess, &node};
}

// Turns a stored scene value into the typed value a reader gets. An object is a reference to an
// element by id and is looked up at the time of the read, so it follows the id to a newer node
// that has taken it over.
AXValue SimDesktop::toAXValue(const Json& value) const {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>();
  // Integers are tested before numbers in general, as is_number() is true for them too and would
  // turn 3 into 3.0.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number()) return value.get<double>();
  if (value.is_object()) return elementForId(value.at("element").get<std::string>());
  if (value.is_array()) {
    // The first entry decides the type of the whole array, so entries must not be mixed. An empty
    // array has no first entry and becomes an empty list of elements.
    if (!value.empty() && value[0].is_string()) return value.get<std::vector<std::string>>();
    std::vector<Element> elements;
    for (const Json& entry : value)
      elements.push_back(elementForId(entry.at("element").get<std::string>()));
    return elements;
  }
  return std::monostate{};
}

// The way back to the scene form, used for the log and for stored attributes. Handles become
// {"element": id}.
Json SimDesktop::toSceneValue(const AXValue& value) const {
  auto elementJson = [&](const Element& element) -> Json {
    const std::uint64_t reference = element.reference();
    // The null handle, the system-wide element and the element of an unknown process have no scene
    // id, so they are written with an empty one. The last two are caught by the range test, as
    // their marks lie far above any node index.
    if (reference == 0 || reference > scene_.nodes.size()) return Json{{"element", ""}};
    return Json{{"element", scene_.nodes[reference - 1].id}};
  };
  struct Visitor {
    const decltype(elementJson)& toElement;
    Json operator()(std::monostate) const { return nullptr; }
    Json operator()(const std::string& text) const { return text; }
    Json operator()(bool flag) const { return flag; }
    Json operator()(std::int64_t number) const { return number; }
    Json operator()(double number) const { return number; }
    Json operator()(const Point& point) const { return Json{{"x", point.x}, {"y", point.y}}; }
    Json operator()(const Size& size) const {
      return Json{{"width", size.width}, {"height", size.height}};
    }
    Json operator()(const Element& element) const { return toElement(element); }
    Json operator()(const std::vector<Element>& elements) const {
      Json list = Json::array();
      for (const Element& element : elements) list.push_back(toElement(element));
      return list;
    }
    Json operator()(const std::vector<std::string>& texts) const { return texts; }
  };
  return std::visit(Visitor{elementJson}, value);
}

AXRead SimDesktop::readSystemWide(std::string_view attribute) {
  if (attribute == "AXRole") return AXRead{kAXErrorSuccess, std::string("AXSystemWide")};
  if (attribute != "AXFocusedApplication" && attribute != "AXFocusedUIElement")
    return AXRead{kAXErrorNoValue, {}};
  // A focus process named by the scene takes precedence over the frontmost application, so the two
  // can be made to differ.
  const std::optional<ProcessId> pid =
      scene_.systemFocusedPid ? scene_.systemFocusedPid : frontmostPid_;
  if (!pid) return AXRead{kAXErrorNoValue, {}};
  // Goes through the public read and not straight to the node, so the errors, the read delay and
  // the state of that application apply here as well.
  if (attribute == "AXFocusedUIElement") {
    // The focused application's focused element, as its application element answers it.
    return copyAttributeValue(applicationElement(*pid), "AXFocusedUIElement");
  }
  return AXRead{kAXErrorSuccess, applicationElement(*pid)};
}

// Looks in a fixed order: a scripted error, then a stored attribute, then a value derived from the
// tree, the frame or the focus. A scene can therefore override even "AXChildren" by storing it.
// Callers must have resolved the node first, as the code below relies on its application existing.
AXRead SimDesktop::readAttribute(const SimNode& node, std::string_view attribute) {
  const std::string name(attribute);
  if (const auto error = node.errors.find(name); error != node.errors.end()) {
    return AXRead{error->second, {}};
  }
  if (const auto value = node.attributes.find(name); value != node.attributes.end()) {
    return AXRead{kAXErrorSuccess, toAXValue(value->second)};
  }
  // Collects handles of the children not marked removed, in tree order, optionally only those with
  // a given role. A child without a role is passed over when a role is asked for.
  auto liveChildren = [&](std::optional<std::string_view> role) {
    std::vector<Element> children;
    for (std::size_t child : node.children) {
      const SimNode& childNode = scene_.nodes[child];
      if (childNode.removed) continue;
      if (role) {
        const auto childRole = childNode.attributes.find("AXRole");
        if (childRole == childNode.attributes.end() || childRole->second != *role) continue;
      }
      children.push_back(handleFor(child));
    }
    return children;
  };
  const SimApp* app = appFor(node.pid);
  if (attribute == "AXChildren") return AXRead{kAXErrorSuccess, liveChildren(std::nullopt)};
  if (attribute == "AXRows") return AXRead{kAXErrorSuccess, liveChildren("AXRow")};
  if (attribute == "AXParent" && node.parent)
    return AXRead{kAXErrorSuccess, handleFor(*node.parent)};
  if (attribute == "AXPosition" && node.frame) {
    return AXRead{kAXErrorSuccess, Point{node.frame->x, node.frame->y}};
  }
  if (attribute == "AXSize" && node.frame) {
    return AXRead{kAXErrorSuccess, Size{node.frame->width, node.frame->height}};
  }
  if (node.application) {
    // Only direct children count as windows; a window nested deeper in the tree is not listed.
    if (attribute == "AXWindows") return AXRead{kAXErrorSuccess, liveChildren("AXWindow")};
    const std::optional<std::string>* focused = nullptr;
    if (attribute == "AXFocusedWindow") focused = &app->focusedWindow;
    if (attribute == "AXFocusedUIElement") focused = &app->focusedElement;
    if (focused != nullptr && focused->has_value()) {
      return AXRead{kAXErrorSuccess, elementForId(**focused)};
    }
  } else if (attribute == "AXWindow") {
    // The climb starts at the parent, so a window does not name itself. The nearest ancestor with
    // the role wins, and without one the read ends in kAXErrorNoValue.
    for (std::optional<std::size_t> up = node.parent; up; up = scene_.nodes[*up].parent) {
      const auto role = scene_.nodes[*up].attributes.find("AXRole");
      if (role != scene_.nodes[*up].attributes.end() && role->second == "AXWindow")
        return AXRead{kAXErrorSuccess, handleFor(*up)};
    }
  } else if (attribute == "AXFocused") {
    // The id alone is not enough: after an element has been replaced under the same id, the old
    // node must not claim the focus. The index settles it, worked out from the node's address,
    // which is why node has to be a reference into scene_.nodes and not a copy.
    return AXRead{kAXErrorSuccess, app->focusedElement.has_value() &&
                                       *app->focusedElement == node.id &&
                                       scene_.nodeById.at(node.id) ==
                                           static_cast<std::size_t>(&node - scene_.nodes.data())};
  }
  return AXRead{kAXErrorNoValue, {}};
}

// Sleeps on the real clock, not the virtual one. 1,500,000,000 ns is split into 1 second and
// 500,000,000 ns.
void SimDesktop::realSleep(std::uint64_t nanoseconds) {
  timespec left{static_cast<time_t>(nanoseconds / 1'000'000'000),
                static_cast<long>(nanoseconds % 1'000'000'000)};
  // nanosleep writes the time still to go back into left, so after a signal the loop sleeps only
  // for the remainder.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Plays the scene's read delay and tells whether the read may go on. With a delay of 200 ms and a
// timeout of 0.05 s it waits 50 ms and returns false, which callers report as
// kAXErrorCannotComplete. Without a delay it returns at once.
bool SimDesktop::waitForRead(const SimNode& node) {
  if (node.readDelayMs <= 0) return true;
  const std::uint64_t delay = static_cast<std::uint64_t>(node.readDelayMs) * 1'000'000;
  const auto timeout = messagingTimeouts_.find(node.identity);
  // A delay exactly as long as the timeout still completes. The timeout is found by identity, so
  // it holds for every handle of the same element.
  if (timeout != messagingTimeouts_.end() && timeout->second * 1e9 < static_cast<double>(delay)) {
    readDelay_(static_cast<std::uint64_t>(timeout->second * 1e9));
    return false;
  }
  readDelay_(delay);
  return true;
}

AXRead SimDesktop::copyAttributeValue(const Element& element, std::string_view attribute) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXRead{resolved.error, {}};
  // The system-wide element has no node and so no delay of its own; a delay of the application it
  // leads to is applied in the nested read.
  if (resolved.node != nullptr && !waitForRead(*resolved.node))
    return AXRead{kAXErrorCannotComplete, {}};
  if (resolved.node == nullptr) return readSystemWide(attribute);
  return readAttribute(*resolved.node, attribute);
}

// Counts the entries of a list attribute. A readable attribute that holds a single value, such as
// a text, is an illegal argument, as is the system-wide element.
AXCount SimDesktop::attributeValueCount(const Element& element, std::string_view attribute) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXCount{resolved.error, 0};
  if (resolved.node == nullptr) return AXCount{kAXErrorIllegalArgument, 0};
  if (!waitForRead(*resolved.node)) return AXCount{kAXErrorCannotComplete, 0};
  // The scene can announce a count that differs from the children actually listed. Such a count
  // affects only this call, and a scripted error on AXChildren goes before it.
  if (attribute == "AXChildren" && resolved.node->childCount &&
      resolved.node->errors.count("AXChildren") == 0) {
    return AXCount{kAXErrorSuccess, *resolved.node->childCount};
  }
  const AXRead read = readAttribute(*resolved.node, attribute);
  if (read.error != kAXErrorSuccess) return AXCount{read.error, 0};
  if (const auto* elements = std::get_if<std::vector<Element>>(&read.value)) {
    return AXCount{kAXErrorSuccess, static_cast<std::int64_t>(elements->size())};
  }
  if (const auto* texts = std::get_if<std::vector<std::string>>(&read.value)) {
    return AXCount{kAXErrorSuccess, static_cast<std::int64_t>(texts->size())};
  }
  return AXCount{kAXErrorIllegalArgument, 0};
}

// Reads a page of a list attribute. Negative bounds are refused before the delay is played, so a
// bad call returns at once.
AXRead SimDesktop::copyAttributeValues(const Element& element, std::string_view attribute,
                                       std::int64_t index, std::int64_t maxValues) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXRead{resolved.error, {}};
  if (resolved.node == nullptr || index < 0 || maxValues < 0)
    return AXRead{kAXErrorIllegalArgument, {}};
  if (!waitForRead(*resolved.node)) return AXRead{kAXErrorCannotComplete, {}};
  AXRead read = readAttribute(*resolved.node, attribute);
  if (read.error != kAXErrorSuccess) return read;
  auto slice = [&](auto list) {
    // Both ends are clamped to the list: of 5 entries, index 3 with at most 10 gives entries 3 and
    // 4, while index 7 gives an empty list with success and not an error.
    const std::size_t from = std::min(list.size(), static_cast<std::size_t>(index));
    const std::size_t to = std::min(list.size(), from + static_cast<std::size_t>(maxValues));
    return decltype(list)(list.begin() + static_cast<std::ptrdiff_t>(from),
                          list.begin() + static_cast<std::ptrdiff_t>(to));
  };
  if (auto* elements = std::get_if<std::vector<Element>>(&read.value)) {
    return AXRead{kAXErrorSuccess, slice(*elements)};
  }
  if (auto* texts = std::get_if<std::vector<std::string>>(&read.value)) {
    return AXRead{kAXErrorSuccess, slice(*texts)};
  }
  return AXRead{kAXErrorIllegalArgument, {}};
}

// The system-wide element answers with an empty list and success, although performing an action on
// it fails.
AXActionNames SimDesktop::actionNames(const Element& element) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXActionNames{resolved.error, {}};
  if (resolved.node == nullptr) return AXActionNames{kAXErrorSuccess, {}};
  if (!waitForRead(*resolved.node)) return AXActionNames{kAXErrorCannotComplete, {}};
  return AXActionNames{kAXErrorSuccess, resolved.node->actions};
}

// Runs the reaction the scene ties to an action. An action that is listed but has no reaction
// succeeds without effect, and one that is not listed is unsupported even if a reaction exists.
// Each call is logged with its result, failures included, and the log entry follows the effects.
AXError SimDesktop::performAction(const Element& element, std::string_view action) {
  const Resolved resolved = resolve(element);
  Json event{{"kind", "ax_action"}, {"action", std::string(action)}};
  AXError result = resolved.error;
  if (resolved.node != nullptr) {
    // Recorded before the effects run, because an "add" among them can move the nodes and leave
    // resolved.node dangling.
    event["pid"] = resolved.node->pid;
    event["element"] = resolved.node->id;
    const SimNode& node = *resolved.node;
    if (std::find(node.actions.begin(), node.actions.end(), action) == node.actions.end()) {
      result = kAXErrorActionUnsupported;
    } else if (const auto reaction = node.reactions.find(std::string(action));
               reaction != node.reactions.end()) {
      // Copied because an effect may add elements, which can move the nodes and with them the list
      // being run.
      const Json effects = reaction->second;
      result = runEffects(effects, true);
    }
  } else if (result == kAXErrorSuccess) {
    result = kAXErrorIllegalArgument;  // the system-wide element performs nothing
  }
  event["result"] = result;
  logEvent(std::move(event));
  return result;
}

// A write passes through fixed stages: the settable check, the write filter, the store with its
// notification, and last the "set:" reaction, whose result becomes the answer. Since the store
// comes first, a reaction that fails still leaves the new value in place, which plays an
// application that takes a value and reports an error.
AXError SimDesktop::setAttributeValue(const Element& element, std::string_view attribute,
                                      const AXValue& value) {
  const Resolved resolved = resolve(element);
  const std::string name(attribute);
  // The log holds the value as the caller asked for it, before a filter changes it.
  Json event{{"kind", "ax_set"}, {"attribute", name}, {"value", toSceneValue(value)}};
  AXError result = resolved.error;
  if (resolved.node != nullptr) {
    SimNode& node = *resolved.node;
    event["pid"] = node.pid;
    event["element"] = node.id;
    if (node.settable.count(name) == 0) {
      result = kAXErrorAttributeUnsupported;
    } else {
      // The rules build on each other in this order: "store" replaces the value, then "uppercase"
      // and "snap" work on the replacement. A rule that does not suit the type of the value leaves
      // it alone.
      AXValue stored = value;
      bool ignore = false;
      if (const auto filter = node.writeFilters.find(name); filter != node.writeFilters.end()) {
        const Json& rule = filter->second;
        if (rule.contains("ignore")) ignore = true;
        if (rule.contains("store")) stored = toAXValue(rule["store"]);
        // The cast to unsigned char is needed because toupper is undefined for negative arguments,
        // which the bytes of non-ASCII text can be where char is signed.
        if (rule.contains("uppercase")) {
          if (auto* text = std::get_if<std::string>(&stored)) {
            for (char& c : *text)
              c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          }
        }
        // Each coordinate is rounded on its own: the point (103, 98) on a grid of 10 becomes (100,
        // 100).
        if (rule.contains("snap")) {
          const double grid = rule["snap"].get<double>();
          if (auto* point = std::get_if<Point>(&stored))
            *point = Point{snapped(point->x, grid), snapped(point->y, grid)};
          if (auto* size = std::get_if<Size>(&stored)) {
            *size = Size{snapped(size->width, grid), snapped(size->height, grid)};
          }
          if (auto* number = std::get_if<double>(&stored)) *number = snapped(*number, grid);
        }
      }
      // An ignored write stores nothing and posts nothing, yet goes on to the reaction below and
      // without one reports success, like a control that silently drops its input.
      if (!ignore) {
        const Point* point = std::get_if<Point>(&stored);
        const Size* size = std::get_if<Size>(&stored);
        if (name == "AXFocused") {
          // Focus is the application's, never a stored value: true moves it here, false
          // leaves it where it is.
          const bool* focus = std::get_if<bool>(&stored);
          // Focus is kept once per application, so giving it to this element takes it from the
          // earlier one without touching that node.
          SimApp* app = appFor(node.pid);
          if (focus != nullptr && *focus && app != nullptr) {
            app->focusedElement = node.id;
            post(static_cast<std::size_t>(element.reference() - 1), "AXFocusedUIElementChanged");
          }
        } else if (name == "AXPosition" && point != nullptr) {
          // An element without a frame starts from an empty one at the origin, so setting only the
          // position gives it a frame of zero size.
          Rect frame = node.frame.value_or(Rect{});
          frame.x = point->x;
          frame.y = point->y;
          node.frame = frame;
        } else if (name == "AXSize" && size != nullptr) {
          Rect frame = node.frame.value_or(Rect{});
          frame.width = size->width;
          frame.height = size->height;
          node.frame = frame;
        } else {
          node.attributes[name] = toSceneValue(stored);
        }
        // Posted for each accepted write, even if the value is the same as before. It is only
        // queued here and reaches a handler at the next wait.
        if (name == "AXValue") post(static_cast<std::size_t>(element.reference() - 1), "AXValueChanged");
        if (name == "AXTitle") post(static_cast<std::size_t>(element.reference() - 1), "AXTitleChanged");
      }
      // Reactions to writes share the map with those to actions and clicks; the prefix keeps them
      // apart, as in "set:AXValue".
      const std::string key = "set:" + name;
      if (const auto reaction = node.reactions.find(key); reaction != node.reactions.end()) {
        const Json effects = reaction->second;
        result = runEffects(effects, true);
      } else {
        // No reaction means nothing could object, so the write succeeds.
        result = kAXErrorSuccess;
      }
    }
  } else if (result == kAXErrorSuccess) {
    result = kAXErrorIllegalArgument;
  }
  event["result"] = result;
  logEvent(std::move(event));
  return result;
}

// Answers without playing the read delay, unlike the attribute reads. The system-wide element
// belongs to no process and is an illegal argument.
AXPid SimDesktop::elementPid(const Element& element) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXPid{resolved.error, 0};
  if (resolved.node == nullptr) return AXPid{kAXErrorIllegalArgument, 0};
  return AXPid{kAXErrorSuccess, resolved.node->pid};
}

AXSettable SimDesktop::attributeSettable(const Element& element, std::string_view attribute) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXSettable{resolved.error, false};
  if (resolved.node == nullptr) return AXSettable{kAXErrorSuccess, false};
  return AXSettable{kAXErrorSuccess, resolved.node->settable.count(std::string(attribute)) != 0};
}

// The first display of the scene is the main one. Without a work area of its own its full bounds
// are given.
std::optional<Rect> SimDesktop::mainDisplayWorkArea() {
  if (scene_.displays.empty()) return std::nullopt;
  return scene_.displays.front().workArea.value_or(scene_.displays.front().bounds);
}

bool SimDesktop::setMessagingTimeout(const Element& element, double seconds) {
  const Resolved resolved = resolve(element);
  // Written as a negation so that NaN is refused along with zero and negative values; a plain test
  // for seconds <= 0 would let NaN through.
  if (resolved.error != kAXErrorSuccess || !(seconds > 0)) return false;
  // Stored by identity and not by handle, so it lasts when the element is looked up again. The
  // system-wide element has no node and uses the key 0.
  messagingTimeouts_[resolved.node != nullptr ? resolved.node->identity : 0] = seconds;
  return true;
}

// Asked of an application, it answers only with an element of that process; an element of another
// one at that point counts as no value. The system-wide element accepts any process.
AXRead SimDesktop::copyElementAtPosition(const Element& element, Point point) {
  const Resolved resolved = resolve(element);
  if (resolved.error != kAXErrorSuccess) return AXRead{resolved.error, {}};
  const std::optional<std::size_t> hit = hitTest(point);
  if (!hit) return AXRead{kAXErrorNoValue, {}};
  if (resolved.node != nullptr && scene_.nodes[*hit].pid != resolved.node->pid) {
    return AXRead{kAXErrorNoValue, {}};
  }
  // The delay played is that of the element found and not of the one addressed.
  if (!waitForRead(scene_.nodes[*hit])) return AXRead{kAXErrorCannotComplete, {}};
  return AXRead{kAXErrorSuccess, handleFor(*hit)};
}

// Identifiers are positions counted from 1, while the other display calls take positions from 0:
// display 0 has identifier 1.
std::vector<std::uint32_t> SimDesktop::activeDisplayIdentifiers() {
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < scene_.displays.size(); ++i)
    ids.push_back(static_cast<std::uint32_t>(i + 1));
  return ids;
}

std::vector<Rect> SimDesktop::activeDisplays() {
  std::vector<Rect> bounds;
  for (const SimDisplay& display : scene_.displays) bounds.push_back(display.bounds);
  return bounds;
}

std::optional<std::string> SimDesktop::desktopPicture(std::size_t display) {
  if (display >= scene_.displays.size()) return std::nullopt;
  return scene_.displays[display].desktopPicture;
}

Json SimDesktop::desktopPictureOptions(std::size_t display) {
  if (display >= scene_.displays.size()) return Json::object();
  return scene_.displays[display].pictureOptions;
}

// Returns the reason of a refusal, or nothing when the picture was accepted. With keepPicture the
// call is accepted and logged as a success while the display goes on reporting its old picture, so
// a caller notices only by reading it back.
std::optional<std::string> SimDesktop::setDesktopPicture(std::size_t display,
                                                         const std::string& path,
                                                         const Json& options) {
  std::optional<std::string> refusal;
  if (display >= scene_.displays.size()) {
    refusal = "no such display";
  } else if (scene_.displays[display].refusePicture) {
    refusal = scene_.displays[display].pictureError;
  } else if (!scene_.displays[display].keepPicture) {
    scene_.displays[display].desktopPicture = path;
  }
  logEvent(Json{{"kind", "desktop_picture"},
                {"display", display},
                {"picture", path},
                {"options", options},
                {"result", refusal ? -1 : 0}});
  return refusal;
}

// Marks the whole subtree and frees nothing, so indexes and handles keep their meaning and
// resolve() can refuse the old ones. The lists of children inside the subtree stay as they are.
void SimDesktop::removeTree(std::size_t index) {
  SimNode& node = scene_.nodes[index];
  node.removed = true;
  for (std::size_t child : node.children) removeTree(child);
}

// Runs a list of effects in order and returns the code for the caller of an action or a write.
// Apart from delayed ones, each effect is an object whose first key names it. Callers hand in a
// copy where the list belongs to a node, as "add" can move the nodes. Effects naming an unknown id
// are passed over without an error.
AXError SimDesktop::runEffects(const Json& effects, bool failuresCount) {
  for (const Json& effect : effects) {
    // Tested before the name is read, because such an object has two keys. The delay counts from
    // the present virtual time, and the inner list runs later with failures ignored, since by then
    // the call that caused it has returned.
    if (effect.contains("after_ms")) {
      schedule(now_ + effect["after_ms"].get<std::uint64_t>() * 1'000'000, effect["effects"]);
      continue;
    }
    const std::string name = effect.begin().key();
    const Json& value = effect.begin().value();
    // Looks an id up to its current node, or gives null. The pointer lasts only until the next
    // effect that adds elements, so it is fetched anew for each effect.
    auto nodeOf = [&](const Json& id) -> SimNode* {
      const auto it = scene_.nodeById.find(id.get<std::string>());
      return it == scene_.nodeById.end() ? nullptr : &scene_.nodes[it->second];
    };
    if (name == "fail") {
      // Ends the list at once: effects before it remain in force and those after it do not run.
      // Where no caller waits for a result it is skipped and the list goes on.
      if (failuresCount) return value.get<AXError>();
    } else if (name == "set") {
      if (SimNode* node = nodeOf(value["element"])) {
        const std::string attribute = value["attribute"].get<std::string>();
        node->attributes[attribute] = value["value"];
        const std::size_t index = scene_.nodeById.at(node->id);
        if (attribute == "AXValue") post(index, "AXValueChanged");
        if (attribute == "AXTitle") post(index, "AXTitleChanged");
      }
    } else if (name == "focus" || name == "focus_window") {
      if (SimNode* node = nodeOf(value)) {
        if (SimApp* app = appFor(node->pid)) {
          (name == "focus" ? app->focusedElement : app->focusedWindow) = node->id;
          post(scene_.nodeById.at(node->id),
               name == "focus" ? "AXFocusedUIElementChanged" : "AXFocusedWindowChanged");
        }
      }
    } else if (name == "frontmost") {
      setFrontmost(value.get<ProcessId>());
    } else if (name == "keyboard_holder") {
      // A window outside every application takes the keyboard (a prompt's grab); the empty
      // text gives it back.
      const std::string holder = value.get<std::string>();
      keyboardHolder_ = holder.empty() ? std::nullopt : std::optional<std::string>(holder);
    } else if (name == "window_closed") {
      closeWindow(value.get<std::int64_t>());
    } else if (name == "user_click") {
      const std::string button = value.value("button", std::string("left"));
      userClick(Point{value["x"].get<double>(), value["y"].get<double>()},
                button == "right" ? kRightButton : button == "other" ? kCenterButton : kLeftButton);
    } else if (name == "user_scroll") {
      userScroll(Point{value["x"].get<double>(), value["y"].get<double>()});
    } else if (name == "screen_locked") {
      setSessionState(screenLocked_, value.get<bool>(), SessionEvent::kScreenLocked,
                      SessionEvent::kScreenUnlocked);
    } else if (name == "displays_asleep") {
      setSessionState(displaysAsleep_, value.get<bool>(), SessionEvent::kDisplaysAsleep,
                      SessionEvent::kDisplaysAwake);
    } else if (name == "system_asleep") {
      setSessionState(systemAsleep_, value.get<bool>(), SessionEvent::kSystemWillSleep,
                      SessionEvent::kSystemDidWake);
    } else if (name == "user_key") {
      userKey(value["key_code"].get<KeyCode>(), value.value("flags", EventFlags{0}),
              value.value("text", std::string()));
    } else if (name == "user_type") {
      userType(value.get<std::string>());
    } else if (name == "user_chord") {
      userChord(value.get<std::string>());
    } else if (name == "tap_disabled") {
      tapDisabled();
    } else if (name == "user") {
      // What a person does with the keyboard and mouse reaches only the app's own input
      // listener; the desktop neither acts on it nor logs it.
    } else if (name == "stream_stop") {
      // The channels are collected under the lock and told of the failure after it is released, so
      // whatever fail() leads to does not run with streamsMutex_ held. The shared pointers keep
      // each channel alive in between.
      std::vector<std::shared_ptr<SimStreamChannel>> channels;
      {
        const std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
        for (const StreamState& stream : streams_) channels.push_back(stream.channel);
      }
      for (const auto& channel : channels) channel->fail(value.get<std::string>());
    } else if (name == "add") {
      const auto parent = scene_.nodeById.find(value["parent"].get<std::string>());
      if (parent != scene_.nodeById.end()) {
        // Taken out as a plain index, because the append below may move the nodes and change the
        // map.
        const std::size_t parentIndex = parent->second;
        const std::size_t added =
            appendElementTree(scene_, value["element"], scene_.nodes[parentIndex].pid, parentIndex);
        // Only a new window is announced, and only the added element itself is looked at, not the
        // elements inside it.
        const auto role = scene_.nodes[added].attributes.find("AXRole");
        if (role != scene_.nodes[added].attributes.end() && *role->second.get_ptr<const std::string*>() == "AXWindow")
          post(added, "AXWindowCreated");
      }
    } else if (name == "remove") {
      const auto it = scene_.nodeById.find(value.get<std::string>());
      // The id of a removed element is still in the map, so removing it twice has to be caught by
      // its mark.
      if (it != scene_.nodeById.end() && !scene_.nodes[it->second].removed) {
        const std::size_t index = it->second;
        if (const auto parent = scene_.nodes[index].parent) {
          // Taking the index out of the parent's list ends the walk to it from above. The node
          // itself stays in scene_.nodes for the handles that still name it.
          auto& siblings = scene_.nodes[*parent].children;
          siblings.erase(std::remove(siblings.begin(), siblings.end(), index), siblings.end());
        }
        removeTree(index);
        // A closed sheet or window leaves no focus behind on the platform.
        if (SimApp* app = appFor(scene_.nodes[index].pid)) {
          for (std::optional<std::string>* focus : {&app->focusedWindow}) {
            if (!focus->has_value()) continue;
            const auto focused = scene_.nodeById.find(**focus);
            if (focused == scene_.nodeById.end() || scene_.nodes[focused->second].removed)
              focus->reset();
          }
        }
      }
    } else if (name == "notify") {
      const auto it = scene_.nodeById.find(value["element"].get<std::string>());
      if (it != scene_.nodeById.end()) post(it->second, value["notification"].get<std::string>());
    } else if (name == "pasteboard") {
      // Another process takes the pasteboard: a clear, then its items.
      ++scene_.pasteboard.changeCount;
      scene_.pasteboard.items.clear();
      for (const Json& item : value["items"])
        scene_.pasteboard.items.push_back(pasteboardItemFromScene(item));
      // The pasteboard now belongs to someone else, so an earlier clear by the caller no longer
      // covers its next write, which gets a change count of its own.
      clearedByCaller_ = false;
    } else if (name == "_arrive") {
      // This effect and "_end" are scheduled by launchApplication() and terminateApplication(),
      // which lets a delayed start or quit run on the same clock and in the same order as the
      // scene's own entries.
      arrive(value.get<std::size_t>());
    } else if (name == "_end") {
      endApplication(value.get<ProcessId>());
    } else if (name == "pointer") {
      pointer_ = Point{value["x"].get<double>(), value["y"].get<double>()};
    } else if (name == "draw") {
      const char* list = value.contains("text") ? "texts" : "rects";
      if (!scene_.framebuffer.contains(list)) scene_.framebuffer[list] = Json::array();
      scene_.framebuffer[list].push_back(value);
      // A new object and not a change to the old one: drawnPicture() compares the pointers, so
      // this is what makes it draw again, and screen states already taken keep their content.
      framebuffer_ = std::make_shared<const Json>(scene_.framebuffer);
    }
  }
  return kAXErrorSuccess;
}

// The caller's side of an observer. The registration itself lies in desktop_.observers_ under id_,
// and destroying this object removes it, so notifications still queued for it are dropped on
// delivery. It holds a reference to the desktop and must not outlive it.
class SimDesktop::SimObserver final : public AXObserver {
 public:
  SimObserver(SimDesktop& desktop, std::uint64_t id) : desktop_(desktop), id_(id) {}
  ~SimObserver() override { desktop_.observers_.erase(id_); }

  // Registers a name for the whole process: the element is checked for validity and for belonging
  // to the observed process, but not remembered. Afterwards that name is delivered for any element
  // of the process. Adding the same name twice has no further effect.
  AXError addNotification(const Element& element, std::string_view notification) override {
    const Resolved resolved = desktop_.resolve(element);
    if (resolved.error != kAXErrorSuccess) return resolved.error;
    if (resolved.node == nullptr) return kAXErrorIllegalArgument;
    ObserverState& state = desktop_.observers_.at(id_);
    if (resolved.node->pid != state.pid) return kAXErrorIllegalArgument;
    // The scene can list names an application refuses, and they fail here without being
    // registered.
    if (const SimApp* app = desktop_.appFor(state.pid)) {
      const auto& refused = app->refuseNotifications;
      if (std::find(refused.begin(), refused.end(), notification) != refused.end())
        return kAXErrorNotificationUnsupported;
    }
    state.names.insert(std::string(notification));
    return kAXErrorSuccess;
  }

  // The name is dropped for the whole process, whichever element is given. A name that was not
  // registered is an illegal argument.
  AXError removeNotification(const Element& element, std::string_view notification) override {
    const Resolved resolved = desktop_.resolve(element);
    if (resolved.error != kAXErrorSuccess) return resolved.error;
    ObserverState& state = desktop_.observers_.at(id_);
    if (state.names.erase(std::string(notification)) == 0) return kAXErrorIllegalArgument;
    // Notifications already queued under this name go as well, so the handler is not called with
    // it after the removal.
    std::erase_if(desktop_.pending_, [&](const PendingNotification& pending) {
      return pending.observer == id_ && pending.name == notification;
    });
    return kAXErrorSuccess;
  }

 private:
  SimDesktop& desktop_;
  std::uint64_t id_;
};

// Fails in the order a caller would meet the causes: accessibility off, no such running process,
// then a failure scripted for that application.
AXObserverCreation SimDesktop::createObserver(ProcessId pid, AXNotificationHandler handler) {
  if (!scene_.accessibility) return AXObserverCreation{kAXErrorAPIDisabled, nullptr};
  const SimApp* app = appFor(pid);
  if (app == nullptr || app->record.terminated)
    return AXObserverCreation{kAXErrorInvalidUIElement, nullptr};
  if (app->observerFails) return AXObserverCreation{kAXErrorFailure, nullptr};
  // Numbers are counted up and not reused, so a notification queued for a destroyed observer
  // cannot reach a later one.
  const std::uint64_t id = nextObserver_++;
  observers_[id] = ObserverState{pid, {}, std::move(handler)};
  return AXObserverCreation{kAXErrorSuccess, std::make_unique<SimObserver>(*this, id)};
}

// Records the notification whether or not anyone listens, then queues one entry for each matching
// observer. No handler is called from here, so code in the middle of a change can post without
// being re-entered.
void SimDesktop::post(std::size_t node, const std::string& name) {
  notifications_.push_back(
      Json{{"at_ms", virtualMs()}, {"element", scene_.nodes[node].id}, {"notification", name}});
  for (const auto& [id, state] : observers_) {
    if (state.pid == scene_.nodes[node].pid && state.names.count(name) != 0)
      pending_.push_back(PendingNotification{id, node, name});
  }
}

// Calls the handlers in the order of posting, including those for notifications that a handler
// itself causes, and counts the calls made.
std::size_t SimDesktop::deliverPending() {
  std::size_t delivered = 0;
  while (!pending_.empty()) {
    // Copied and taken off the queue before the handler runs, because the handler may post more or
    // remove registrations, both of which change the queue.
    const PendingNotification next = pending_.front();
    pending_.erase(pending_.begin());
    // Looked up for each entry, as an earlier handler may have destroyed this observer; its entry
    // is then dropped and not counted.
    const auto it = observers_.find(next.observer);
    // The handler may read the tree but does not outlive this call's copy of its target.
    if (it != observers_.end()) {
      it->second.handler(handleFor(next.node), next.name);
      ++delivered;
    }
  }
  return delivered;
}

// Separates three cases: no picture in the scene gives true and null, a decoded one gives true and
// a pointer, and a file that cannot be read gives false. The pointer belongs to this object.
bool SimDesktop::FramebufferPicture::get(const RgbaImage*& picture) {
  picture = nullptr;
  if (!path_) return true;
  // The file is decoded once even if several threads ask together. A failure is remembered too and
  // not tried again, so the answer stays the same for the whole run.
  std::call_once(once_, [this] {
    Result<RgbaImage> read = readPngFile(*path_);
    if (read.ok()) decoded_ = std::move(read).value();
  });
  if (!decoded_) return false;
  picture = &*decoded_;
  return true;
}

// A snapshot from which a screen can be drawn later. The framebuffer and the picture are shared
// and not copied, so taking one stays cheap however much has been drawn.
SimDesktop::ScreenState SimDesktop::screenState() const {
  return ScreenState{framebuffer_, scene_.displays, picture_, scene_.captureFault};
}

// Works from the given state and not from the current scene, so later effects do not show in it.
// Nothing is returned for a scripted missing image, an unreadable picture or an imaging module
// that is not available.
std::optional<RgbaImage> SimDesktop::drawScreen(const ScreenState& state, const Rect& area) {
  if (state.captureFault == "no_image") return std::nullopt;
  if (state.captureFault == "oversized_image") {
    // One row of 16385 pixels at 4 bytes each, 65,540 zero bytes in all, so a very wide image
    // costs little memory.
    RgbaImage oversized;
    oversized.width = 16385;
    oversized.height = 1;
    oversized.pixels.assign(16385 * 4, 0);
    return oversized;
  }
  const RgbaImage* picture = nullptr;
  if (!state.picture->get(picture)) return std::nullopt;
  const Result<const ImagingModule*> module = imagingModule();
  if (!module.ok()) return std::nullopt;
  return module.value()->renderFramebuffer(*state.framebuffer, displayBounds(state.displays),
                                           picture, area);
}

namespace {

// Compares exactly and without tolerance, since it decides whether a drawn image may be used
// again; the slightest change of area has to draw anew.
bool sameRect(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The form of std::equal with both ends also compares the lengths, so a display added or taken
// away makes the lists differ.
bool sameRects(const std::vector<Rect>& a, const std::vector<Rect>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameRect);
}

}  // namespace

// Keeps the last drawn screen and returns it again while nothing it depends on has changed. The
// pointer leads either into that cache, where it lasts until the next drawing, or into faulty,
// which the caller owns and has to keep alive.
const RgbaImage* SimDesktop::drawnPicture(const Rect& area, std::optional<RgbaImage>& faulty) {
  ScreenState state = screenState();
  if (state.captureFault) {
    // Scripted faults go around the cache, so a faulty image is neither stored nor served later as
    // a good one.
    faulty = drawScreen(state, area);
    return faulty ? &*faulty : nullptr;
  }
  std::vector<Rect> bounds = displayBounds(state.displays);
  // The framebuffer is compared by pointer, which is enough because each "draw" makes a new
  // object. Area and display bounds are compared by value.
  if (drawn_ && drawn_->framebuffer == state.framebuffer && sameRect(drawn_->area, area) &&
      sameRects(drawn_->displayBounds, bounds)) {
    return &drawn_->image;
  }
  std::optional<RgbaImage> image = drawScreen(state, area);
  if (!image) {
    // The old image is let go when drawing fails, so the cache does not go on holding a screen
    // that is out of date.
    drawn_.reset();
    return nullptr;
  }
  drawn_ = DrawnScreen{std::move(state.framebuffer), std::move(bounds), area, std::move(*image)};
  return &drawn_->image;
}

std::optional<RgbaImage> SimDesktop::captureScreen(const Rect& area) {
  std::optional<RgbaImage> faulty;
  const RgbaImage* drawn = drawnPicture(area, faulty);
  if (!drawn) return std::nullopt;
  if (faulty) return faulty;
  // A copy of the cached image, so the caller may keep or change it while later captures reuse the
  // original.
  return *drawn;
}

// Counts each attempt by kind, refused ones included. With a limit of 2 the first two attempts see
// 0 and 1 and pass, the third sees 2 and fails, and so do all after it. A kind without a rule is
// never refused.
bool SimDesktop::mayCreate(const std::string& kind) {
  const std::int64_t before = created_[kind]++;
  const auto rule = scene_.refuseEvents.find(kind);
  return rule == scene_.refuseEvents.end() || before < rule->second;
}

std::optional<KeyEvent> SimDesktop::createKeyEvent(bool keyDown, KeyCode keyCode,
                                                   EventFlags flags, std::u16string text) {
  // Press and release are counted apart, so a scene can let the press succeed and make its release
  // fail.
  if (!mayCreate(keyDown ? "key_down" : "key_up")) return std::nullopt;
  return KeyEvent{keyDown, keyCode, flags, std::move(text)};
}

// The natural effect of typing: the text is added at the end of the focused field's value and
// announced as a change. Nothing happens, and no error is reported, when there is no focus, the
// element is gone, it is not a text field or area, or it is disabled.
void SimDesktop::typeIntoFocusedField(ProcessId pid, const std::string& text) {
  SimApp* app = appFor(pid);
  if (app == nullptr || app->record.terminated || !app->focusedElement) return;
  const auto found = scene_.nodeById.find(*app->focusedElement);
  if (found == scene_.nodeById.end()) return;
  SimNode& node = scene_.nodes[found->second];
  if (node.removed) return;
  const auto role = node.attributes.find("AXRole");
  if (role == node.attributes.end() ||
      (role->second != "AXTextField" && role->second != "AXTextArea")) {
    return;
  }
  const auto enabled = node.attributes.find("AXEnabled");
  // Only a stored false blocks typing; an element without AXEnabled accepts it.
  if (enabled != node.attributes.end() && enabled->second == false) return;
  const auto value = node.attributes.find("AXValue");
  // A missing value or one that is not text counts as empty, so the typed text then replaces it.
  const std::string before =
      value != node.attributes.end() && value->second.is_string() ? value->second.get<std::string>()
                                                                  : "";
  node.attributes["AXValue"] = before + text;
  post(found->second, "AXValueChanged");
}

// Logged before it takes effect, so the key stands in the log ahead of anything its effects log.
// While something else holds the keyboard the event is logged with -1 and goes no further.
void SimDesktop::postKeyEventToProcess(ProcessId pid, const KeyEvent& event) {
  const std::string text = utf8FromUnits(event.text);
  logEvent(Json{{"kind", event.keyDown ? "key_down" : "key_up"},
                {"pid", pid},
                {"key_code", event.keyCode},
                {"flags", event.flags},
                {"text", text},
                {"result", keyboardHolder_ ? -1 : 0}});
  if (!keyboardHolder_) keyEventReaches(pid, event);
}

void SimDesktop::postKeyEvent(const KeyEvent& event) {
  logEvent(Json{{"kind", event.keyDown ? "key_down" : "key_up"},
                {"pid", nullptr},
                {"key_code", event.keyCode},
                {"flags", event.flags},
                {"text", utf8FromUnits(event.text)},
                {"result", keyboardHolder_ ? -1 : 0}});
  // The receiver is the application in front at this moment. With none in front the event is
  // logged and reaches nobody.
  if (frontmostPid_ && !keyboardHolder_) keyEventReaches(*frontmostPid_, event);
}

// What a key does to an application: its binding is looked up first, then the natural effect takes
// place, and the binding's effects run last, so they see the typed text already in the field.
// Releases do nothing.
void SimDesktop::keyEventReaches(ProcessId pid, const KeyEvent& event) {
  const std::string text = utf8FromUnits(event.text);
  if (!event.keyDown) return;
  SimApp* app = appFor(pid);
  if (app == nullptr || app->record.terminated) return;
  // A copy: the effects run after the natural effect, on a list of their own.
  std::optional<Json> reactions;
  for (const SimKeyBinding& binding : app->keys) {
    // An event with text is matched by that text alone and one without by key code and flags,
    // which must agree exactly. If several bindings match, the last one in the list is used.
    const bool matches = text.empty()
                             ? binding.chord && *binding.chord == KeyChord{event.keyCode, event.flags}
                             : binding.text && *binding.text == text;
    if (matches) reactions = binding.effects;
  }
  if (!text.empty()) {
    typeIntoFocusedField(pid, text);
  } else if (!reactions && event.keyCode == 9 && event.flags == kEventFlagCommand) {
    // Pasting is the natural effect of this chord, and only when the application has no binding of
    // its own for it. Without plain text on the pasteboard nothing is typed.
    if (const std::optional<std::string> pasted = pasteboardPlainText())
      typeIntoFocusedField(pid, *pasted);
  }
  if (reactions) (void)runEffects(*reactions, false);
}

std::optional<MouseEvent> SimDesktop::createMouseEvent(MouseEventKind kind, int button,
                                                       Point location) {
  static constexpr const char* kKinds[] = {"mouse_down", "mouse_up", "mouse_moved",
                                           "mouse_dragged"};
  // Checked before mayCreate(), so a call with an invalid button does not use up one of the
  // creations the scene allows.
  if (button < kLeftButton || button > kCenterButton) return std::nullopt;
  if (!mayCreate(kKinds[static_cast<int>(kind)])) return std::nullopt;
  // Presses and releases start with a click count of 1 and movements with 0.
  const bool press = kind == MouseEventKind::kDown || kind == MouseEventKind::kUp;
  return MouseEvent{kind, button, location, press ? 1 : 0};
}

// Walks the subtree in preorder and lets each match overwrite the one before, so a child wins over
// its parent and a later sibling over an earlier one. Children are tried even if the point lies
// outside their parent's frame. A removed element hides everything below it.
void SimDesktop::hitTestApplication(const SimApp& app, std::size_t node, Point point,
                                    std::optional<std::size_t>& hit) const {
  const SimNode& current = scene_.nodes[node];
  if (current.removed) return;
  if (node != app.element && current.frame) {
    const Rect& frame = *current.frame;
    // The left and top edges belong to the frame and the right and bottom ones do not: x = 10 with
    // width 20 covers 10 up to but not including 30, so neighbours that touch do not share a
    // point.
    if (point.x >= frame.x && point.x < frame.x + frame.width && point.y >= frame.y &&
        point.y < frame.y + frame.height) {
      hit = node;
    }
  }
  for (std::size_t child : current.children) hitTestApplication(app, child, point, hit);
}

std::optional<std::size_t> SimDesktop::hitTest(Point point) const {
  std::vector<const SimApp*> order;
  for (const SimApp& app : scene_.apps) {
    // The frontmost application is searched first and the others follow in scene order, so its
    // elements cover those of the rest.
    if (frontmostPid_ && app.record.pid == *frontmostPid_) order.insert(order.begin(), &app);
    else order.push_back(&app);
  }
  for (const SimApp* app : order) {
    // Ended and hidden applications have nothing on the screen, so a point falls through them to
    // the next one.
    if (app->record.terminated || app->record.hidden) continue;
    std::optional<std::size_t> hit;
    hitTestApplication(*app, app->element, point, hit);
    if (hit) return hit;
  }
  return std::nullopt;
}

// Logs the event with the element under it, moves the pointer, and turns a press and a release
// over the same element into a click reaction. The hit is taken from the event's own location
// before any effect can change the tree.
void SimDesktop::postMouseEvent(const MouseEvent& event) {
  static constexpr const char* kKinds[] = {"mouse_down", "mouse_up", "mouse_moved",
                                           "mouse_dragged"};
  const std::optional<std::size_t> hit = hitTest(event.location);
  logEvent(Json{{"kind", kKinds[static_cast<int>(event.kind)]},
                {"button", event.button},
                {"x", event.location.x},
                {"y", event.location.y},
                {"click_state", event.clickState},
                {"element", hit ? Json(scene_.nodes[*hit].id) : Json(nullptr)},
                {"pid", hit ? Json(scene_.nodes[*hit].pid) : Json(nullptr)},
                {"result", 0}});
  // The scene can make the pointer land beside its target: an event at (100, 50) with an offset of
  // (2, 0) leaves it at (102, 50), while the hit still counts at (100, 50).
  pointer_ = Point{event.location.x + scene_.pointerOffset.x,
                   event.location.y + scene_.pointerOffset.y};
  if (event.kind == MouseEventKind::kDown) {
    // Kept for each button, and also when nothing was hit, so the release can tell a press on
    // empty space from no press at all.
    pressed_[event.button] = hit;
    return;
  }
  if (event.kind != MouseEventKind::kUp) return;
  const auto pressed = pressed_.find(event.button);
  if (pressed == pressed_.end()) return;
  const std::optional<std::size_t> downOver = pressed->second;
  // A press serves one release only; a second release without a new press finds nothing and does
  // nothing.
  pressed_.erase(pressed);
  // Pressing on one element and releasing over another is no click. A press on empty space is none
  // either, and this check is what makes *hit usable below.
  if (!downOver || downOver != hit) return;
  const char* reaction = nullptr;
  // The left button needs a count of exactly 1 or 2, so a third click has no reaction; the other
  // buttons react whatever the count.
  if (event.button == kLeftButton && event.clickState == 1) reaction = "click";
  if (event.button == kLeftButton && event.clickState == 2) reaction = "double_click";
  if (event.button == kRightButton) reaction = "right_click";
  if (event.button == kCenterButton) reaction = "center_click";
  if (reaction == nullptr) return;
  const auto effects = scene_.nodes[*hit].reactions.find(reaction);
  if (effects == scene_.nodes[*hit].reactions.end()) return;
  // Copied for the same reason as in performAction(): the effects may move the nodes that own the
  // list.
  const Json copy = effects->second;
  (void)runEffects(copy, false);
}

std::vector<std::vector<PasteboardType>> SimDesktop::pasteboardItems() {
  std::vector<std::vector<PasteboardType>> items;
  for (const SimPasteboardItem& item : scene_.pasteboard.items) {
    std::vector<PasteboardType> types;
    for (const SimRepresentation& representation : item) {
      // A missing size tells the caller that the representation is announced but cannot be read,
      // which differs from a size of 0.
      types.push_back(PasteboardType{
          representation.type, representation.unreadable
                                   ? std::nullopt
                                   : std::optional<std::uint64_t>(representation.size)});
    }
    items.push_back(std::move(types));
  }
  return items;
}

// Finds a representation by item and type. An unknown item or type gets the same answer as one
// that is unreadable.
PasteboardRead SimDesktop::readPasteboard(std::size_t item, std::string_view type,
                                          std::uint64_t maxBytes) {
  using Status = PasteboardRead::Status;
  if (item >= scene_.pasteboard.items.size()) return PasteboardRead{Status::kUnreadable, ""};
  for (const SimRepresentation& representation : scene_.pasteboard.items[item]) {
    if (representation.type != type) continue;
    if (representation.unreadable) return PasteboardRead{Status::kUnreadable, ""};
    // Checked before any bytes are made, so a fixture with a huge declared size is turned away
    // without allocating it. A size equal to the limit is still read.
    if (representation.size > maxBytes) return PasteboardRead{Status::kTooLarge, ""};
    // A "size" fixture has no bytes of its own and is answered with that many zero bytes.
    return PasteboardRead{Status::kRead, representation.bytes.value_or(
                                             std::string(representation.size, '\0'))};
  }
  return PasteboardRead{Status::kUnreadable, ""};
}

// Looks at the first item only and skips a plain text entry that has no bytes. Bytes that are not
// valid UTF-8 give nothing, which keeps them out of element values and the log.
std::optional<std::string> SimDesktop::pasteboardPlainText() const {
  if (scene_.pasteboard.items.empty()) return std::nullopt;
  for (const SimRepresentation& representation : scene_.pasteboard.items.front()) {
    if (representation.type != kPasteboardPlainText || !representation.bytes) continue;
    if (!isValidUtf8(*representation.bytes)) return std::nullopt;
    return representation.bytes;
  }
  return std::nullopt;
}

void SimDesktop::clearPasteboard() {
  ++scene_.pasteboard.changeCount;
  scene_.pasteboard.items.clear();
  // Remembers that the count has already been raised, so the write that follows belongs to the
  // same change: a clear from 5 to 6 and then a write leave it at 6.
  clearedByCaller_ = true;
  logEvent(Json{{"kind", "pasteboard_clear"}, {"change_count", scene_.pasteboard.changeCount}});
}

bool SimDesktop::writePasteboard(const std::vector<PasteboardItem>& items) {
  Json types = Json::array();
  for (const PasteboardItem& item : items) {
    for (const PasteboardRepresentation& representation : item) {
      // Each type is listed once in the order first met, however many items carry it.
      if (std::find(types.begin(), types.end(), representation.type) == types.end())
        types.push_back(representation.type);
    }
  }
  const bool accepted = !scene_.pasteboard.refuseWrites;
  if (accepted) {
    // A write without a clear before it is a change of its own and raises the count; one after a
    // clear does not.
    if (!clearedByCaller_) ++scene_.pasteboard.changeCount;
    for (const PasteboardItem& item : items) {
      SimPasteboardItem stored;
      for (const PasteboardRepresentation& representation : item) {
        stored.push_back(SimRepresentation{representation.type, representation.bytes,
                                           representation.bytes.size(), false});
      }
      scene_.pasteboard.items.push_back(std::move(stored));
    }
  }
  // Reset even after a refused write, so a clear covers just one attempt.
  clearedByCaller_ = false;
  logEvent(Json{{"kind", "pasteboard_write"},
                {"types", std::move(types)},
                {"change_count", scene_.pasteboard.changeCount},
                {"result", accepted ? 0 : -1}});
  return accepted;
}

// The result says whether the request was accepted, not whether the application is in front yet:
// with a delay it comes to the front later.
bool SimDesktop::activateApplication(ProcessId pid, const std::vector<std::string>& options) {
  const bool accepted = activate(pid);
  logEvent(Json{{"kind", "app_activate"},
                {"pid", pid},
                {"options", options},
                {"result", accepted ? 0 : -1}});
  return accepted;
}

// Shared by activation requests and by launches of an application that already runs, and it leaves
// logging to its callers. Unknown or ended applications and those the scene makes refuse are
// turned down.
bool SimDesktop::activate(ProcessId pid) {
  const SimApp* app = appFor(pid);
  const bool accepted = app != nullptr && !app->record.terminated &&
                        !app->activation.value("refuse", false);
  if (!accepted) return false;
  const std::uint64_t delayMs = app->activation.value("delay_ms", std::uint64_t{0});
  if (delayMs == 0) {
    setFrontmost(pid);
  } else {
    // The delayed switch is queued as an ordinary "frontmost" effect, so it takes place during a
    // later wait and in order with the other entries.
    schedule(now_ + delayMs * 1'000'000, Json::array({Json{{"frontmost", pid}}}));
  }
  return true;
}

// Tries the running applications first and the launchable ones second. A match that already runs
// is activated instead of started, and one that does not is queued to arrive. In both cases the
// process id is returned at once, although the application may not be there yet.
LaunchOutcome SimDesktop::launchApplication(LaunchKind kind, const std::string& target) {
  Json event{{"kind", "app_launch"}, {"how", kLaunchKinds[static_cast<int>(kind)]}, {"target", target}};
  // Each way out goes through here, so a launch is logged exactly once with its result. It moves
  // the event away and must therefore be called only once.
  auto finish = [&](LaunchOutcome::Status status, int result, std::string description,
                    std::optional<ProcessId> pid = std::nullopt) {
    event["result"] = result;
    logEvent(std::move(event));
    return LaunchOutcome{status, std::move(description), pid, std::nullopt};
  };
  if (scene_.launcherError) {
    return finish(LaunchOutcome::Status::kCouldNotStart, -1, *scene_.launcherError);
  }
  // Paths are compared exactly as given. Names and bundle identifiers are folded on both sides, so
  // "NOTES" finds "Notes".
  const std::string key = kind == LaunchKind::kPath ? target : caseFoldedName(target);
  auto matches = [&](const SimApp& app, const std::optional<std::string>& path) {
    switch (kind) {
      case LaunchKind::kPath:
        return path.has_value() && *path == key;
      case LaunchKind::kBundleId:
        return app.record.bundleId.has_value() && caseFoldedName(*app.record.bundleId) == key;
      case LaunchKind::kName:
        return app.record.name.has_value() && caseFoldedName(*app.record.name) == key;
    }
    return false;
  };
  for (const SimApp& app : scene_.apps) {
    if (app.record.terminated || !matches(app, app.path)) continue;
    (void)activate(app.record.pid);
    return finish(LaunchOutcome::Status::kStarted, 0, "", app.record.pid);
  }
  for (std::size_t i = 0; i < scene_.launchables.size(); ++i) {
    SimLaunchable& launchable = scene_.launchables[i];
    if (!matches(launchable.app, launchable.path)) continue;
    // A second launch while the first is under way starts nothing more.
    if (!launchable.launched) {
      launchable.launched = true;
      // Even without a delay the arrival is queued and not immediate, so the application appears
      // at the next wait.
      schedule(now_ + launchable.delayMs * 1'000'000, Json::array({Json{{"_arrive", i}}}));
    }
    return finish(LaunchOutcome::Status::kStarted, 0, "", launchable.app.record.pid);
  }
  return finish(LaunchOutcome::Status::kDidNotSucceed, 1, "");
}

// Adding the record is enough to bring the elements to life, because resolve() looks the process
// up in this list. The append may move scene_.apps, so pointers from appFor() must not be kept
// across it.
void SimDesktop::arrive(std::size_t launchable) {
  const SimLaunchable& arriving = scene_.launchables[launchable];
  scene_.apps.push_back(arriving.app);
  if (arriving.frontmostOnArrival) setFrontmost(arriving.app.record.pid);
}

// Accepting a quit is not the end yet: with a delay the application goes on running and answering
// until the queued "_end" effect runs. A refusal changes nothing and is logged with -1.
bool SimDesktop::terminateApplication(ProcessId pid) {
  const SimApp* app = appFor(pid);
  const bool accepted =
      app != nullptr && !app->record.terminated && !app->quit.value("refuse", false);
  logEvent(Json{{"kind", "app_quit"}, {"pid", pid}, {"result", accepted ? 0 : -1}});
  if (!accepted) return false;
  const std::uint64_t delayMs = app->quit.value("delay_ms", std::uint64_t{0});
  if (delayMs == 0) {
    endApplication(pid);
  } else {
    schedule(now_ + delayMs * 1'000'000, Json::array({Json{{"_end", pid}}}));
  }
  return true;
}

// The record stays in the list and is only marked, so applicationForPid() can still describe it
// while its elements become invalid. No other application is moved to the front in its place.
void SimDesktop::endApplication(ProcessId pid) {
  SimApp* app = appFor(pid);
  if (app == nullptr) return;
  app->record.terminated = true;
  if (frontmostPid_ == pid) frontmostPid_.reset();
}

bool SimDesktop::showWorkspace(std::size_t index) {
  // Indexes count from 0, so with 3 names the last good one is 2. A scene without workspaces
  // refuses each index, and a refusal leaves the current one unchanged.
  const bool shown = scene_.workspaces && index < scene_.workspaces->names.size();
  if (shown) scene_.workspaces->current = index;
  logEvent(Json{{"kind", "workspace"}, {"index", index}, {"result", shown ? 0 : -1}});
  return shown;
}

std::optional<std::vector<StatusItem>> SimDesktop::statusItems() {
  // A scene without a tray gives no list at all, which differs from a tray that is empty.
  if (!scene_.statusItems) return std::nullopt;
  std::vector<StatusItem> items;
  for (const SimStatusItem& entry : *scene_.statusItems) items.push_back(entry.item);
  return items;
}

// Logged before the errors are returned, so failed attempts show as well. The two errors tell an
// unknown id from an item that has no menu.
Result<std::vector<StatusMenuEntry>> SimDesktop::openStatusItemMenu(const std::string& id) {
  const SimStatusItem* found = nullptr;
  if (scene_.statusItems) {
    for (const SimStatusItem& entry : *scene_.statusItems) {
      if (entry.item.id == id) found = &entry;
    }
  }
  const bool opened = found != nullptr && found->menu.has_value();
  logEvent(Json{{"kind", "status_menu"}, {"id", id}, {"result", opened ? 0 : -1}});
  if (found == nullptr) return Error{"the tray has no item " + id};
  if (!found->menu) return Error{"the tray item " + id + " has no menu"};
  return *found->menu;
}

// Nothing is opened; the request is only logged, and the scene decides whether it is accepted.
bool SimDesktop::openURL(const std::string& url) {
  const bool accepted = !scene_.refuseOpen;
  logEvent(Json{{"kind", "open"}, {"url", url}, {"result", accepted ? 0 : -1}});
  return accepted;
}

std::optional<ScrollEvent> SimDesktop::createScrollEvent(std::vector<std::int32_t> wheels,
                                                         EventFlags flags) {
  // One to three wheels are allowed, and the check comes before mayCreate() so that a malformed
  // call is not counted. The event has no location yet, so unless one is set it scrolls at the
  // pointer.
  if (wheels.empty() || wheels.size() > 3) return std::nullopt;
  if (!mayCreate("scroll")) return std::nullopt;
  return ScrollEvent{std::move(wheels), flags, std::nullopt};
}

void SimDesktop::postScrollEvent(const ScrollEvent& event) {
  // The event's own location goes before the pointer. With neither there is no place to test, and
  // the log then holds null for the coordinates and the element.
  const std::optional<Point> at = event.location ? event.location : pointer_;
  const std::optional<std::size_t> hit = at ? hitTest(*at) : std::nullopt;
  logEvent(Json{{"kind", "scroll"},
                {"x", at ? Json(at->x) : Json(nullptr)},
                {"y", at ? Json(at->y) : Json(nullptr)},
                {"wheels", event.wheels},
                {"flags", event.flags},
                {"element", hit ? Json(scene_.nodes[*hit].id) : Json(nullptr)},
                {"pid", hit ? Json(scene_.nodes[*hit].pid) : Json(nullptr)},
                {"result", 0}});
}

// Numbers and time-stamps the event, writes it as one line if a log file is open, and keeps it in
// events_ in any case. The number is raised here, so it follows the order of logging and not the
// order in which calls began.
void SimDesktop::logEvent(Json event) {
  event["seq"] = ++sequence_;
  event["at_ms"] = virtualMs();
  if (eventLog_.valid()) {
    Result<std::string> line = writeJson(event);
    if (line.ok()) {
      std::string text = line.value() + "\n";
      // One write per line, so concurrent readers never see half a record; a failed write
      // loses only the log line, never the call's effect.
      while (::write(eventLog_.get(), text.data(), text.size()) < 0 && errno == EINTR) {
      }
    }
  }
  events_.push_back(std::move(event));
}

}  // namespace orvanel::platform::sim
