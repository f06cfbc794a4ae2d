// The home panel over a chat store on a scratch folder, with a recording page: every page
// message, the read-only store, the debounce, running steps, a tab request, thumbnails,
// skills, placement and the safe opening of results.
#include <sys/stat.h>
#include <unistd.h>

#include <cairo.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/loop/fake_main_loop.h"
#include "app/draw/fake_screens.h"
#include "app/presence/home_panel.h"
#include "app/surfaces/bridge/recording_views.h"
#include "app/surfaces/bridge/web_surface.h"
#include "app/chats/tests/chat_testing.h"
#include "app/chats/chat_document.h"

namespace orvanel::app::presence {
namespace {

using chats_testing::uuidOf;

// The panel takes ownership of its surface, so messages go into a vector the test holds. That
// vector must outlive each send.
class RecordingSurface final : public surfaces::OnboardingSurface {
 public:
  explicit RecordingSurface(std::vector<Json>& sent) : sent_(sent) {}
  surfaces::SurfaceView& view() override { return view_; }
  void send(const Json& message) override { sent_.push_back(message); }

 private:
  std::vector<Json>& sent_;
  surfaces::SurfaceView view_;
};

// Keeps the URIs in order instead of handing them to the desktop.
class RecordingOpener final : public DesktopOpener {
 public:
  void open(const std::string& uri) override { opened.push_back(uri); }
  std::vector<std::string> opened;
};

// Writes a 8-bit RGB PNG of the given size.
void writePng(const std::string& path, int width, int height) {
  // Nothing is drawn on the surface: the tests need a readable picture of a known size, not its
  // content.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
}

// Runs a HomePanel on a real chat store with two saved threads: the first has a picture as an
// absolute path for its result, the second a relative name. Page messages go in through message;
// answers gather in sent_ and the panel's callbacks in calls_.
class HomePanelTest : public chats_testing::ChatStoreTest {
 protected:
  // The files are written before a test calls make, which is what opens the store that reads them.
  void SetUp() override {
    picture_ = scratch_ / "pic.png";
    writePng(picture_, 300, 200);
    writeThread(uuidOf(1), 789000002, {{"user", "draw a chart"}, {"assistant", "Here it is"}}, picture_);
    writeThread(uuidOf(2), 789000010, {{"user", "something"}}, "rel.png");
  }
  void writeThread(const std::string& id, ChatTime updated,
                   const std::vector<std::pair<std::string, std::string>>& messages,
                   std::optional<std::string> result) {
    ChatThread thread{id, ChatKind::kRequest, "Title", {}, std::move(result), updated};
    // Each message gets the thread's own update time, so the order in the vector is the order of
    // the conversation.
    for (const auto& [role, text] : messages) thread.messages.push_back({role, text, updated, {}, {}, {}});
    scratch_.write("chats/" + id + ".json", writeChatDocument(thread).value());
  }
  // May be called again within a test. It opens the store anew on the same folder, so changes
  // saved there by an earlier panel are not undone, and calls_ keeps its entries while sent_ is
  // emptied.
  HomePanel& make(bool readOnly = false, draw::Screen screen = draw::plainScreen({0, 0, 1280, 800}, 1),
                  std::unique_ptr<surfaces::OnboardingSurface> surface = nullptr) {
    panel_.reset();  // the panel holds the store it was made on
    sent_.clear();
    open(chats_testing::setupFor(folder(), false, readOnly));
    screens_ = std::make_unique<draw::FakeScreens>(std::vector<draw::Screen>{screen});
    skillsRoot_ = scratch_ / "skills";
    // Just this surface writes to sent_; a test that passes its own has to read the messages from
    // there.
    if (!surface) surface = std::make_unique<RecordingSurface>(sent_);
    panel_ = std::make_unique<HomePanel>(loop_, *screens_, *store_, std::move(surface), window_, opener_, skillsRoot_);
    panel_->onAsk = [this](const std::string& text) { calls_.push_back("ask " + text); };
    panel_->onReply = [this](const std::string& id, const std::string& text) {
      calls_.push_back("reply " + id + " " + text);
    };
    panel_->onStop = [this] { calls_.push_back("stop"); };
    panel_->onSettings = [this] { calls_.push_back("settings"); };
    panel_->onHistory = [this] { calls_.push_back("history"); };
    panel_->onQuit = [this] { calls_.push_back("quit"); };
    panel_->onReady = [this] { calls_.push_back("ready"); };
    panel_->openResult = [this](const std::string& path) { calls_.push_back("open " + path); };
    return *panel_;
  }
  // Enters where a page's message arrives at the panel, with the type both as an argument and
  // inside the payload.
  void message(const std::string& type, Json payload = Json::object()) {
    payload["type"] = type;
    panel_->surface().onMessage(type, payload);
  }
  // The order matters: background work has to finish before the loop can deliver its results, and
  // these have to be delivered before time moves on.
  void wait(double s) {
    panel_->finishBackgroundWork();
    loop_.runUntilIdle();
    loop_.advance(seconds(s));
  }
  // Empties sent_ as it reads, so a second call reports only what was sent since the first.
  std::vector<std::string> sentTypes() {
    std::vector<std::string> types;
    for (const Json& sent : sent_) types.push_back(sent["type"].get<std::string>());
    sent_.clear();
    return types;
  }

