// Choosing the application of "table" and "ax_watch".
#include "engine/desktop/application_choice.h"

#include "engine/desktop/application_matching.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/text_folding.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {

ApplicationChoice chooseApplication(platform::Desktop& desktop, const Json& request,
                                    const std::string& noFrontmostMessage) {
  ApplicationChoice choice;
  if (request.is_object() && request.contains("app") && request["app"].is_string()) {
    const std::vector<RunningApplication> matched = matchingApplications(
        freshRunningApplications(desktop), appSearchKey(request["app"].get<std::string>()));
    if (matched.size() == 1) {
      choice.application = matched.front();
    } else {
      choice.failure = failure(matched.empty() ? "app_not_found" : "app_ambiguous",
                               "exactly one app must match");
    }
    return choice;
  }
  choice.application = freshFrontmostApplication(desktop);
  if (!choice.application) choice.failure = failure("frontmost_unavailable", noFrontmostMessage);
  return choice;
}

}  // namespace orvanel::engine
