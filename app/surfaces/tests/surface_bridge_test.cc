/*
 * Drives WebSurface through a RecordingWebView, which keeps the loads and scripts it is given and
 * lets a test post message bodies as the page would. Messages sent before the page's "ready" are
 * queued; that message flushes them, then raises onMessage and then onReady. The tests read the
 * recorded scripts back to check order, kind and text. They also cover malformed bodies and a
 * surface destroyed before or during a message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/surfaces/bridge/recording_views.h"
#include "app/surfaces/bridge/web_surface.h"

namespace orvanel::app::surfaces {
namespace {

// The messages the page received, in order, with the script that carried each.
std::vector<std::string> received(const RecordingWebView& view) {
  // Gives entries such as send:{"type":"first"}. A script that cannot be read back becomes "?" and
  // its raw text, so a failed comparison shows what was run.
  std::vector<std::string> out;
  for (const std::string& script : view.scripts) {
    const auto read = readSurfaceScript(script);
    out.push_back(read ? std::string(scriptKindName(read->kind)) + ":" + read->message.dump() : "?" + script);
  }
  return out;
}

TEST(SurfaceBridge, LoadsThePageOnItsPrivateSchemeWithTheFragment) {
  auto view = std::make_shared<RecordingWebView>();
  // Both surfaces share one view, so their loads land in the same list in construction order; the
  // fragment follows the page name after "#".
  WebSurface plain(view, "settings");
  WebSurface skills(view, "home", "skills");
  EXPECT_EQ(view->loads, (std::vector<std::string>{"corvantis-web://app/settings.html",
                                                   "corvantis-web://app/home.html#skills"}));
}

TEST(SurfaceBridge, QueuedMessagesRunInOrderBeforeTheOwnersReactionToReady) {
  auto view = std::make_shared<RecordingWebView>();
  WebSurface surface(view, "settings");
  std::vector<std::string> events;
  // Recording the script count at the time of the call proves the order: 3 means the whole queue
  // had run before the owner heard of "ready". The state sent from inside the handler then becomes
  // the fourth script.
  surface.onMessage = [&](const std::string& type, const Json&) {
    events.push_back("message " + type + " after " + std::to_string(view->scripts.size()) + " scripts");
    surface.send(Json{{"type", "state"}});
  };
  surface.onReady = [&] { events.push_back("ready"); };

  surface.send(Json{{"type", "first"}});
  // Before "ready" the two update calls are queued like plain sends. They later arrive with kind
  // "send", and the open-thread flag has no effect on them.
  surface.updateSettings(Json{{"type", "second"}});
  surface.updateHome(Json{{"type", "third"}}, true);
  EXPECT_TRUE(view->scripts.empty());

  view->post(R"({"type":"ready"})");
  EXPECT_EQ(received(*view), (std::vector<std::string>{R"(send:{"type":"first"})", R"(send:{"type":"second"})",
                                                       R"(send:{"type":"third"})", R"(send:{"type":"state"})"}));
  EXPECT_EQ(events, (std::vector<std::string>{"message ready after 3 scripts", "ready"}));
  EXPECT_TRUE(surface.ready());

  // Once ready, the two keeping variants run their wrappers.
  view->scripts.clear();
  surface.updateSettings(Json{{"type", "s"}});
  surface.updateHome(Json{{"type", "h"}});
  surface.updateHome(Json{{"type", "t"}}, true);
  ASSERT_EQ(view->scripts.size(), 3u);
  const auto settings = readSurfaceScript(view->scripts[0]);
  const auto home = readSurfaceScript(view->scripts[1]);
  const auto thread = readSurfaceScript(view->scripts[2]);
  ASSERT_TRUE(settings && home && thread);
  EXPECT_EQ(settings->kind, ScriptKind::kSettings);
  EXPECT_EQ(home->kind, ScriptKind::kHome);
  EXPECT_FALSE(home->onlyOpenThread);
  EXPECT_EQ(thread->kind, ScriptKind::kHome);
  EXPECT_TRUE(thread->onlyOpenThread);
  // The wrapper scripts look up the page's "name" and "replyText" elements by id, so renaming
  // either in a page must be matched in its wrapper.
  EXPECT_NE(view->scripts[0].find("getElementById(\"name\")"), std::string::npos);
  EXPECT_NE(view->scripts[1].find("getElementById(\"replyText\")"), std::string::npos);
}

TEST(SurfaceBridge, ASecondReadyFlushesNothingAndRaisesBothAgain) {
  auto view = std::make_shared<RecordingWebView>();
  WebSurface surface(view, "work");
  int messages = 0;
  int readies = 0;
  surface.onMessage = [&](const std::string&, const Json&) { ++messages; };
  surface.onReady = [&] { ++readies; };
  surface.send(Json{{"type", "a"}});
  view->post(R"({"type":"ready"})");
  // The first "ready" emptied the queue, so the script count stays at 1 while both callbacks run a
  // second time.
  view->post(R"({"type":"ready","again":true})");
  EXPECT_EQ(view->scripts.size(), 1u);
  EXPECT_EQ(messages, 2);
  EXPECT_EQ(readies, 2);
}

TEST(SurfaceBridge, IgnoresBodiesThatAreNotTypedObjects) {
  // Valid JSON is not enough: the body must be an object whose "type" is a string. A typed object
  // inside an array is refused too, as is one whose closing brace is missing.
  const std::vector<std::string> bodies = {
      R"("ready")", R"({})", R"({"kind":"ready"})", R"({"type":7})", R"({"type":null})", R"([{"type":"ready"}])",
      "not json", R"({"type":"ready")",
  };
  for (const std::string& body : bodies) {
    auto view = std::make_shared<RecordingWebView>();
    WebSurface surface(view, "home");
    int calls = 0;
    surface.onMessage = [&](const std::string&, const Json&) { ++calls; };
    surface.onReady = [&] { ++calls; };
    // The queued message makes a wrongly accepted body visible as a script, besides the callback
    // count.
    surface.send(Json{{"type", "queued"}});
    view->post(body);
    EXPECT_EQ(calls, 0) << body;
    EXPECT_FALSE(surface.ready()) << body;
    EXPECT_TRUE(view->scripts.empty()) << body;
  }
}

TEST(SurfaceBridge, DeliversTheWholeBodyWithItsType) {
  auto view = std::make_shared<RecordingWebView>();
  WebSurface surface(view, "home");
  Json seen;
  std::string seenType;
  surface.onMessage = [&](const std::string& type, const Json& body) {
    seenType = type;
    seen = body;
  };
  view->post(R"({"type":"reply","id":"T1","text":"hi \ud800"})");
  EXPECT_EQ(seenType, "reply");
  EXPECT_EQ(seen, (Json{{"type", "reply"}, {"id", "T1"}, {"text", "hi \xEF\xBF\xBD"}}));
}

TEST(SurfaceBridge, ALateMessageAfterTheSurfaceIsGoneReachesNothing) {
  auto view = std::make_shared<RecordingWebView>();
  int calls = 0;
  {
    WebSurface surface(view, "settings");
    surface.onMessage = [&](const std::string&, const Json&) { ++calls; };
    surface.onReady = [&] { ++calls; };
  }
  // The test's shared pointer keeps the view alive after the surface, so the view can still post;
  // the surface must have detached itself by then.
  view->post(R"({"type":"ready"})");
  EXPECT_EQ(calls, 0);
}

TEST(SurfaceBridge, AnOwnerMayDropTheSurfaceWhileHandlingReady) {
  auto view = std::make_shared<RecordingWebView>();
  auto surface = std::make_unique<WebSurface>(view, "settings");
  int readies = 0;
  // The surface is destroyed inside its own onMessage, which runs before onReady. After that
  // callback the bridge has to notice that its owner is gone and not raise onReady.
  surface->onMessage = [&](const std::string&, const Json&) { surface.reset(); };
  surface->onReady = [&] { ++readies; };
  view->post(R"({"type":"ready"})");
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(readies, 0);
}

TEST(SurfaceBridge, MessagesCarryTheWritersTextAndUnwritableOnesAreDropped) {
  auto view = std::make_shared<RecordingWebView>();
  WebSurface surface(view, "home");
  view->post(R"({"type":"ready"})");
  // Each "/" is written as "\/", so the text can never form a closing script tag, while the page
  // still reads the same string. The keys come out sorted, "text" before "type".
  surface.send(Json{{"type", "x"}, {"text", "</script><b>a/b</b>"}});
  // Infinity has no JSON form, so the whole message is dropped rather than sent with a changed
  // value; the count below stays at 1.
  surface.send(Json{{"type", "x"}, {"value", std::numeric_limits<double>::infinity()}});
  ASSERT_EQ(view->scripts.size(), 1u);
  EXPECT_EQ(view->scripts[0], R"(Orvanel.receive({"text":"<\/script><b>a\/b<\/b>","type":"x"}))");
}

}  // namespace
}  // namespace orvanel::app::surfaces