  FakeMainLoop loop_;
  std::unique_ptr<draw::FakeScreens> screens_;
  HeadlessPanelHost window_;
  RecordingOpener opener_;
  std::string skillsRoot_;
  std::string picture_;
  std::unique_ptr<HomePanel> panel_;
  std::vector<Json> sent_;
  std::vector<std::string> calls_;
};

// Each row gives the callbacks and the page messages that one message causes. Unknown ids, an
// unknown type and an id that is a number do nothing. A blank reply is dropped, but any other
// passes untrimmed: the two spaces before "hi" are the recorder's separator and the reply's own
// blank.
TEST_F(HomePanelTest, EveryPageMessageDoesWhatItSays) {
  struct Case {
    const char* name;
    std::string type;
    Json payload;
    std::vector<std::string> calls;
    std::vector<std::string> sent;
  };
  const std::string a = uuidOf(1), b = uuidOf(2);
  const Case cases[] = {
      {"ready", "ready", Json::object(), {"ready"}, {"home", "home"}},
      {"open a thread", "openThread", {{"id", a}}, {}, {"thread"}},
      {"open an unknown thread", "openThread", {{"id", uuidOf(9)}}, {}, {}},
      {"open an absolute result", "openResult", {{"id", a}}, {"open " + picture_}, {}},
      {"a relative result opens nothing", "openResult", {{"id", b}}, {}, {}},
      {"ask again", "askAgain", {{"id", a}}, {"ask draw a chart"}, {}},
      {"a blank reply", "reply", {{"id", a}, {"text", " \n"}}, {}, {}},
      {"a reply keeps its blanks", "reply", {{"id", a}, {"text", " hi "}}, {"reply " + a + "  hi "}, {"thread"}},
      {"a reply to an unknown thread", "reply", {{"id", uuidOf(9)}, {"text", "hi"}}, {}, {}},
      {"delete", "deleteThread", {{"id", b}}, {}, {"home"}},
      {"a skill not in the list", "runSkill", {{"id", "nope"}, {"name", "Pay rent"}}, {}, {}},
      {"stop", "stopTask", Json::object(), {"stop"}, {}},
      {"settings", "settings", Json::object(), {"settings"}, {}},
      {"history", "activityHistory", Json::object(), {"history"}, {}},
      {"quit", "quit", Json::object(), {"quit"}, {}},
      {"an unknown message", "dance", Json::object(), {}, {}},
      {"an id of the wrong type", "openThread", {{"id", 7}}, {}, {}},
  };
  // The rows share one folder, so the row that deletes the second thread has to stand after the
  // one that uses it.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    make();
    // make leaves calls_ alone, and the row before may have filled it.
    calls_.clear();
    message(test.type, test.payload);
    EXPECT_EQ(calls_, test.calls);
    EXPECT_EQ(sentTypes(), test.sent);
  }
  // Closing shows neither in calls_ nor in sent_, only in the window, so it is checked apart from
  // the table.
  make();
  window_.visible = true;
  message("close");
  EXPECT_FALSE(window_.visible);
}

// These messages are refused before they reach a callback, the store or the window. Even "close"
// leaves the window up, and so visible is set again for each type.
TEST_F(HomePanelTest, AReadOnlyStoreTakesOnlyReady) {
  make(true);
  for (const char* type : {"close", "stopTask", "settings", "activityHistory", "quit", "askAgain", "deleteThread"}) {
    window_.visible = true;
    message(type, {{"id", uuidOf(1)}});
    EXPECT_TRUE(window_.visible);
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(sent_.empty());
  message("ready");
  EXPECT_EQ(calls_, std::vector<std::string>{"ready"});
  EXPECT_EQ(sentTypes(), (std::vector<std::string>{"home", "home"}));
}

// On a web page, refreshes keep the reply being typed: the whole update through updateHome,
// the open thread's only where its reply field is; page answers go out with send.
TEST_F(HomePanelTest, AWebPageGetsRefreshesThatKeepTheTypedReply) {
  // The test keeps a share of the view, as the surface around it moves into the panel.
  auto view = std::make_shared<surfaces::RecordingWebView>();
  make(false, draw::plainScreen({0, 0, 1280, 800}, 1), std::make_unique<surfaces::WebSurface>(view, "home"));
  // Turns each script into a short text such as "home only thread": the kind of call, whether it
  // is limited to the open thread, and the message type. Like sentTypes it empties the list. A
  // script it cannot read still shows up, so it cannot pass unnoticed.
  auto scripts = [&view] {
    std::vector<std::string> seen;
    for (const std::string& script : view->scripts) {
      const std::optional<surfaces::SurfaceScript> read = surfaces::readSurfaceScript(script);
      if (!read) {
        seen.push_back("unreadable");
        continue;
      }
      seen.push_back(std::string(surfaces::scriptKindName(read->kind)) + (read->onlyOpenThread ? " only " : " ") +
                     read->message["type"].get<std::string>());
    }
    view->scripts.clear();
    return seen;
  };
  // Showing refreshes, and so does the skill list it fetches: twice each time.
  panel_->show();  // before the page is ready: queued as plain sends
  EXPECT_TRUE(view->scripts.empty());
  // Posted through the view and not through message, since the web surface itself has to learn
  // that the page is ready. It then lets out the two queued sends, and the panel's answer to ready
  // adds two refreshes.
  view->post(R"({"type":"ready"})");
  EXPECT_EQ(scripts(), (std::vector<std::string>{"send home", "send home", "home home", "home home"}));
  message("openThread", {{"id", uuidOf(1)}});
  EXPECT_EQ(scripts(), std::vector<std::string>{"send thread"});
  // With a thread open, each of the two refreshes becomes a pair: the home update and the one
  // limited to the open thread.
  panel_->show();
  EXPECT_EQ(scripts(), (std::vector<std::string>{"home home", "home only thread", "home home", "home only thread"}));
}

// The delay counts from the first change and is not restarted by the second: nothing has gone out
// at 0.24 and one refresh has at 0.26, while a restarted delay would hold it until after 0.34.
TEST_F(HomePanelTest, StoreChangesCloseTogetherCauseOneRefresh) {
  make();
  message("ready");
  wait(1);  // the thumbnail arrives and refreshes once
  sent_.clear();
  store_->begin("one", ChatKind::kRequest);
  wait(0.1);
  store_->begin("two", ChatKind::kRequest);
  wait(0.14);
  EXPECT_TRUE(sentTypes().empty());
  wait(0.02);
  EXPECT_EQ(sentTypes(), std::vector<std::string>{"home"});
  // The second change was covered by that refresh, so no other follows.
  wait(1);
  EXPECT_TRUE(sentTypes().empty());
}

// Steps belong to the task that is running. A new step marks the ones before it as done, and a new
// task starts an empty list. Without a task there is nothing to attach a step to, so it is
// dropped.
TEST_F(HomePanelTest, RunningStepsFollowTheCurrentTask) {
  make();
  panel_->progress("ignored");
  EXPECT_TRUE(sent_.empty());
  store_->addTask(uuidOf(1), "task-1", ChatKind::kTask, "Book");
  panel_->progress("Opening");
  panel_->progress("Typing");
  EXPECT_EQ(panel_->runningId(), "task-1");
  EXPECT_EQ(panel_->steps(), Json::parse(R"([{"text":"Opening","done":true},{"text":"Typing","done":false}])"));
  // The reference points into sent_, so it is read before anything else is sent, which could move
  // the vector's contents.
  const Json& running = sent_.back()["home"]["running"];
  EXPECT_EQ(running["title"], "Book");
  EXPECT_EQ(running["steps"].size(), 2u);
  store_->addTask(uuidOf(2), "task-2", ChatKind::kTask, "Other");
  panel_->progress("First");
  EXPECT_EQ(panel_->runningId(), "task-2");
  EXPECT_EQ(panel_->steps(), Json::parse(R"([{"text":"First","done":false}])"));
}

// The request closes the open thread, so one home message goes out and no thread message. The tab
// is spent with it: if it stayed, each later refresh would pull the user back to that tab.
TEST_F(HomePanelTest, ATabRequestGoesOutOnceAndClosesTheThread) {
  make();
  message("openThread", {{"id", uuidOf(1)}});
  sent_.clear();
  panel_->select(HomeTab::kChats);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0]["tab"], "chats");
  sent_.clear();
  message("ready");
  for (const Json& sent : sent_) {
    EXPECT_FALSE(sent.contains("tab"));
    EXPECT_EQ(sent["type"], "home");
  }
}

