// The collaborators of the conversation (`Live`), each seen through the few calls the
// conversation makes. The app passes the real ones (the realtime client, the action-service
// client, the screen-context reader...), tests and the probe pass fakes and stand-ins.
//
// Everything here is called on the main loop's thread, and every completion and callback is
// delivered there, never from inside the call that started the work unless noted.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hands/hands_result.h"
#include "base/clock.h"
#include "app/teach/teach_recorder.h"
#include "app/speech/realtime/realtime_client.h"
#include "app/speech/realtime/realtime_event.h"
#include "base/json.h"

namespace orvanel::app::hands {
class Hands;
}  // namespace orvanel::app::hands

namespace orvanel::app {

// The realtime speech link, as the conversation uses it.
class LiveRealtime {
 public:
  virtual ~LiveRealtime() = default;
  // The one subscriber, called synchronously in arrival order.
  std::function<void(const RealtimeEvent&)> onEvent;

  virtual void connect() = 0;
  virtual void retryNow() = 0;
  virtual void simulateDrop() = 0;
  virtual void restartForVoice() = 0;
  virtual int connection() const = 0;
  virtual bool isReady() const = 0;
  virtual bool hasPendingSpeech() const = 0;
  virtual void userInterrupted() = 0;
  virtual void setSkills(const Json& skills) = 0;
  virtual void sendAudio(std::string_view pcm) = 0;
  virtual void clearInput() = 0;
  virtual void cancelResponse() = 0;
  virtual void sendSystemMessage(const std::string& text) = 0;
  virtual void sendUserText(const std::string& text) = 0;
  virtual void createResponse() = 0;
  // Teaching mode: the teaching instructions, and turns the service no longer answers.
  virtual void setTeaching(bool teaching) = 0;
  // A text-only response in which the model notes what it heard and may raise a hand.
  virtual void silentThink() = 0;
  virtual void addSystemNote(const std::string& text) = 0;
  // Replaces the "history_recent" item of the current conversation; an empty note only
  // removes it.
  virtual void replaceHistoryNote(const std::string& note) = 0;
  // True when the output item was sent on a ready connection.
  virtual bool sendToolResult(const std::string& callId, const std::string& output,
                              bool respond) = 0;
  virtual bool addContext(const std::string& id, const std::string& text,
                          const std::vector<RealtimeImage>& images) = 0;
  virtual void deleteItem(const std::string& id) = 0;
  virtual void previewVoice() = 0;
};

// The action-service client, as the conversation uses it. Completions run exactly once;
// a failure the client makes up itself may be reported before the call returns.
class LiveHands {
 public:
  using Completion = std::function<void(const hands::HandsResult&)>;
  using QuestionHandler = std::function<void(const std::string&)>;
  virtual ~LiveHands() = default;
  // Every progress line of a pending request.
  std::function<void(const std::string&)> onProgress;

  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void run(const std::string& request, Completion completion) = 0;
  // Both return the request id.
  virtual std::string startTask(const std::string& brief, QuestionHandler onQuestion,
                                Completion completion) = 0;
  virtual std::string startSkill(const std::string& skill,
                                 const std::map<std::string, std::string>& inputs,
                                 QuestionHandler onQuestion, Completion completion) = 0;
  virtual void cancel(const std::string& id) = 0;
  virtual void answer(const std::string& id, const std::string& text) = 0;
  // The reply's message as a JSON object, else the empty object.
  virtual void match(const std::string& request, std::function<void(Json)> completion) = 0;
  // The reply's message as a JSON array of objects, else the empty array.
  virtual void skills(std::function<void(Json)> completion) = 0;
  virtual void revise(const std::string& skill, const std::string& changes,
                      Completion completion) = 0;
  // Writes a skill up from the recording in `folder` ("learn").
  virtual void learn(const std::string& folder, Completion completion) = 0;
  // How much `utterance` was addressed to the assistant: the reply's number, else 0.
  virtual void addressing(const std::string& utterance, const std::optional<std::string>& question,
                          std::function<void(double)> completion) = 0;
  // The real client behind this one, for the app shell; none for a fake.
  virtual std::shared_ptr<hands::Hands> client() const { return nullptr; }
};

// One observation of the screen: the front app's name and the observed text.
struct ScreenSnapshot {
  std::string app;
  std::string text;
};

// The screen-context reader of spoken requests.
class ScreenReader {
 public:
  virtual ~ScreenReader() = default;
  // Delivers one snapshot, or none, later on the loop. With `finalOnly` false the reader
  // delivers within its own time limit with what it has.
  virtual void capture(bool finalOnly,
                       std::function<void(std::optional<ScreenSnapshot>)> completion) = 0;
  // The note for the speech model made from a snapshot's text.
  virtual std::string voiceText(const std::string& text) const = 0;
};

// What the user circled: the "[what you circled]" text and JPEG crops.
struct PointedNote {
  std::string text;
  std::vector<std::string> images;
};

// The activity history, as the conversation uses it.
class LiveHistory {
 public:
  virtual ~LiveHistory() = default;
  // A user-facing history failure.
  std::function<void(const std::string&)> onError;
  // Raised after the stored block summaries changed.
  std::function<void()> onSummariesChanged;
  // The blocks of the local day that holds `day`, as a JSON array, later on the loop.
  virtual void blocks(WallTime day, std::function<void(Json)> completion) = 0;
  // The earlier-today note of those blocks; empty when none qualifies.
  virtual std::string note(const Json& blocks) const = 0;
  // The search's text for the speech model, later on the loop.
  virtual void search(const std::string& query, std::function<void(std::string)> completion) = 0;
};

// The demonstration recorder and the live teaching feed, as the conversation uses them.
class LiveTeaching {
 public:
  virtual ~LiveTeaching() = default;
  // The recorder's activity lines and milestone lines while it records.
  std::function<void(const std::string&)> onAction;
  std::function<void(const std::string&)> onMilestone;

  virtual bool isRecording() const = 0;
  // Begins a recording: nothing, or the sentence for the user why it could not.
  virtual std::optional<std::string> start() = 0;
  // Ends the running recording; nothing when none runs.
  virtual std::optional<TeachSummary> stop() = 0;
  // Before a stop whose recording is thrown away: the screenshots under way and those still
  // to come are given up at once instead of being waited for. The next start() takes
  // screenshots again.
  virtual void abandon() {}
  // Appends a narration line to a running recording; nothing otherwise.
  virtual void narration(const std::string& text) = 0;
  // Pulls the stills of a finished recording off the loop; `done` runs later on the loop.
  virtual void extractFrames(const TeachSummary& summary, std::function<void()> done) = 0;
  // Moves the recording's videos into a learned skill's folder.
  virtual void archive(const TeachSummary& summary, const std::string& folder) = 0;

  // The live feed into the conversation.
  virtual void startFeed() = 0;
  virtual void stopFeed() = 0;
  virtual void feedAction(const std::string& line) = 0;
  virtual void feedMilestone(const std::string& line) = 0;
  // The user began to speak during a demonstration.
  virtual void userSpeaking() = 0;
};

}  // namespace orvanel::app
