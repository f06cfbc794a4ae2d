// The model's tools: the dispatcher with its teaching gate, the one reply path of every
// answer, the six tools that are not about the background task, and typed requests.
#include <algorithm>

#include "app/voice/live/live.h"
#include "app/voice/tools/tool_text.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/random_uuid.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace orvanel::app {
namespace {

constexpr double kRaiseHandSpacingSeconds = 45;
// Limits what the user is shown; the model's answer still lists each option that was kept.
constexpr std::size_t kMostOfferedSkills = 3;

// A member copied as it is, or `fallback` when absent.
Json memberOr(const Json& object, std::string_view key, Json fallback) {
  const Json* value = jsonMember(object, key);
  return value != nullptr ? *value : fallback;
}

// All or nothing: one item that isn't a string empties the whole list, so ["a", 1] gives no
// entries rather than "a". A missing member or one that isn't an array also gives an empty list.
std::vector<std::string> stringList(const Json& object, std::string_view key) {
  std::vector<std::string> list;
  const Json* value = jsonMember(object, key);
  if (value == nullptr || !value->is_array()) return list;
  for (const Json& item : *value) {
    if (!item.is_string()) return {};
    list.push_back(item.get<std::string>());
  }
  return list;
}

}  // namespace

// Tools take one of two routes. Those that may answer later, from a callback, get the call id and
// connection and reply for themselves; the others return their answer as text, sent once at the
// end. raise_hand fits neither and goes straight to the link.
void Live::runTool(const std::string& callId, const std::string& name,
                   const std::string& arguments) {
  const Json parsed = toolArguments(arguments);
  trace("tool " + firstCharacters(name, kLoggedCharacters) + " " +
        firstCharacters(arguments, kLoggedCharacters));
  // Noted before the tool runs, so that a late answer can be told from one that belongs to the
  // current connection.
  const int connection = realtime_->connection();
  // During a demonstration only these two tools get through. The others, unknown names included,
  // are answered with a refusal instead of being left without a reply.
  if (teaching() && name != "raise_hand" && name != "end_teaching") {
    sendToolResult(
        callId,
        toolAnswer("refused", "The user is demonstrating a task; don't act until they finish."),
        connection);
    return;
  }
  if (name == "quick_action") return quickAction(callId, parsed, connection);
  if (name == "activity_history") return activityHistorySearch(callId, parsed, connection);
  if (name == "find_skill") return findSkill(callId, parsed, connection);
  if (name == "revise_skill") return reviseSkill(callId, parsed, connection);
  if (name == "raise_hand") {
    // Straight to the link without a response request, so the model stays silent.
    realtime_->sendToolResult(callId, raiseHandTool(parsed), false);
    return;
  }
  std::string answer;
  if (name == "end_teaching") {
    answer = endTeaching(parsed);
  } else if (name == "start_task") {
    answer = startTask(parsed);
  } else if (name == "run_skill") {
    answer = runSkill(parsed);
  } else if (name == "task_status") {
    answer = taskStatus();
  } else if (name == "cancel_task") {
    answer = cancelTask();
  } else if (name == "answer_task") {
    answer = answerTask(parsed);
  } else {
    // An unknown name still gets an answer, so the model's call isn't left open.
    answer = toolAnswer("failed", "Unknown tool " + name + ".");
  }
  sendToolResult(callId, answer, connection);
}

// Delivers an answer even when its connection is gone. On the same connection it goes out as the
// call's result with a response requested. If the connection has changed, or the link doesn't take
// the result, the shortened text becomes a system notice, whose wording tells the two cases apart.
void Live::sendToolResult(const std::string& callId, const std::string& answer, int connection) {
  std::string notice;
  if (realtime_->connection() == connection) {
    if (realtime_->sendToolResult(callId, answer, true)) {
      responding_ = true;
      return;
    }
    notice = "A request finished while the connection was down: ";
  } else {
    notice = "A request from before the connection dropped finished: ";
  }
  appendNotice(Notice{"system", notice + firstCharacters(answer, kNoticeCharacters), std::nullopt});
}

// While a transcript is awaited the task is kept without a chat, and chats_ hears nothing of it.
// The entry in chatTasks_ is made either way, so the task can be found by its key when it ends.
void Live::addChatRecord(const std::string& key, ChatKind kind) {
  const std::optional<std::string> thread = awaitingTranscript_ ? std::nullopt : activeChat_;
  chatTasks_[key] = LiveChatTask{thread, kind, ChatStatus::kRunning, std::nullopt};
  if (thread) chats_.addTask(thread, key, kind, activeUserText_);
}

