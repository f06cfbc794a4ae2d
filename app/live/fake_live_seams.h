// Fakes of the conversation's collaborators for tests: each records every call as one
// line ("deleteItem ctx_now", "sendUserText hi", ...) and keeps completions for the test to
// deliver when it likes, so completions can overtake each other.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/live/live_seams.h"

namespace orvanel::app {

class FakeLiveRealtime final : public LiveRealtime {
 public:
  std::vector<std::string> calls;
  int connectionNumber = 1;
  bool ready = false;
  bool pendingSpeech = false;
  bool acceptToolResults = true;  // when ready
  bool acceptContext = true;      // when ready

  // The service's side.
  void emit(const RealtimeEvent& event) {
    if (onEvent) onEvent(event);
  }
  // A new ready connection, as the client reports it.
  void reconnect() {
    ++connectionNumber;
    ready = true;
    emit(RealtimeEvent::of(RealtimeEvent::Kind::kReady));
  }
  void drop() {
    ready = false;
    emit(RealtimeEvent::withText(RealtimeEvent::Kind::kDisconnected, "dropped"));
  }
  // The calls whose line begins with `prefix`.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const;

  void connect() override { calls.push_back("connect"); }
  void retryNow() override { calls.push_back("retryNow"); }
  void simulateDrop() override { calls.push_back("simulateDrop"); }
  void restartForVoice() override { calls.push_back("restartForVoice"); }
  int connection() const override { return connectionNumber; }
  bool isReady() const override { return ready; }
  bool hasPendingSpeech() const override { return pendingSpeech; }
  void userInterrupted() override { calls.push_back("userInterrupted"); }
  void setSkills(const Json& skills) override { calls.push_back("setSkills " + skills.dump()); }
  void sendAudio(std::string_view pcm) override {
    calls.push_back("sendAudio " + std::to_string(pcm.size()));
  }
  void clearInput() override { calls.push_back("clearInput"); }
  void cancelResponse() override { calls.push_back("cancelResponse"); }
  void sendSystemMessage(const std::string& text) override {
    calls.push_back("sendSystemMessage " + text);
  }
  void sendUserText(const std::string& text) override { calls.push_back("sendUserText " + text); }
  void createResponse() override { calls.push_back("createResponse"); }
  void setTeaching(bool teaching) override {
    calls.push_back(std::string("setTeaching ") + (teaching ? "true" : "false"));
  }
  void silentThink() override { calls.push_back("silentThink"); }
  void addSystemNote(const std::string& text) override { calls.push_back("addSystemNote " + text); }
  void replaceHistoryNote(const std::string& note) override {
    calls.push_back("replaceHistoryNote " + note);
  }
  bool sendToolResult(const std::string& callId, const std::string& output, bool respond) override;
  bool addContext(const std::string& id, const std::string& text,
                  const std::vector<RealtimeImage>& images) override;
  void deleteItem(const std::string& id) override { calls.push_back("deleteItem " + id); }
  void previewVoice() override { calls.push_back("previewVoice"); }
};

class FakeLiveHands final : public LiveHands {
 public:
  struct Request {
    std::string type;  // "quick", "task", "skill", "match", "skills", "revise", "learn", "addressing"
    std::string text;  // the request, brief, skill name, skill id, folder or utterance
    std::map<std::string, std::string> inputs;
    std::string changes;
    Completion completion;
    QuestionHandler onQuestion;
    std::function<void(Json)> jsonCompletion;
    bool answered = false;
    std::optional<std::string> question = std::nullopt;  // of an addressing request
    std::function<void(double)> scoreCompletion = nullptr;
  };
  std::deque<Request> requests;
  std::vector<std::string> calls;  // start, stop, cancel ID, answer ID TEXT
  int nextId = 1;
  // Fails every start and quick request at once, inside the call, as an unreachable
  // service does.
  std::optional<std::string> failAtOnce;