// The selection has to go with the thread; otherwise the refreshes after ready would still try to
// send a thread that no longer exists.
TEST_F(HomePanelTest, DeletingTheOpenThreadStopsSendingIt) {
  make();
  message("openThread", {{"id", uuidOf(1)}});
  message("deleteThread", {{"id", uuidOf(1)}});
  EXPECT_FALSE(panel_->selected());
  sent_.clear();
  message("ready");
  EXPECT_EQ(sentTypes(), (std::vector<std::string>{"home", "home"}));
}

// Thumbnails are kept by result path. The relative "rel.png" gets none, and its chat carries an
// empty string.
TEST_F(HomePanelTest, ResultPicturesGetOneThumbnailFittedIntoTheBox) {
  make();
  message("ready");
  wait(0.2);
  const std::string thumb = panel_->thumbnails().at(picture_);
  ASSERT_EQ(thumb.rfind("data:image/png;base64,", 0), 0u);
  EXPECT_FALSE(panel_->thumbnails().contains("rel.png"));
  // The first home messages go out before the background work has made the picture, so it is
  // enough that a later one carries it.
  bool shown = false;
  for (const Json& sent : sent_) {
    if (sent["type"] != "home") continue;
    for (const Json& chat : sent["home"]["chats"]) {
      if (chat["id"] == uuidOf(1) && chat["thumb"] == thumb) shown = true;
      if (chat["id"] == uuidOf(2)) {
        EXPECT_EQ(chat["thumb"], "");
      }
    }
  }
  EXPECT_TRUE(shown);
}