void Live::quickAction(const std::string& callId, const Json& arguments, int connection) {
  const std::string request = argumentText(arguments, "request");
  if (request.empty()) {
    sendToolResult(callId, toolAnswer("failed", "Empty request."), connection);
    return;
  }
  // Counted, and recorded below, before the run starts, because the callback takes the count back
  // and looks the record up. The empty request above returns before either.
  ++toolCallsInFlight_;
  setState(State::kWorking);
  static int fallbackKeys = 0;
  // value_or's argument is evaluated on every call, so the counter rises even when a UUID is
  // found. If the first failure comes on the third call, the key is "quick-3"; it is still unique
  // within the process.
  const std::string key = randomUuid().value_or("quick-" + std::to_string(++fallbackKeys));
  addChatRecord(key, ChatKind::kTask);
  // The callback may run after this object is gone, so it holds no owning pointer and does nothing
  // if the lock fails.
  std::weak_ptr<Live> weak = weak_from_this();
  hands_->run(request, [weak, callId, connection, key](const HandsResult& result) {
    auto self = weak.lock();
    if (!self) return;
    // Clamped so that the count can't go below zero.
    self->toolCallsInFlight_ = std::max(0, self->toolCallsInFlight_ - 1);
    self->trace("quick_action " + firstCharacters(result.status, kLoggedCharacters) + " " +
                firstCharacters(result.message, kLoggedCharacters) + " " +
                std::to_string(result.ms) + "ms");
    // "not_quick" is no outcome to show: the task's record is taken back from both places and the
    // result hooks stay silent. The model still receives the status below.
    if (result.status == "not_quick") {
      const auto found = self->chatTasks_.find(key);
      if (found != self->chatTasks_.end()) {
        // Copied before the erase, which destroys the record it comes from.
        const std::optional<std::string> thread = found->second.chat;
        self->chatTasks_.erase(found);
        self->chats_.removeTask(thread, key);
      }
    } else {
      self->finishChatTask(key, result);
      if (self->onResult) self->onResult(result.status, result.message);
      if (self->onHandsResult) self->onHandsResult(result);
    }
    self->sendToolResult(callId, result.json(), connection);
  });
}

void Live::activityHistorySearch(const std::string& callId, const Json& arguments, int connection) {
  std::weak_ptr<Live> weak = weak_from_this();
  history_->search(argumentText(arguments, "query"), [weak, callId, connection](std::string text) {
    if (auto self = weak.lock()) self->sendToolResult(callId, text, connection);
  });
}

// Asks for taught skills that match, then serves two audiences: the user gets a short choice when
// the match is unsure, and the model gets the kept options as JSON.
void Live::findSkill(const std::string& callId, const Json& arguments, int connection) {
  const std::string request = argumentText(arguments, "request");
  std::weak_ptr<Live> weak = weak_from_this();
  hands_->match(request, [weak, callId, connection, request](Json reply) {
    auto self = weak.lock();
    if (!self) return;
    // Anything but an object is treated as an empty one. The answer then says not confident, no
    // best, no options, and carries the no-match note.
    if (!reply.is_object()) reply = Json::object();
    std::vector<Json> kept;
    if (const Json* options = jsonMember(reply, "options");
        options != nullptr && options->is_array()) {
      for (const Json& option : *options) {
        // An option needs a numeric "p" of at least 0.1: 0.1 stays, 0.09 goes, and so does one
        // without the member.
        const Json* p = jsonMember(option, "p");
        if (p != nullptr && p->is_number() && !p->is_boolean() && p->get<double>() >= 0.1)
          kept.push_back(option);
      }
    }
    const Json* best = jsonMember(reply, "best");
    std::string names;
    for (const Json& option : kept)
      names += (names.empty() ? "" : ", ") + jsonStringOr(option, "name", "");
    self->trace("find_skill " + firstCharacters(request, kLoggedCharacters) + " -> " +
                firstCharacters(best != nullptr && best->is_string() ? best->get<std::string>()
                                : best != nullptr                    ? compactJson(*best)
                                                                     : "unsure",
                                kLoggedCharacters) +
                " [" + firstCharacters(names, kLoggedCharacters) + "]");
    const Json* confident = jsonMember(reply, "confident");
    // Only a real boolean true counts as sure; the text "true" or the number 1 does not.
    const bool sure = confident != nullptr && confident->is_boolean() && confident->get<bool>();
    if (!sure && !kept.empty() && self->onSkillOptions) {
      SkillOptions offered;
      for (std::size_t i = 0; i < kept.size() && i < kMostOfferedSkills; ++i) {
        offered.emplace_back(jsonStringOr(kept[i], "name", ""), jsonStringOr(kept[i], "goal", ""));
      }
      // The choice may come much later, so the callback keeps its own copy of the list. The index
      // then still refers to what was offered.
      std::weak_ptr<Live> pickWeak = self;
      self->onSkillOptions(offered, [pickWeak, offered](std::size_t index) {
        if (auto live = pickWeak.lock()) live->pickSkill(offered, index);
      });
    }
    Json answer = Json::object();
    answer["confident"] = memberOr(reply, "confident", false);
    answer["best"] = memberOr(reply, "best", nullptr);
    Json options = Json::array();
    for (const Json& option : kept) {
      options.push_back(Json{{"id", memberOr(option, "id", "")},
                             {"name", memberOr(option, "name", "")},
                             {"goal", memberOr(option, "goal", "")},
                             {"likelihood", memberOr(option, "p", nullptr)}});
    }
    answer["options"] = std::move(options);
    // A failed lookup is tested first, because it also leaves the list empty and would otherwise
    // be reported as no matching skill.
    if (const Json* error = jsonMember(reply, "error"); error != nullptr && error->is_string()) {
      answer["note"] =
          error->get<std::string>() +
          " Tell the user you couldn't check their taught tasks just now; don't guess.";
    } else if (kept.empty()) {
      answer["note"] = "No taught skill matches; treat it as a new request.";
    }
    self->sendToolResult(callId, compactJson(answer), connection);
  });
}

