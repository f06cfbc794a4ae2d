// The real collaborators of the conversation behind its seams (the realtime client and the
// action-service client), and the stand-ins used where the screen-context reader, the
// activity history or the teaching recorder are not connected.
#pragma once

#include <memory>

#include "app/hands/hands.h"
#include "app/live/live_seams.h"
#include "app/speech/realtime/realtime_client.h"

namespace orvanel::app {

// The conversation's realtime link: owns the client.
class RealtimeLink final : public LiveRealtime {
 public:
  // Takes over the client's onEvent and forwards to this link's onEvent, looked up at each event:
  // a subscriber may be set later, and events before that are dropped. The handler holds a plain
  // `this`, which works because the link owns the client and destroys it before the base class's
  // onEvent.
  explicit RealtimeLink(std::unique_ptr<RealtimeClient> client);
  // The reference is good only as long as the link. Assigning onEvent on the client directly would
  // cut the conversation off from its events.
  RealtimeClient& client() { return *client_; }

  // The overrides below add no state or checks of their own; readiness and connection numbers are
  // whatever the client reports at that moment.
  void connect() override { client_->connect(); }
  void retryNow() override { client_->retryNow(); }
  void simulateDrop() override { client_->simulateDrop(); }
  void restartForVoice() override { client_->restartForVoice(); }
  int connection() const override { return client_->connection(); }
  bool isReady() const override { return client_->isReady(); }
  bool hasPendingSpeech() const override { return client_->hasPendingSpeech(); }
  void userInterrupted() override { client_->userInterrupted(); }
  void setSkills(const Json& skills) override { client_->setSkills(skills); }
  void sendAudio(std::string_view pcm) override { client_->sendAudio(pcm); }
  void clearInput() override { client_->clearInput(); }
  void cancelResponse() override { client_->cancelResponse(); }
  void sendSystemMessage(const std::string& text) override { client_->sendSystemMessage(text); }
  void sendUserText(const std::string& text) override { client_->sendUserText(text); }
  void createResponse() override { client_->createResponse(); }
  void setTeaching(bool teaching) override { client_->setTeaching(teaching); }
  void silentThink() override { client_->silentThink(); }
  void addSystemNote(const std::string& text) override { client_->addSystemNote(text); }
  void replaceHistoryNote(const std::string& note) override { client_->replaceHistoryNote(note); }
  bool sendToolResult(const std::string& callId, const std::string& output, bool respond) override {
    return client_->sendToolResult(callId, output, respond);
  }
  // The result must be passed on unchanged: Live::deliverPointedContext records the connection as
  // served only when it is true.
  bool addContext(const std::string& id, const std::string& text,
                  const std::vector<RealtimeImage>& images) override {
    return client_->addContext(id, text, images);
  }
  void deleteItem(const std::string& id) override { client_->deleteItem(id); }
  void previewVoice() override { client_->previewVoice(); }

 private:
  std::unique_ptr<RealtimeClient> client_;
};

// The conversation's action-service client: shares the app's client.
class HandsLink final : public LiveHands {
 public:
  // Claims the client's single onProgress slot, replacing the handler that was there, so a second
  // link on the same client would take the progress lines away from the first.
  explicit HandsLink(std::shared_ptr<hands::Hands> hands);
  // Puts an empty handler in the slot, because the installed one points to this object and the
  // shared client could still call it afterwards.
  ~HandsLink() override;

