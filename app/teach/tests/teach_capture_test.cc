// The demonstration's input as event lines, on the simulated desktop: clicks with their
// element and place, typing bursts (never a password's text), chords and app switches.
#include "app/teach/teach_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "base/unicode_text.h"
#include "platform/desktop/desktop_wrapper.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::app {
namespace {

using platform::sim::SimDesktop;

// Parses the scene from its JSON text. A parse error is reported with EXPECT, since ASSERT cannot
// leave a function that returns a value, so the test goes on; the empty scene is parsed in its
// place because value() is taken below whatever happened.
std::unique_ptr<SimDesktop> captureDesktopFrom(const Json& scene) {
  Result<platform::sim::SceneModel> model = platform::sim::parseScene(scene.dump(), "/s.json");
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
  if (!model.ok()) model = platform::sim::parseScene("{}", "/s.json");
  return std::make_unique<SimDesktop>(std::move(model).value());
}

// Each element is 20 wide and 10 high, so "save" at (40, 0) covers x from 40 to 60 and y from 0 to
// 10, and the tests pick their click points from that. The keys of extra are assigned last and
// replace a base key of the same name.
Json element(const char* id, const char* role, double x, double y, Json extra = Json::object()) {
  Json made{{"id", id}, {"role", role}, {"frame", {{"x", x}, {"y", y}, {"width", 20}, {"height", 10}}}};
  for (const auto& [key, value] : extra.items()) made[key] = value;
  return made;
}

// An editor with a field, a password field, a button and a web page; a window of the test
// process itself; and Mail.
Json captureScene(const std::string& windowTitle = "Doc 1") {
  // The pid has to be that of the running process: it is how the capture's own application can be
  // told from the others, so a made-up number would turn the "own" button into an ordinary one.
  const int self = static_cast<int>(::getpid());
  // The positions are chosen so that no two elements overlap: the field and the password field on
  // the left, the button and the link from x = 40, the process's own button at (100, 100). Nothing
  // lies at (300, 300), which the tests use as an empty place. The link sits inside the web area,
  // which is where a click on it gets its URL.
  return Json{
      {"apps",
       Json::array(
           {Json{{"pid", 812},
                 {"name", "Editor"},
                 {"frontmost", true},
                 {"focused_window", "w1"},
                 {"focused_element", "field"},
                 {"children",
                  Json::array({Json{{"id", "w1"},
                                    {"role", "AXWindow"},
                                    {"title", windowTitle},
                                    {"children",
                                     Json::array({element("field", "AXTextField", 0, 0,
                                                          {{"description", "Name"}, {"settable", {"AXFocused"}}}),
                                                  element("pw", "AXTextField", 0, 20,
                                                          {{"subrole", "AXSecureTextField"},
                                                           {"value", "hunter2"},
                                                           {"settable", {"AXFocused"}}}),
                                                  element("save", "AXButton", 40, 0, {{"title", "Save"}}),
                                                  Json{{"id", "web"},
                                                       {"role", "AXWebArea"},
                                                       {"attributes", {{"AXURL", "https://a.example/p"}}},
                                                       {"children", Json::array({element(
                                                                        "link", "AXLink", 40, 20,
                                                                        {{"title", "Next"}})})}}})}}})}},
            Json{{"pid", self},
                 {"name", "Orvanel Corvantis"},
                 {"children", Json::array({element("own", "AXButton", 100, 100)})}},
            Json{{"pid", 900}, {"name", "Mail"}}})}};
}

// Holds a capture together with everything its hooks write to. The capture is declared last, so it
// is destroyed first, while the desktop and the lists still exist. The hooks hold a pointer to
// this object, so it must stay where it was built and not be moved.
struct CaptureRun {
  std::unique_ptr<SimDesktop> desktop;
  std::vector<Json> written;
  // The seconds passed with each request for a picture, in order: in these tests 0.6 after a
  // typing burst, 0.8 after a click or a chord, 1.0 after an application switch.
  std::vector<double> frames;
  int flushesArmed = 0;
  // The hook reads this at the time it is called, so a test can set the rectangle after the
  // capture is built.
  platform::Rect ignored;
  std::unique_ptr<TeachCapture> capture;