// The picture is scaled by the smaller of the two ratios to a box of 136 by 168: 300 by 200 takes
// 136/300 and becomes 136 by 91, 100 by 400 takes 168/400 and becomes 42 by 168. Small pictures
// are enlarged, 10 by 10 to 136 by 136.
TEST(ResultThumbnail, FitsTheBoxAndRefusesWhatIsNotAPicture) {
  test_support::TempDirectory scratch;
  struct Case {
    const char* name;
    int width, height;
    int thumbWidth, thumbHeight;
  };
  const Case cases[] = {{"wide", 300, 200, 136, 91}, {"tall", 100, 400, 42, 168}, {"small", 10, 10, 136, 136}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string path = scratch / "p.png";
    writePng(path, test.width, test.height);
    const std::string thumb = makeResultThumbnail(path);
    ASSERT_EQ(thumb.rfind("data:image/png;base64,", 0), 0u);
    // Decode the base64 PNG's header for its size.
    const std::string b64 = thumb.substr(22, 44);
    std::string bytes;
    int bits = 0, value = 0;
    // Each character adds 6 bits, and a byte is taken out once 8 are there: 12 bits leave 4, then
    // 10 leave 2, then 8 leave none, so four characters give three bytes.
    for (char c : b64) {
      const int v = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c);
      value = (value << 6) | v;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes += static_cast<char>((value >> bits) & 0xff);
      }
    }
    // PNG numbers are big-endian. Without the unsigned casts a byte above 127 could be extended
    // with its sign and spoil the higher bytes.
    const auto be32 = [&bytes](int at) {
      return (std::uint8_t(bytes[at]) << 24) | (std::uint8_t(bytes[at + 1]) << 16) | (std::uint8_t(bytes[at + 2]) << 8) |
             std::uint8_t(bytes[at + 3]);
    };
    // The width stands at 16, after the signature of 8, the chunk's length of 4 and its type of 4;
    // the height follows at 20.
    EXPECT_EQ(be32(16), test.thumbWidth);
    EXPECT_EQ(be32(20), test.thumbHeight);
  }
  scratch.write("text.png", "not a picture at all");
  EXPECT_EQ(makeResultThumbnail(scratch / "text.png"), "");
  // Opening a fifo for reading normally waits for a writer. None ever comes here, so the thumbnail
  // code has to refuse it without waiting, or the test would hang.
  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(makeResultThumbnail(scratch / "fifo"), "");
  EXPECT_EQ(makeResultThumbnail(scratch / "missing.png"), "");
}