  void start() override { hands_->start(); }
  void stop() override { hands_->stop(); }
  // The client's run takes a further optional argument, which the conversation does not use and
  // which is passed as empty.
  void run(const std::string& request, Completion completion) override {
    hands_->run(request, std::nullopt, std::move(completion));
  }
  // The returned id is what cancel and answer expect. A failure may reach the completion before
  // this returns, so the completion must not rely on the caller having stored the id.
  std::string startTask(const std::string& brief, QuestionHandler onQuestion,
                        Completion completion) override {
    return hands_->startTask(brief, std::move(onQuestion), std::move(completion));
  }
  std::string startSkill(const std::string& skill, const std::map<std::string, std::string>& inputs,
                         QuestionHandler onQuestion, Completion completion) override {
    return hands_->startSkill(skill, inputs, std::move(onQuestion), std::move(completion));
  }
  void cancel(const std::string& id) override { hands_->cancel(id); }
  void answer(const std::string& id, const std::string& text) override { hands_->answer(id, text); }
  void match(const std::string& request, std::function<void(Json)> completion) override {
    hands_->match(request, std::move(completion));
  }
  void skills(std::function<void(Json)> completion) override {
    hands_->skills(std::move(completion));
  }
  void revise(const std::string& skill, const std::string& changes,
              Completion completion) override {
    hands_->revise(skill, changes, std::move(completion));
  }
  void learn(const std::string& folder, Completion completion) override {
    hands_->learn(folder, std::move(completion));
  }
  void addressing(const std::string& utterance, const std::optional<std::string>& question,
                  std::function<void(double)> completion) override {
    hands_->addressing(utterance, question, std::move(completion));
  }
  // Hands out shared ownership, so the client can live on after this link is gone.
  std::shared_ptr<hands::Hands> client() const override { return hands_; }

 private:
  std::shared_ptr<hands::Hands> hands_;
};

// A screen reader that delivers nothing (on a later turn) and leaves text as it is.
class SilentScreenReader final : public ScreenReader {
 public:
  // The loop is held by reference and must outlive the reader.
  explicit SilentScreenReader(MainLoop& loop) : loop_(loop) {}
  // Posting keeps the completion from running inside capture, as callers expect of a real reader.
  // The task holds only the completion, not the reader, so it can still run after the reader is
  // destroyed. In Live::captureSpeechSnapshot the empty result ends at the `!snapshot` check, and
  // no screen note is added.
  void capture(bool, std::function<void(std::optional<ScreenSnapshot>)> completion) override {
    loop_.post([completion = std::move(completion)] { completion(std::nullopt); });
  }
  std::string voiceText(const std::string& text) const override { return text; }

 private:
  MainLoop& loop_;
};

// An activity history with no blocks: every search finds nothing, the note is empty.
class EmptyHistory final : public LiveHistory {
 public:
  static constexpr char kNoMatch[] = "No matching saved observations.";
  explicit EmptyHistory(MainLoop& loop) : loop_(loop) {}
  // The empty array goes through note, which gives "", and replaceHistoryNote then only removes
  // the old item. So Live::refreshHistoryNote needs no special case for a missing history.
  void blocks(WallTime, std::function<void(Json)> completion) override {
    loop_.post([completion = std::move(completion)] { completion(Json::array()); });
  }
  std::string note(const Json&) const override { return ""; }
  // The query is ignored. The answer is a sentence rather than an empty string, so the speech
  // model has something to report.
  void search(const std::string&, std::function<void(std::string)> completion) override {
    loop_.post([completion = std::move(completion)] { completion(kNoMatch); });
  }

 private:
  MainLoop& loop_;
};

// A teaching recorder that cannot record: every start fails with `message`.
class IdleTeaching final : public LiveTeaching {
 public:
  static constexpr char kUnavailable[] = "Teaching isn't available here.";
  bool isRecording() const override { return false; }
  // A value here means failure: the text is the reason to show the user, and an empty optional
  // would mean that recording had begun. This agrees with isRecording staying false and stop
  // returning nothing.
  std::optional<std::string> start() override { return kUnavailable; }
  std::optional<TeachSummary> stop() override { return std::nullopt; }
  void narration(const std::string&) override {}
  void extractFrames(const TeachSummary&, std::function<void()> done) override { done(); }
  void archive(const TeachSummary&, const std::string&) override {}
  // The feed calls do nothing, and this class never raises onAction or onMilestone. abandon is not
  // overridden because the base class already gives it an empty body.
  void startFeed() override {}
  void stopFeed() override {}
  void feedAction(const std::string&) override {}
  void feedMilestone(const std::string&) override {}
  void userSpeaking() override {}
};

}  // namespace orvanel::app