  // The first request of the type that has not been answered yet; nullptr when none.
  Request* pending(const std::string& type);
  // Answers the first pending request of the type; false when there is none.
  bool complete(const std::string& type, const hands::HandsResult& result);
  bool completeJson(const std::string& type, const Json& reply);
  bool completeScore(double score);

  void start() override { calls.push_back("start"); }
  void stop() override { calls.push_back("stop"); }
  void run(const std::string& request, Completion completion) override;
  std::string startTask(const std::string& brief, QuestionHandler onQuestion,
                        Completion completion) override;
  std::string startSkill(const std::string& skill, const std::map<std::string, std::string>& inputs,
                         QuestionHandler onQuestion, Completion completion) override;
  void cancel(const std::string& id) override { calls.push_back("cancel " + id); }
  void answer(const std::string& id, const std::string& text) override {
    calls.push_back("answer " + id + " " + text);
  }
  void match(const std::string& request, std::function<void(Json)> completion) override;
  void skills(std::function<void(Json)> completion) override;
  void revise(const std::string& skill, const std::string& changes, Completion completion) override;
  void learn(const std::string& folder, Completion completion) override;
  void addressing(const std::string& utterance, const std::optional<std::string>& question,
                  std::function<void(double)> completion) override;
};

// A screen reader whose captures the test completes by hand, in any order.
class FakeScreenReader final : public ScreenReader {
 public:
  std::deque<std::function<void(std::optional<ScreenSnapshot>)>> captures;
  void capture(bool, std::function<void(std::optional<ScreenSnapshot>)> completion) override {
    captures.push_back(std::move(completion));
  }
  std::string voiceText(const std::string& text) const override { return "[screen] " + text; }
};

class FakeHistory final : public LiveHistory {
 public:
  std::deque<std::function<void(Json)>> blockRequests;
  std::deque<std::function<void(std::string)>> searches;
  std::vector<std::string> queries;
  std::string noteText = "Earlier today: a note.";
  void blocks(WallTime, std::function<void(Json)> completion) override {
    blockRequests.push_back(std::move(completion));
  }
  std::string note(const Json&) const override { return noteText; }
  void search(const std::string& query, std::function<void(std::string)> completion) override {
    queries.push_back(query);
    searches.push_back(std::move(completion));
  }
};

// A recorder and feed that record every call as one line ("start", "stop", "narration TEXT",
// "feed start", "feed action LINE", "extract FOLDER", "archive FOLDER INTO"...). Starts
// fail with `startFailure` when set; stop answers `summary` with this folder.
class FakeTeaching final : public LiveTeaching {
 public:
  bool recording = false;
  std::vector<std::string> lines;
  std::optional<std::string> startFailure;
  TeachSummary summary{"/rec/R1", 3, 3, 0, 20.0, {}, nullptr};
  // The stills' completions, for the test to run when it likes.
  std::deque<std::function<void()>> extractions;

  bool isRecording() const override { return recording; }
  std::optional<std::string> start() override;
  std::optional<TeachSummary> stop() override;
  void abandon() override { lines.push_back("abandon"); }
  void narration(const std::string& text) override {
    if (recording && !text.empty()) lines.push_back("narration " + text);
  }
  void extractFrames(const TeachSummary& recording, std::function<void()> done) override {
    lines.push_back("extract " + recording.directory);
    extractions.push_back(std::move(done));
  }
  void archive(const TeachSummary& recording, const std::string& folder) override {
    lines.push_back("archive " + recording.directory + " " + folder);
  }
  void startFeed() override { lines.push_back("feed start"); }
  void stopFeed() override { lines.push_back("feed stop"); }
  void feedAction(const std::string& line) override { lines.push_back("feed action " + line); }
  void feedMilestone(const std::string& line) override { lines.push_back("feed milestone " + line); }
  void userSpeaking() override { lines.push_back("userSpeaking"); }
};

}  // namespace orvanel::app
