// Applications with windows and no accessibility (unexposed_application.h).
#include "engine/desktop/unexposed_application.h"

#include <vector>

#include "engine/desktop/text_folding.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

// Explains why an application cannot be controlled when its windows are visible but its
// accessibility is not. One entry point starts from a process and the other from a selector that
// matched nothing; both count windows in the window list and share this failure, which reports
// that count.
Json noAccessibility(std::size_t windows) {
  return failure("app_controls_unavailable", "this application exposes no accessibility (it has " +
                                                 std::to_string(windows) +
                                                 (windows == 1 ? " window)" : " windows)"));
}

}  // namespace

std::optional<Json> unexposedApplication(platform::Desktop& desktop, platform::ProcessId pid) {
  const platform::AXRead role =
      desktop.copyAttributeValue(desktop.applicationElement(pid), "AXRole");
  // Only this error is taken to mean that the application has no element; any other result, a
  // successful read included, leaves the answer to the caller.
  if (role.error != platform::kAXErrorInvalidUIElement) return std::nullopt;
  const std::optional<std::vector<platform::WindowEntry>> windows = desktop.windowList();
  std::size_t shown = 0;
  // A missing window list is treated like an empty one, which leads to no answer below.
  for (const platform::WindowEntry& window : windows.value_or(std::vector<platform::WindowEntry>{}))
    shown += window.pid == pid;
  if (shown == 0) return std::nullopt;
  Json refused = noAccessibility(shown);
  // A toolkit that reads the desktop's accessibility once, at its start, joins the bus only
  // when it was on then: the desktop may know that this one started before it was.
  if (const std::string advice = desktop.emptyApplicationAdvice(pid); !advice.empty())
    refused["error"]["message"] = refused["error"]["message"].get<std::string>() + "; " + advice;
  return refused;
}

Json unmatchedApplication(platform::Desktop& desktop, const std::string& trimmedSelector) {
  const std::string key = appSearchKey(trimmedSelector);
  std::size_t exact = 0;
  std::size_t partial = 0;
  const std::optional<std::vector<platform::WindowEntry>> windows = desktop.windowList();
  for (const platform::WindowEntry& window :
       windows.value_or(std::vector<platform::WindowEntry>{})) {
    if (!window.app) continue;
    const std::string name = appSearchKey(*window.app);
    // An exact match also counts as partial, as a name contains itself. For the key "edit" and
    // windows of Edit, Edit and Editor, exact is 2 and partial 3, and the exact count is the one
    // reported.
    exact += name == key;
    partial += name.find(key) != std::string::npos;
  }
  if (exact > 0 || partial > 0) return noAccessibility(exact > 0 ? exact : partial);
  return failure("app_not_found", "no running application matches " + trimmedSelector);
}

}  // namespace orvanel::engine
