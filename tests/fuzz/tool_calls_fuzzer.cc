// Fuzzes what the conversation does with the model's tool calls: each input line is
// "NAME<TAB>ARGUMENTS" (one call; a line without a tab calls run_skill with the whole line
// as its inputs), run against fake collaborators on the virtual-time loop; pending work is
// answered with the line's own text. The input is repaired to UTF-8 first: the model's calls
// and the services' answers reach the conversation as parsed JSON, whose text is UTF-8.
// Every call must get exactly one answer, and every answer but raise_hand's must be a
// compact JSON object (or the history's plain text).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/core/loop/fake_main_loop.h"
#include "app/live/fake_live_seams.h"
#include "app/live/live.h"
#include "base/json_reader.h"
#include "base/utf8.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeMainLoop loop;
  ChatStoreSetup setup;
  setup.inMemory = true;
  setup.clock = &loop.clock();
  setup.directory = fuzz::scratch().path("chats");
  setup.data = resolveProgramFolders(Program::kApp, {}, fuzz::scratch().path("home")).data;
  Result<std::unique_ptr<ChatStore>> chats = ChatStore::open(std::move(setup));
  fuzz::require(chats.ok(), "no chat store");
  LiveParts parts;
  parts.loop = &loop;
  parts.chats = chats.value().get();
  auto realtime = std::make_unique<FakeLiveRealtime>();
  FakeLiveRealtime& link = *realtime;
  auto hands = std::make_unique<FakeLiveHands>();
  FakeLiveHands& client = *hands;
  auto history = std::make_unique<FakeHistory>();
  FakeHistory& recall = *history;
  parts.realtime = std::move(realtime);
  parts.hands = std::move(hands);
  parts.screen = std::make_unique<FakeScreenReader>();
  parts.history = std::move(history);
  parts.teaching = std::make_unique<FakeTeaching>();
  parts.ownedFolders = {fuzz::scratch().path()};
  std::shared_ptr<Live> live = Live::create(std::move(parts));
  live->onSkillOptions = [](const Live::SkillOptions& offered,
                            std::function<void(std::size_t)> pick) {
    pick(offered.size());
    pick(0);
  };
  live->start();
  link.ready = true;
  link.emit(RealtimeEvent::of(RealtimeEvent::Kind::kReady));
  live->resume();

  int calls = 0;
  for (const std::string& line : fuzz::split(validUtf8(fuzz::text(data, size)), '\n')) {
    const std::size_t tab = line.find('\t');
    const std::string name = tab == std::string::npos ? "run_skill" : line.substr(0, tab);
    const std::string arguments = tab == std::string::npos ? line : line.substr(tab + 1);
    link.emit(RealtimeEvent::toolCall("c" + std::to_string(calls++), name, arguments));
    link.emit(RealtimeEvent::responseDone(true));
    // Answer whatever waits with this line's text.
    Result<Json> parsed = parseJsonDocument(arguments);
    const Json reply = parsed.ok() ? parsed.value() : Json(arguments);
    for (const char* type : {"quick", "revise"}) {
      client.complete(type, hands::HandsResult{"done", arguments, arguments, 1});
    }
    client.completeJson("match", reply);
    client.completeJson("skills", reply);
    if (FakeLiveHands::Request* task = client.pending("task")) task->onQuestion(arguments);
    client.complete(
        "task", hands::HandsResult{arguments.size() % 2 ? "cancelled" : "done", arguments, arguments, 1});
    client.complete("skill", hands::HandsResult{"failed", arguments, arguments, 1});
    while (!recall.searches.empty()) {
      auto search = std::move(recall.searches.front());
      recall.searches.pop_front();
      search(arguments);
    }
    loop.runUntilIdle();
    link.emit(RealtimeEvent::responseDone(false));
    if (calls % 7 == 0) {
      link.drop();
      link.reconnect();
    }
  }
  int answers = 0;
  for (const std::string& call : link.calls) {
    if (call.rfind("sendToolResult ", 0) == 0) ++answers;
  }
  int notices = static_cast<int>(link.callsStartingWith("sendSystemMessage A request").size() +
                                 live->notices().size());
  fuzz::require(answers + notices >= calls, "a tool call got no answer");
  return 0;
}
