// find_skill: the taught skills that match the user's request. The likely ones are
// answered; when the match is not confident, up to three are offered on screen and the
// user's pick is typed into the conversation.
#include "app/live/live.h"
#include "app/live/tools/live_tools.h"
#include "app/live/tools/tool_text.h"
#include "base/json_members.h"

namespace orvanel::app {
namespace {

// A call's request goes to the hands' match, and the JSON reply comes back through a completion
// that holds the call but no strong hold on the conversation. The reply is cut down to the options
// likely enough to keep, and that one list feeds the trace line, the offer on screen and the
// answer to the model. The offer goes out before the answer. A pick can come much later, so it
// looks the conversation up again before typing the choice as the user's own words.
constexpr std::size_t kMostOfferedSkills = 3;
constexpr double kLeastLikelihood = 0.1;

// A member copied as it is, or `fallback` when absent.
Json skillMemberOr(const Json& object, std::string_view key, Json fallback) {
  const Json* value = jsonMember(object, key);
  return value != nullptr ? *value : fallback;
}

void pickSkill(Live& live, const Live::SkillOptions& offered, std::size_t index) {
  // Positions count from 0: with three offered, 2 is the last valid pick and 3 is only traced.
  if (index >= offered.size()) {
    LiveToolParts(live).trace("find_skill pick " + std::to_string(index) + " ignored: only " +
                              std::to_string(offered.size()) + " offered");
    return;
  }
  live.type("I mean option " + std::to_string(index + 1) + ": " + offered[index].first + ".",
            std::nullopt);
}

void found(const LiveToolCall& call, Live& live, const std::string& request, Json reply) {
  // The reply is this function's own copy, so a non-object can be swapped for an empty one; the
  // call is then still answered, with confident false, best null and no options.
  if (!reply.is_object()) reply = Json::object();
  std::vector<Json> kept;
  if (const Json* options = jsonMember(reply, "options");
      options != nullptr && options->is_array()) {
    for (const Json& option : *options) {
      const Json* p = jsonMember(option, "p");
      // A p of 0.1 stays and 0.09 goes; an option without a numeric p is dropped too. The reply's
      // order is kept and decides which options reach the screen.
      if (p != nullptr && p->is_number() && !p->is_boolean() &&
          p->get<double>() >= kLeastLikelihood)
        kept.push_back(option);
    }
  }
  const Json* best = jsonMember(reply, "best");
  std::string names;
  for (const Json& option : kept) names += (names.empty() ? "" : ", ") + jsonStringOr(option, "name", "");
  // A string best is logged bare, any other value as compact JSON, and an absent one as "unsure".
  LiveToolParts(live).trace("find_skill " + firstCharacters(request, kLoggedCharacters) + " -> " +
                            firstCharacters(best != nullptr && best->is_string()
                                                ? best->get<std::string>()
                                            : best != nullptr ? compactJson(*best)
                                                              : "unsure",
                                            kLoggedCharacters) +
                            " [" + firstCharacters(names, kLoggedCharacters) + "]");
  const Json* confident = jsonMember(reply, "confident");
  // Only a JSON true counts as sure; an absent member or the string "true" doesn't.
  const bool sure = confident != nullptr && confident->is_boolean() && confident->get<bool>();
  if (!sure && !kept.empty() && live.onSkillOptions) {
    Live::SkillOptions offered;
    // Of five kept options the first three are offered on screen, while all five still go into the
    // answer.
    for (std::size_t i = 0; i < kept.size() && i < kMostOfferedSkills; ++i) {
      offered.emplace_back(jsonStringOr(kept[i], "name", ""), jsonStringOr(kept[i], "goal", ""));
    }
    // The callback owns copies of the call and the list, because a pick may come after this
    // function has returned.
    live.onSkillOptions(offered, [call, offered](std::size_t index) {
      if (const std::shared_ptr<Live> picker = call.live()) pickSkill(*picker, offered, index);
    });
  }
  Json answer = Json::object();
  answer["confident"] = skillMemberOr(reply, "confident", false);
  answer["best"] = skillMemberOr(reply, "best", nullptr);
  Json options = Json::array();
  for (const Json& option : kept) {
    options.push_back(Json{{"id", skillMemberOr(option, "id", "")},
                           {"name", skillMemberOr(option, "name", "")},
                           {"goal", skillMemberOr(option, "goal", "")},
                           {"likelihood", skillMemberOr(option, "p", nullptr)}});
  }
  answer["options"] = std::move(options);
  // An error wins over the empty list, so a failed check isn't told to the model as "no taught
  // skill matches".
  if (const Json* error = jsonMember(reply, "error"); error != nullptr && error->is_string()) {
    answer["note"] = error->get<std::string>() +
                     " Tell the user you couldn't check their taught tasks just now; don't guess.";
  } else if (kept.empty()) {
    answer["note"] = "No taught skill matches; treat it as a new request.";
  }
  call.answer(compactJson(answer));
}

void runFindSkill(const LiveToolCall& call) {
  const std::string request = call.text("request");
  LiveToolParts(*call.live()).hands().match(request, [call, request](Json reply) {
    if (const std::shared_ptr<Live> live = call.live())
      found(call, *live, request, std::move(reply));
  });
}

}  // namespace

// whileTeaching keeps its default of false, so runTool refuses this tool during a demonstration.
LiveTool findSkillTool() {
  return {"find_skill",
          {"Find the taught skills that best match a request: the best match and whether it's "
           "confident, plus up to 3 options (also shown on screen) to ask the user about when it "
           "isn't.",
           {{"request", "What the user asked for, in their words."}}},
          runFindSkill};
}

}  // namespace orvanel::app
