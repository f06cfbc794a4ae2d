// The fakes' members with more than one line.
#include "app/live/fake_live_seams.h"

namespace orvanel::app {

// Records what the conversation asks of its collaborators and lets a test answer later. The
// realtime and teaching fakes write text lines; the hands fake queues a Request with the
// completion it was given. A test then calls complete, completeJson or completeScore, which find
// the oldest open request of a type through pending and run its completion.
std::vector<std::string> FakeLiveRealtime::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& call : calls) {
    // Searching backwards from position 0 can match only at the start, so an empty prefix returns
    // every line.
    if (call.rfind(prefix, 0) == 0) found.push_back(call);
  }
  return found;
}

bool FakeLiveRealtime::sendToolResult(const std::string& callId, const std::string& output,
                                      bool respond) {
  // A link that is not ready refuses whatever acceptToolResults says. The call is recorded either
  // way: a refused one reads "sendToolResult c1 ok silent refused".
  const bool accepted = ready && acceptToolResults;
  calls.push_back("sendToolResult " + callId + " " + output + (respond ? " respond" : " silent") +
                  (accepted ? "" : " refused"));
  return accepted;
}

bool FakeLiveRealtime::addContext(const std::string& id, const std::string& text,
                                  const std::vector<RealtimeImage>& images) {
  std::string line = "addContext " + id + " " + text;
  for (const RealtimeImage& image : images) line += " [" + image.jpeg + " " + image.detail + "]";
  const bool accepted = ready && acceptContext;
  calls.push_back(line + (accepted ? "" : " refused"));
  return accepted;
}

FakeLiveHands::Request* FakeLiveHands::pending(const std::string& type) {
  for (Request& request : requests) {
    // A request stored without a completion, as the failAtOnce paths do, was already answered
    // inside the call and must not hide a later open one.
    if (request.type == type && !request.answered && (request.completion || request.jsonCompletion || request.scoreCompletion))
      return &request;
  }
  return nullptr;
}

bool FakeLiveHands::complete(const std::string& type, const hands::HandsResult& result) {
  Request* request = pending(type);
  if (request == nullptr || !request->completion) return false;
  // Marked before the completion runs, so that a completion which itself answers the same type
  // reaches the next request and not this one again.
  request->answered = true;
  // A copy: the completion may make new requests.
  const Completion completion = request->completion;
  completion(result);
  return true;
}

bool FakeLiveHands::completeScore(double score) {
  Request* request = pending("addressing");
  if (request == nullptr || !request->scoreCompletion) return false;
  request->answered = true;
  const std::function<void(double)> completion = request->scoreCompletion;
  completion(score);
  return true;
}

void FakeLiveHands::learn(const std::string& folder, Completion completion) {
  Request request;
  request.type = "learn";
  request.text = folder;
  request.completion = std::move(completion);
  requests.push_back(std::move(request));
}

void FakeLiveHands::addressing(const std::string& utterance, const std::optional<std::string>& question,
                               std::function<void(double)> completion) {
  Request request;
  request.type = "addressing";
  request.text = utterance;
  request.question = question;
  request.scoreCompletion = std::move(completion);
  requests.push_back(std::move(request));
}

std::optional<std::string> FakeTeaching::start() {
  lines.push_back("start");
  // A failed start leaves recording false, so a stop that follows returns nothing.
  if (startFailure) return startFailure;
  recording = true;
  return std::nullopt;
}

std::optional<TeachSummary> FakeTeaching::stop() {
  lines.push_back("stop");
  if (!recording) return std::nullopt;
  recording = false;
  return summary;
}

bool FakeLiveHands::completeJson(const std::string& type, const Json& reply) {
  Request* request = pending(type);
  // False also when the request found waits for another kind of answer: a "learn" request has only
  // a plain completion, so complete must answer it.
  if (request == nullptr || !request->jsonCompletion) return false;
  request->answered = true;
  const std::function<void(Json)> completion = request->jsonCompletion;
  completion(reply);
  return true;
}

void FakeLiveHands::run(const std::string& request, Completion completion) {
  if (failAtOnce) {
    // Kept in the queue without its completion: the test can still see the request, but pending
    // passes over it. It is stored before the completion runs, so requests made by that completion
    // come after it.
    requests.push_back(Request{"quick", request, {}, {}, nullptr, nullptr, nullptr});
    completion(hands::HandsResult::failed(*failAtOnce));
    return;
  }
  requests.push_back(Request{"quick", request, {}, {}, std::move(completion), nullptr, nullptr});
}

std::string FakeLiveHands::startTask(const std::string& brief, QuestionHandler onQuestion,
                                     Completion completion) {
  // The number is taken before the failure check, so a failed start uses one up: after a failed
  // "req-1" the next start is "req-2".
  const std::string id = "req-" + std::to_string(nextId++);
  if (failAtOnce) {
    requests.push_back(Request{"task", brief, {}, {}, nullptr, std::move(onQuestion), nullptr});
    // Runs before the id is returned, so the caller's completion must cope with a task whose id it
    // does not know yet.
    completion(hands::HandsResult::failed(*failAtOnce));
    return id;
  }
  requests.push_back(
      Request{"task", brief, {}, {}, std::move(completion), std::move(onQuestion), nullptr});
  return id;
}

std::string FakeLiveHands::startSkill(const std::string& skill,
                                      const std::map<std::string, std::string>& inputs,
                                      QuestionHandler onQuestion, Completion completion) {
  const std::string id = "req-" + std::to_string(nextId++);
  requests.push_back(
      Request{"skill", skill, inputs, {}, std::move(completion), std::move(onQuestion), nullptr});
  return id;
}

void FakeLiveHands::match(const std::string& request, std::function<void(Json)> completion) {
  // The reply is JSON, so the test delivers it with completeJson("match", ...); complete would
  // return false.
  requests.push_back(Request{"match", request, {}, {}, nullptr, nullptr, std::move(completion)});
}

void FakeLiveHands::skills(std::function<void(Json)> completion) {
  requests.push_back(Request{"skills", "", {}, {}, nullptr, nullptr, std::move(completion)});
}

void FakeLiveHands::revise(const std::string& skill, const std::string& changes,
                           Completion completion) {
  requests.push_back(
      Request{"revise", skill, {}, changes, std::move(completion), nullptr, nullptr});
}

}  // namespace orvanel::app