  // The desktop is built in the initializer list because the capture takes a reference to it in
  // the body. The hooks are given by position: write an event, ask for a picture, arm the flush,
  // one that does nothing here, and the ignored rectangle.
  explicit CaptureRun(const Json& scene) : desktop(captureDesktopFrom(scene)) {
    capture = std::make_unique<TeachCapture>(
        *desktop, TeachCapture::Hooks{[this](Json event) { written.push_back(std::move(event)); },
                                      [this](double seconds) { frames.push_back(seconds); },
                                      [this] { ++flushesArmed; }, [] {},
                                      [this] { return ignored; }});
  }
  // Sends one key press per grapheme cluster, so a letter made of several code points arrives as a
  // single press. Each press has key code 0 and no flags, so the burst's text has to come from the
  // units passed and not from the key code.
  void type(const char* text) {
    for (const std::string_view cluster : graphemeClusters(text))
      capture->key(0, 0, utf16Units(cluster));
  }
  // Moves the focus the way a client of the desktop would, by setting the attribute. It works for
  // "field" and "pw", whose scene entries list AXFocused as settable. A failed ASSERT leaves this
  // helper but not the test that called it.
  void focus(const char* id) {
    ASSERT_EQ(desktop->setAttributeValue(desktop->elementForId(id), "AXFocused", true), 0);
  }
};

TEST(TeachCapture, ClicksCarryTheirElementAndPlaceButNotTheAppsOwn) {
  CaptureRun run(captureScene());
  // The fractions are dropped and not rounded: x = 45.9 is written as 45, where rounding would
  // give 46.
  run.capture->click({45.9, 5.2}, false);
  // The second argument marks the right button, which adds a "button" key to the event; a left
  // click has none.
  run.capture->click({45, 25}, true);
  run.capture->click({300, 300}, false);
  // This point lies in the process's own button, which spans 100 to 120 by 100 to 110, so four
  // clicks leave three events.
  run.capture->click({105, 105}, false);
  // ASSERT and not EXPECT, as the lines below index the list and would read past its end if an
  // event were missing.
  ASSERT_EQ(run.written.size(), 3u);
  // The role loses its "AX" prefix, and the label is the button's title.
  EXPECT_EQ(run.written[0], (Json{{"kind", "click"}, {"x", 45}, {"y", 5},
                                  {"target", {{"role", "Button"}, {"label", "Save"}}},
                                  {"app", "Editor"}, {"window", "Doc 1"}}));
  // The URL belongs to the web area around the link, not to the link itself; the Save button lies
  // outside that area, so its event has no "url" key.
  EXPECT_EQ(run.written[1], (Json{{"kind", "click"}, {"x", 45}, {"y", 25}, {"button", "right"},
                                  {"target", {{"role", "Link"}, {"label", "Next"}}},
                                  {"app", "Editor"}, {"window", "Doc 1"},
                                  {"url", "https://a.example/p"}}));
  EXPECT_EQ(run.written[2], (Json{{"kind", "click"}, {"x", 300}, {"y", 300}, {"app", "Editor"},
                                  {"window", "Doc 1"}}))
      << "a click on nothing has no target";
  // The click on the process's own button is not counted either, and it asks for no picture.
  EXPECT_EQ(run.capture->counts().actions, 3);
  EXPECT_EQ(run.frames, (std::vector<double>{0.8, 0.8, 0.8}));
}

TEST(TeachCapture, ClicksInsideTheIgnoredRectangleAreNotTaken) {
  CaptureRun run(captureScene());
  // Spans x from 40 to 50 and y from 0 to 10, so (45, 5) is inside it and x = 50 is the first
  // value past it.
  run.ignored = platform::Rect{40, 0, 10, 10};
  platform::UserInput press;
  press.location = {45, 5};
  EXPECT_FALSE(run.capture->accepts(press));
  press.location = {50, 5};
  EXPECT_TRUE(run.capture->accepts(press)) << "the right edge is outside";
  // The same place that was refused for a click is accepted for a key press: the rectangle is
  // about where the pointer pressed, which says nothing of where typing goes.
  press.kind = platform::UserInput::Kind::kKeyDown;
  press.location = {45, 5};
  EXPECT_TRUE(run.capture->accepts(press));
}

TEST(TeachCapture, TypingGathersIntoBurstsThatAChordOrClickWritesFirst) {
  CaptureRun run(captureScene());
  run.type("helo");
  // Key 51 comes without text and takes the last character off the open burst: "helo" becomes
  // "hel", and the "lo" that follows makes it "hello". It neither ends the burst nor is written as
  // a key.
  run.capture->key(51, 0, u"");
  run.type("lo");
  // The chord carries the text "s", yet the command flag keeps it out of the burst. The open burst
  // is written before the chord, so the events stay in the order they were made.
  run.capture->key(1, platform::kEventFlagCommand, u"s");
  // Escape has a text too, a control character, but it is written by its name and not typed into a
  // burst.
  run.capture->key(53, 0, u"\x1b");
  ASSERT_EQ(run.written.size(), 3u);
  EXPECT_EQ(run.written[0], (Json{{"kind", "type"}, {"text", "hello"},
                                  {"target", {{"role", "TextField"}, {"label", "Name"}}},
                                  {"app", "Editor"}, {"window", "Doc 1"}}));
  EXPECT_EQ(run.written[1], (Json{{"kind", "key"}, {"keys", "cmd+s"}, {"app", "Editor"}, {"window", "Doc 1"}}));
  EXPECT_EQ(run.written[2]["keys"], "escape");
  EXPECT_EQ(run.capture->counts().actions, 3);
  // The two counters differ on purpose: three events were written as actions, and two of them
  // count as substantive.
  EXPECT_EQ(run.capture->counts().substantive, 2);
  // Four for "helo" and two for "lo". The deletion, the chord and Escape arm nothing.
  EXPECT_EQ(run.flushesArmed, 6) << "every typed character re-arms the flush";
  EXPECT_EQ(run.frames, (std::vector<double>{0.6, 0.8, 0.8}));

  // The burst's target and place are those of its first keystroke.
  run.written.clear();
  // The list was emptied, so the next burst is at index 0 again.
  run.type("a");
  run.focus("pw");
  run.type("b");
  // The click ends the burst, which is therefore written ahead of it, at index 0.
  run.capture->click({300, 300}, false);
  EXPECT_EQ(run.written[0]["text"], "ab");
  EXPECT_EQ(run.written[0]["target"]["label"], "Name");
}

// Its label comes from its window instead.
TEST(TeachCapture, APasswordFieldsTextIsNeverWrittenNorUsedAsItsLabel) {
  CaptureRun run(captureScene());
  run.focus("pw");
  run.type("secret");
  // Writes the open burst without any chord or click to end it.
  run.capture->flushTyping();
  ASSERT_EQ(run.written.size(), 1u);
  // The "secure" key stands where "text" would be. The element has neither title nor description,
  // and its value is the password, so the label falls back to the window's title.
  EXPECT_EQ(run.written[0], (Json{{"kind", "type"}, {"secure", true},
                                  {"target", {{"role", "TextField"}, {"label", "Doc 1"}}},
                                  {"app", "Editor"},
                                  {"window", "Doc 1"}}));
  // Searches the whole event and not one key, so the password would be found wherever it had
  // slipped in, the label included. The first search is for the field's stored value, the second
  // for what was typed.
  EXPECT_EQ(run.written[0].dump().find("hunter2"), std::string::npos);
  EXPECT_EQ(run.written[0].dump().find("secret"), std::string::npos);
  // A flush with nothing typed writes nothing.
  run.capture->flushTyping();
  EXPECT_EQ(run.written.size(), 1u);
}

TEST(TeachCapture, SwitchesToOtherAppsAreWrittenButCountForNothing) {
  // The title is 200 characters long, to show the cut in the event of the first burst.
  CaptureRun run(captureScene(std::string(200, 'w')));
  run.type("x");
  // Neither the process's own name nor an empty one is a switch. They also leave the open burst
  // alone: "x" has been typed, but nothing is written yet.
  run.capture->appActivated("Orvanel Corvantis");
  run.capture->appActivated("");
  EXPECT_TRUE(run.written.empty());
  // A real switch ends the burst first, so this one call gives two events: the typing, then the
  // switch.
  run.capture->appActivated("Mail");
  ASSERT_EQ(run.written.size(), 2u);
  EXPECT_EQ(run.written[0]["window"], std::string(120, 'w')) << "a long title is cut to 120";
  EXPECT_EQ(run.written[1], (Json{{"kind", "app"}, {"app", "Mail"}}));
  // The one action is the typing; the switch is written and asks for a picture, but is not
  // counted.
  EXPECT_EQ(run.capture->counts().actions, 1);
  EXPECT_EQ(run.frames.back(), 1.0);
}

// Editor in front with its field focused, and Mail behind it with a window of its own.
Json twoAppScene() {
  Json scene = captureScene();
  // Index 2 is Mail's place in the array built by captureScene, so the order there must be kept.
  // The whole entry is replaced, which is why the pid and the name are given again.
  scene["apps"][2] = Json{
      {"pid", 900},
      {"name", "Mail"},
      {"focused_window", "inbox"},
      {"focused_element", "to"},
      {"children",
       Json::array({Json{{"id", "inbox"},
                         {"role", "AXWindow"},
                         {"title", "Inbox"},
                         {"children", Json::array({element("send", "AXButton", 200, 200, {{"title", "Send"}}),
                                                   element("to", "AXTextField", 200, 220,
                                                           {{"description", "To"}, {"settable", {"AXFocused"}}})})}}})}};
  return scene;
}

// The kind is left at its default, which the capture takes as a press of the pointer. The window
// tells which process the input went to and that window's title.
platform::UserInput pressAt(platform::Point at, std::optional<platform::InputWindow> window) {
  platform::UserInput input;
  input.location = at;
  input.window = std::move(window);
  return input;
}

// A key press as it is delivered with its window. An empty text stands for a key that types
// nothing, such as the one with code 119 below.
platform::UserInput keyIn(platform::KeyCode code, platform::EventFlags flags, const char* text,
                          std::optional<platform::InputWindow> window) {
  platform::UserInput input;
  input.kind = platform::UserInput::Kind::kKeyDown;
  input.keyCode = code;
  input.flags = flags;
  input.text = utf16Units(text);
  input.window = std::move(window);
  return input;
}

// The place of each action is the window the input went to when it was made, not the
// application in front when the writer gets to it.
TEST(TeachCapture, EachActionBelongsToTheWindowItsInputWentTo) {
  CaptureRun run(twoAppScene());
  // The pids must match those of the scene, as the application's name and focused element are
  // looked up by them.
  const platform::InputWindow inbox{900, "Inbox"};
  const platform::InputWindow doc{812, "Doc 1"};
  // A click in Mail's window while Editor is in front.
  run.capture->record(pressAt({205, 203}, inbox));
  // A chord and typing that went to Mail, handled while Editor is in front.
  run.capture->record(keyIn(1, platform::kEventFlagControl, "s", inbox));
  // "h" and "i" went to the same window one after the other, so they form one burst.
  run.capture->record(keyIn(0, 0, "h", inbox));
  run.capture->record(keyIn(4, 0, "i", inbox));
  // A chord that went to Editor: the switch is written first, after the burst it ends.
  run.capture->record(keyIn(119, platform::kEventFlagControl, "", doc));
  // Five inputs and five events, but not one for one: the two letters join into one, and the move
  // to Editor adds a switch.
  ASSERT_EQ(run.written.size(), 5u);
  // No switch is written before the first event, although it is in Mail and Editor is in front:
  // the first input sets the application that later ones are compared with.
  EXPECT_EQ(run.written[0], (Json{{"kind", "click"}, {"x", 205}, {"y", 203},
                                  {"target", {{"role", "Button"}, {"label", "Send"}}},
                                  {"app", "Mail"}, {"window", "Inbox"}}));
  EXPECT_EQ(run.written[1], (Json{{"kind", "key"}, {"keys", "ctrl+s"}, {"app", "Mail"}, {"window", "Inbox"}}));
  EXPECT_EQ(run.written[2], (Json{{"kind", "type"}, {"text", "hi"},
                                  {"target", {{"role", "TextField"}, {"label", "To"}}},
                                  {"app", "Mail"}, {"window", "Inbox"}}))
      << "Mail's own focused field is the target of Mail's typing, though Editor's field has the focus now";
  // The switch stands between Mail's burst and Editor's chord, so each action follows the switch
  // to its own application.
  EXPECT_EQ(run.written[3], (Json{{"kind", "app"}, {"app", "Editor"}}));
  EXPECT_EQ(run.written[4], (Json{{"kind", "key"}, {"keys", "ctrl+end"}, {"app", "Editor"}, {"window", "Doc 1"}}));
}

// Once the input says where it went, switches are read from it, in order with the actions.
// Notices read late (of the switch to Editor, made before the typing in Mail, and of the one
// to Mail) neither cut the burst nor write anything; a notice of a switch to another
// application, with no input there yet, is written.
TEST(TeachCapture, SwitchesAreReadFromWhereTheInputWentNotFromLateNotices) {
  CaptureRun run(twoAppScene());
  const platform::InputWindow inbox{900, "Inbox"};
  const platform::InputWindow doc{812, "Doc 1"};
  // The first input fixes Editor as the current application without writing a switch.
  run.capture->record(keyIn(119, platform::kEventFlagControl, "", doc));
  // The input's window is now Mail's, so the switch is written here, before the burst that "g"
  // opens and before any notice has come.
  run.capture->record(keyIn(0, 0, "g", inbox));
  run.capture->appActivated("Editor");
  run.capture->appActivated("Mail");
  // Joins the burst opened by "g". Had either notice above ended it, the text would come out as
  // "g" and "o" in two events.
  run.capture->record(keyIn(4, 0, "o", inbox));
  // Ends the burst and writes the switch. The scene has no Finder, so the name in the notice is
  // enough for this.
  run.capture->appActivated("Finder");
  ASSERT_EQ(run.written.size(), 4u);
  EXPECT_EQ(run.written[0]["keys"], "ctrl+end");
  EXPECT_EQ(run.written[0]["app"], "Editor");
  EXPECT_EQ(run.written[1], (Json{{"kind", "app"}, {"app", "Mail"}}));
  EXPECT_EQ(run.written[2]["text"], "go");
  EXPECT_EQ(run.written[2]["app"], "Mail");
  EXPECT_EQ(run.written[3], (Json{{"kind", "app"}, {"app", "Finder"}}));
}

TEST(TeachCapture, AClickThatWentToTheAppsOwnWindowIsNotTaken) {
  CaptureRun run(twoAppScene());
  run.type("a");
  // The point is over no element, where a click is otherwise written without a target. Here the
  // pid of the window it went to decides, so the click leaves no event, though it still ends the
  // burst.
  run.capture->record(pressAt({300, 300}, platform::InputWindow{static_cast<platform::ProcessId>(::getpid()), "Card"}));
  ASSERT_EQ(run.written.size(), 1u) << "only the burst the click ended";
  EXPECT_EQ(run.written[0]["kind"], "type");
  EXPECT_EQ(run.capture->counts().actions, 1);
}

// Counts what is asked of the desktop about each process's application.
class AskedDesktop final : public platform::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  // Counts before it passes the call on, so a pid the desktop does not know is counted as well.
  std::optional<platform::RunningApplication> applicationForPid(platform::ProcessId pid) override {
    ++namesAsked[pid];
    return DesktopWrapper::applicationForPid(pid);
  }
  platform::Element applicationElement(platform::ProcessId pid) override {
    ++elementsAsked[pid];
    return DesktopWrapper::applicationElement(pid);
  }
  // A pid gets an entry when it is first asked about, so comparing the whole map also shows that
  // no other process was asked for.
  std::map<platform::ProcessId, int> namesAsked;
  std::map<platform::ProcessId, int> elementsAsked;
};