// Five items come in and four remain: "pay-rent" with a numeric ending is an archive and is
// dropped. Details come from the skill's own file where it can be used, else from the item, and a
// name that is not text becomes "Skill".
TEST_F(HomePanelTest, SkillsDropArchivesAndFallBackToTheItemAsReceived) {
  make();
  // "month" says what to use if it is not given, so only "amount" is left as an input to ask for.
  scratch_.write("skills/pay-rent/skill.json",
                 R"({"name":"Pay rent","inputs":[{"name":"amount"},{"name":"month","if_not_given":"now"}],)"
                 R"("steps":["Open the bank"]})");
  scratch_.write("skills/broken/skill.json", "{not json");
  // Answers at once, before ready returns, so the list can be checked without a wait. The id with
  // "../" points out of the skills folder; its item is kept as received.
  panel_->loadSkills = [](std::function<void(const Json&)> done) {
    done(Json::parse(R"([{"id":"pay-rent"},{"id":"pay-rent.1767225600"},{"id":"broken","name":"Kept"},)"
                     R"({"id":"../escape","name":"Outside"},{"name":7}])"));
  };
  message("ready");
  const Json& skills = panel_->skills();
  ASSERT_EQ(skills.size(), 4u);
  EXPECT_EQ(skills[0]["name"], "Pay rent");
  EXPECT_EQ(skills[0]["inputs"], Json::parse(R"(["amount"])"));
  EXPECT_EQ(skills[1]["name"], "Kept");
  EXPECT_EQ(skills[2]["name"], "Outside");
  EXPECT_EQ(skills[3]["name"], "Skill");
  calls_.clear();
  // The message carries just the id; the name in the request comes from the loaded list.
  message("runSkill", {{"id", "pay-rent"}});
  EXPECT_EQ(calls_, std::vector<std::string>{
                        "ask Run my taught skill Pay rent (id: pay-rent). Ask me for any missing inputs."});
}

// The panel is 420 wide and its top meets the pill's bottom edge. On the plain screen x is (1280 -
// 420) / 2 = 430 and the top is 268 + 480 = 748, which is 800 less 52. On the housing x is 756 -
// 210 = 546 and the top is 360 + 560 = 920.
TEST_F(HomePanelTest, HangsUnderThePillCentredOnTheHousingOrTheScreen) {
  make();
  EXPECT_FALSE(panel_->screenRect());
  panel_->show();
  ASSERT_TRUE(panel_->screenRect());
  EXPECT_EQ(panel_->screenRect()->x, 430);
  EXPECT_EQ(panel_->screenRect()->y, 268);
  EXPECT_EQ(panel_->screenRect()->height, 480);
  draw::Screen notch = draw::plainScreen({0, 0, 1512, 982}, 1);
  notch.topSafeAreaInset = 32;
  notch.auxiliaryTopLeftArea = draw::Rect{0, 950, 656, 32};
  notch.auxiliaryTopRightArea = draw::Rect{856, 950, 656, 32};
  make(false, notch);
  panel_->show();
  EXPECT_EQ(panel_->screenRect()->x, 546);
  EXPECT_EQ(panel_->screenRect()->y, 360);
  EXPECT_EQ(panel_->screenRect()->height, 560);
  // A hidden panel reports no rectangle, so there is no frame left that could hold a hover.
  panel_->hide();
  EXPECT_FALSE(panel_->screenRect());
}

// A plain file or a folder is opened directly. Anything that could run or lead elsewhere opens the
// folder it lies in, so the user still sees it, and a missing path opens nothing.
TEST(OpenResultSafely, OnlyInertFilesAndFoldersOpenThemselves) {
  test_support::TempDirectory scratch;
  scratch.write("plain.png", "x");
  scratch.write("tool", "#!/bin/sh\n");
  ::chmod((scratch / "tool").c_str(), 0755);
  // The launcher has no execute permission, so the mode bits alone would not tell it from a plain
  // file.
  scratch.write("app.desktop", "[Desktop Entry]\n");
  ::mkdir((scratch / "folder").c_str(), 0700);
  // The link leads to a harmless picture and still opens its folder: the entry itself is judged,
  // not its target.
  ASSERT_EQ(::symlink((scratch / "plain.png").c_str(), (scratch / "link.png").c_str()), 0);
  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"a plain file", scratch / "plain.png", {"file://" + std::string(scratch / "plain.png")}},
      {"a folder", scratch / "folder", {"file://" + std::string(scratch / "folder")}},
      {"a program opens its folder", scratch / "tool", {"file://" + std::string(scratch.path())}},
      {"a launcher opens its folder", scratch / "app.desktop", {"file://" + std::string(scratch.path())}},
      {"a link opens its folder", scratch / "link.png", {"file://" + std::string(scratch.path())}},
      {"a fifo opens its folder", scratch / "fifo", {"file://" + std::string(scratch.path())}},
      {"nothing there", scratch / "missing", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new recorder for each case, so the list holds what this one call opened.
    RecordingOpener opener;
    HomePanel::openResultSafely(opener, test.path);
    EXPECT_EQ(opener.opened, test.opened);
  }
}

}  // namespace
}  // namespace orvanel::app::presence