void Live::pickSkill(const SkillOptions& offered, std::size_t index) {
  if (index >= offered.size()) {
    trace("find_skill pick " + std::to_string(index) + " ignored: only " +
          std::to_string(offered.size()) + " offered");
    return;
  }
  type("I mean option " + std::to_string(index + 1) + ": " + offered[index].first + ".",
       std::nullopt);
}

// A question goes through only during teaching, with text, with no other question pending, and
// more than 45 seconds after the last raise; at exactly 45 it is still held. The first raise has
// no earlier time to wait for.
std::string Live::raiseHandTool(const Json& arguments) {
  const std::string question = argumentText(arguments, "question");
  const bool spaced = !lastRaise_ || now() - *lastRaise_ > seconds(kRaiseHandSpacingSeconds);
  if (!teaching() || question.empty() || raisedQuestion_ || !spaced) return kHeldAnswer;
  raiseHand(question);
  recorder_->narration("[assistant wants to ask] " + question);
  return kRaisedAnswer;
}

std::string Live::endTeaching(const Json& arguments) {
  if (!teaching()) return toolAnswer("not_teaching", "Teaching isn't on.");
  // Only "no", in any letter case, discards the demonstration. A missing value or another word
  // such as "nope" keeps it, so a misread argument doesn't lose the recording.
  if (lowercased(validUtf8(argumentText(arguments, "keep"))) == "no") {
    cancelTeaching();
    return toolAnswer("ended", "Teaching ended; the demonstration was discarded.");
  }
  stopTeaching();
  return toolAnswer("ended", "Teaching ended; the skill is being written up now.");
}

void Live::reviseSkill(const std::string& callId, const Json& arguments, int connection) {
  if (!lastSkillId) {
    sendToolResult(callId, toolAnswer("failed", "No skill was just learned."), connection);
    return;
  }
  std::weak_ptr<Live> weak = weak_from_this();
  hands_->revise(*lastSkillId, argumentText(arguments, "changes"),
                 [weak, callId, connection](const HandsResult& result) {
                   auto self = weak.lock();
                   if (!self) return;
                   self->trace("revise_skill " + firstCharacters(result.status, kLoggedCharacters) +
                               " " + firstCharacters(result.message, kLoggedCharacters));
                   // The checklist changes only if the status is "done" and the message parses as
                   // a JSON object. In other cases the result is just passed on to the model.
                   if (result.status == "done") {
                     Result<Json> skill = parseJsonDocument(result.message);
                     if (skill.ok() && skill.value().is_object()) {
                       const Json& revised = skill.value();
                       if (self->raisedQuestion_) {
                         // Cleared before the hook runs, so the hook already finds no question
                         // pending.
                         self->raisedQuestion_.reset();
                         if (self->onLowerHand) self->onLowerHand();
                       }
                       LiveChecklist checklist;
                       const Json* name = jsonMember(revised, "name");
                       checklist.name = name != nullptr && name->is_string()
                                            ? name->get<std::string>()
                                            : "your task";
                       if (const Json* inputs = jsonMember(revised, "inputs");
                           inputs != nullptr && inputs->is_array()) {
                         // Inputs are objects of which only the name is wanted. One without a name
                         // is skipped alone, unlike in stringList, where one bad item drops them
                         // all.
                         for (const Json& input : *inputs) {
                           const Json* inputName = jsonMember(input, "name");
                           if (inputName != nullptr && inputName->is_string())
                             checklist.inputs.push_back(inputName->get<std::string>());
                         }
                       }
                       checklist.steps = stringList(revised, "steps");
                       checklist.questions = stringList(revised, "questions");
                       checklist.inferred = stringList(revised, "inferred");
                       if (self->onChecklist) self->onChecklist(checklist);
                       // Runs even when nobody listens for the checklist.
                       self->refreshSkills();
                     }
                   }
                   self->sendToolResult(callId, result.json(), connection);
                 });
}

// Enters typed text into the conversation as a user's message. Text of white space alone is
// dropped before it can wake a paused conversation or switch chats.
void Live::type(const std::string& text, std::optional<std::string> thread) {
  if (trimmedWhiteSpace(text).empty()) return;
  // Typing while paused brings the link back up and marks the conversation as a text one.
  if (paused_) {
    textConversation_ = true;
    realtime_->retryNow();
    realtime_->connect();
  }
  // The chat is selected before recordUser, which is given only the text and no chat.
  if (thread) chats_.selectSession(*thread);
  setState(realtime_->isReady() ? State::kThinking : State::kConnecting);
  const std::string id = chats_.recordUser(text);
  // The notice carries the id of the message just recorded, which ties the two together.
  appendNotice(Notice{"user", text, id});
}

}  // namespace orvanel::app
