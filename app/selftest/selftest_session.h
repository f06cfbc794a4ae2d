// SelfTestSession: the voice session as the self-test drives it. The harness reaches the
// conversation only through this seam, so its checks run against a scripted session in
// tests and against the app's own conversation in a real run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::app::selftest {

// What the session tells the harness. Each is called on the loop thread; unset ones are
// never called.
struct SelfTestEvents {
  std::function<void(const std::string& state)> onState;  // the state's raw value
  std::function<void(const std::string& text)> onHeard;
  std::function<void(const std::string& text)> onSay;
  std::function<void(const std::string& status, const std::string& message)> onResult;
  std::function<void(const std::string& name)> onTeachLearned;
  std::function<void(const std::string& message)> onTeachFailed;
  // The names of the offered skills and the handler that picks one by index.
  std::function<void(const std::vector<std::string>& names, std::function<void(std::size_t)> pick)>
      onSkillOptions;
};

// The harness's speech output: counts what the session plays and how often it cuts a reply
// off. Nothing is played aloud.
struct SpeakerCounts {
  std::uint64_t bytes = 0;
  std::uint64_t flushes = 0;
};

class SelfTestSession {
 public:
  virtual ~SelfTestSession() = default;
  // Replaces the handlers the session calls.
  virtual void connect(SelfTestEvents events) = 0;
  virtual void start() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void micAudio(std::string_view pcm) = 0;
  // A typed request in the current thread.
  virtual void type(const std::string& text) = 0;
  virtual std::string state() const = 0;  // raw value, for example "live"
  virtual bool taskRunning() const = 0;
  virtual std::optional<std::string> taskQuestion() const = 0;
  // Drops the realtime connection as a network failure would.
  virtual void simulateDrop() = 0;
  // Sends SIGKILL to exactly the session's current action-service process; false when the
  // session holds none at this moment (nothing is signalled then).
  virtual bool killActionService() = 0;
  // Stops the action-service client, which also ends the launcher's service.
  virtual void stopActionService() = 0;
  virtual void startTeaching() = 0;
  virtual void stopTeaching() = 0;
  virtual bool teaching() const = 0;
  virtual void refreshSkills() = 0;
  virtual void narration(const std::string& text) = 0;
};

}  // namespace orvanel::app::selftest
