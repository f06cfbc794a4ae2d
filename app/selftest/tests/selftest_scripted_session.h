// A voice session for the harness's tests: its state and task question are set by the test,
// and it records every call it gets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/selftest/selftest_session.h"

namespace orvanel::app::selftest {

// The data sits in Shared, outside the session, because the harness owns the session through a
// unique_ptr while the test keeps reading and steering it from outside. Shared must outlive every
// session that refers to it.
class ScriptedSession final : public SelfTestSession {
 public:
  struct Shared {
    // One log for several methods, in call order, with any text after the name, as in "type
    // hello". connect(), micAudio() and killActionService() leave no entry here.
    std::vector<std::string> calls;
    std::vector<std::string> audio;
    std::string state = "connecting";
    std::optional<std::string> question;
    bool taskRunning = false;
    bool holdsService = true;
    bool teaching = false;  // set by startTeaching, cleared by stopTeaching
    int kills = 0;
    SelfTestEvents events;
  };
  explicit ScriptedSession(Shared& shared) : shared_(shared) {}

  // Fires nothing itself. The test calls the stored handlers later, so it must wait until
  // connect() has run.
  void connect(SelfTestEvents events) override { shared_.events = std::move(events); }
  void start() override { shared_.calls.push_back("start"); }
  // Leaves state untouched; only the test moves it on from "connecting".
  void pause() override { shared_.calls.push_back("pause"); }
  void resume() override { shared_.calls.push_back("resume"); }
  void micAudio(std::string_view pcm) override { shared_.audio.emplace_back(pcm); }
  void type(const std::string& text) override { shared_.calls.push_back("type " + text); }
  std::string state() const override { return shared_.state; }
  bool taskRunning() const override { return shared_.taskRunning; }
  std::optional<std::string> taskQuestion() const override { return shared_.question; }
  void simulateDrop() override { shared_.calls.push_back("drop"); }
  bool killActionService() override {
    // Counts the attempt even when holdsService makes the answer false.
    ++shared_.kills;
    return shared_.holdsService;
  }
  void stopActionService() override { shared_.calls.push_back("stopActionService"); }
  void startTeaching() override {
    shared_.calls.push_back("startTeaching");
    shared_.teaching = true;
  }
  void stopTeaching() override {
    shared_.calls.push_back("stopTeaching");
    shared_.teaching = false;
  }
  bool teaching() const override { return shared_.teaching; }
  void refreshSkills() override { shared_.calls.push_back("refreshSkills"); }
  void narration(const std::string& text) override { shared_.calls.push_back("narration " + text); }

 private:
  Shared& shared_;
};

}  // namespace orvanel::app::selftest