// Each action used to ask the desktop again for its application, a scan of every running
// application on a real desktop; a recording asks once per application it meets.
TEST(TeachCapture, AnApplicationIsAskedForOncePerRecording) {
  // Declared before the wrapper and the capture, which are built on it in turn, so it outlives
  // them both.
  const std::unique_ptr<SimDesktop> sim = captureDesktopFrom(twoAppScene());
  AskedDesktop desktop(*sim);
  std::vector<Json> written;
  // Only the writer is given. The other four hooks are null, and the capture has to work without
  // them.
  TeachCapture capture(desktop, TeachCapture::Hooks{[&written](Json event) { written.push_back(std::move(event)); },
                                                    nullptr, nullptr, nullptr, nullptr});
  const platform::InputWindow inbox{900, "Inbox"};
  const platform::InputWindow doc{812, "Doc 1"};
  // No application of the scene has this pid, so the lookup of its name fails.
  const platform::InputWindow gone{4242, "Gone"};
  // The second and third rounds meet the same applications again, which is where a repeated
  // question would show in the counts.
  for (int round = 0; round < 3; ++round) {
    capture.record(pressAt({205, 203}, inbox));
    capture.record(keyIn(119, platform::kEventFlagControl, "", inbox));
    capture.record(pressAt({45, 5}, doc));
    capture.record(keyIn(119, platform::kEventFlagControl, "", doc));
    capture.record(pressAt({500, 500}, gone));
  }
  // Each move between the two known applications writes its switch; the unknown one has
  // no name to switch to.
  std::vector<Json> actions;
  std::vector<std::string> switches;
  for (const Json& event : written) {
    if (event["kind"] == "app") {
      switches.push_back(event["app"].get<std::string>());
    } else {
      actions.push_back(event);
    }
  }
  // The first round starts in Mail without a switch and gives one to Editor; the other two give
  // Mail and Editor each, so 1 + 2 + 2 = 5. The click in the unknown process between the rounds
  // adds none.
  EXPECT_EQ(switches, (std::vector<std::string>{"Editor", "Mail", "Editor", "Mail", "Editor"}));
  ASSERT_EQ(actions.size(), 15u);
  // Each round made five actions, so i is the index of a round's first one: 0, 5 and 10.
  for (std::size_t i = 0; i < actions.size(); i += 5) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actions[i]["app"], "Mail");
    EXPECT_EQ(actions[i]["target"]["label"], "Send");
    EXPECT_EQ(actions[i + 1]["app"], "Mail");
    EXPECT_EQ(actions[i + 2]["app"], "Editor");
    EXPECT_EQ(actions[i + 2]["target"]["label"], "Save");
    EXPECT_EQ(actions[i + 3]["app"], "Editor");
    EXPECT_EQ(actions[i + 4]["app"], "") << "a process the desktop does not know has no name";
    // The title comes with the input itself, so it is known even where the application is not.
    EXPECT_EQ(actions[i + 4]["window"], "Gone");
  }
  EXPECT_EQ(desktop.namesAsked, (std::map<platform::ProcessId, int>{{812, 1}, {900, 1}, {4242, 3}}))
      << "an unknown process is asked again, as it may have come since";
  // Indexing adds a zero for a pid that was never asked about, so these checks fail for no
  // question as well as for a second one.
  EXPECT_EQ(desktop.elementsAsked[812], 1);
  EXPECT_EQ(desktop.elementsAsked[900], 1);
}

}  // namespace
}  // namespace orvanel::app
