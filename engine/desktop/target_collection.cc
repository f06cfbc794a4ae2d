// "targets": one bounded depth-first walk over an application's accessibility tree that
// replaces the target cache under a fresh snapshot id, ranks the targets against an intent,
// fingerprints what it saw and leaves an observation for compact differences.
#include <algorithm>
#include <limits>
#include <set>

#include "base/sha256.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/intent_ranking.h"
#include "engine/desktop/semantic_labels.h"
#include "base/random_uuid.h"
#include "engine/desktop/target_differences.h"
#include "engine/desktop/unexposed_application.h"
#include "base/json_members.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr std::int64_t kSnapshotMaxAgeMs = 15000;
constexpr std::size_t kMaxIntentMatches = 64;

bool isActionableRole(std::string_view role) {
  static constexpr std::string_view kRoles[] = {
      "AXButton",      "AXTextField", "AXTextArea", "AXCheckBox", "AXRadioButton",
      "AXPopUpButton", "AXMenuItem",  "AXLink",     "AXSlider",   "AXTabGroup"};
  return std::find(std::begin(kRoles), std::end(kRoles), role) != std::end(kRoles);
}

Json applicationSummary(const std::optional<RunningApplication>& application) {
  if (!application) return nullptr;
  return Json{{"name", application->name.value_or("")},
              {"bundle_id", application->bundleId.value_or("")},
              {"pid", application->pid}};
}

std::string joined(std::vector<std::string> texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace

Json targetsOperation(OperationContext& context, const Json& request) {
  TargetCollectionOptions options;
  options.appSelector = jsonString(request, "app");
  options.intent = jsonString(request, "intent");
  options.top = jsonWholeNumber(request, "top").value_or(20);
  options.maxNodes = jsonWholeNumber(request, "max_nodes").value_or(600);
  options.maxDepth = jsonWholeNumber(request, "max_depth").value_or(10);
  if (request.is_object()) {
    const auto compact = request.find("compact");
    options.compact = compact != request.end() && compact->is_boolean() && compact->get<bool>();
  }
  options.since = jsonString(request, "since");
  options.labelLimit = jsonWholeNumber(request, "label_limit").value_or(512);
  options.selectedPID = jsonWholeNumber(request, "pid");
  options.windowTitle = jsonString(request, "window_title");
  options.roleFilter = jsonString(request, "role");
  options.labelFilter = jsonString(request, "label");
  return collectTargets(context, options);
}

Json collectTargets(OperationContext& context, const TargetCollectionOptions& options) {
  DesktopState& state = context.desktopState;
  // 1. Backend and permission.
  const DesktopAccess access = desktopWith(context, DesktopPermission::kAccessibility);
  if (access.desktop == nullptr) return access.failure;
  Desktop& screen = *access.desktop;

  // 2. Bounds.
  const std::int64_t nodeBudget = std::clamp<std::int64_t>(
      options.background ? std::max<std::int64_t>(options.maxNodes, 2000) : options.maxNodes, 1,
      5000);
  const std::int64_t depthLimit =
      options.background ? 64 : std::clamp<std::int64_t>(options.maxDepth, 0, 64);
  const std::int64_t labelLimit = std::clamp<std::int64_t>(options.labelLimit, 1, 4096);
  const std::string trimmedSelector = trimmedWhiteSpace(options.appSelector.value_or(""));

  // 3. Background mode needs a named application.
  if (options.background && trimmedSelector.empty()) {
    return failure("background_browser_app_required",
                   "background browser control requires an explicit running application");
  }

  // 4. The frontmost application before the walk.
  const std::optional<RunningApplication> foregroundBefore = freshFrontmostApplication(screen);

  // 5. Bind the application.
  RunningApplication application;
  bool requiresFrontmost = false;
  if (options.selectedPID) {
    const std::int64_t pid = *options.selectedPID;
    std::optional<RunningApplication> record;
    if (pid >= 1 && pid <= std::numeric_limits<ProcessId>::max()) {
      record = screen.applicationForPid(static_cast<ProcessId>(pid));
    }
    if (!record || record->terminated)
      return failure("app_not_found", "requested PID is not a running application");
    if (options.appSelector && !options.appSelector->empty()) {
      const std::string key = appSearchKey(*options.appSelector);
      if (key != appSearchKey(record->name.value_or("")) &&
          key != appSearchKey(record->bundleId.value_or(""))) {
        return failure("app_pid_mismatch", "requested PID does not match the app");
      }
    }
    application = *record;
  } else if (!trimmedSelector.empty()) {
    const std::string key = appSearchKey(trimmedSelector);
    std::vector<RunningApplication> exact;
    std::vector<RunningApplication> partial;
    for (const RunningApplication& running : freshRunningApplications(screen)) {
      const std::string nameKey = appSearchKey(running.name.value_or(""));
      const std::string bundleKey = appSearchKey(running.bundleId.value_or(""));
      if (nameKey == key || bundleKey == key) exact.push_back(running);
      if (nameKey.find(key) != std::string::npos || bundleKey.find(key) != std::string::npos) {
        partial.push_back(running);
      }
    }
    const std::vector<RunningApplication>& matches = exact.empty() ? partial : exact;
    if (matches.empty()) return unmatchedApplication(screen, trimmedSelector);
    if (matches.size() > 1) {
      return failure("app_ambiguous",
                     "more than one running application matches " + trimmedSelector);
    }
    application = matches.front();
  } else {
    const std::optional<RunningApplication> frontmostNow = freshFrontmostApplication(screen);
    if (!frontmostNow)
      return failure("focused_app_unavailable", "focused AX application is unavailable");
    application = *frontmostNow;
    requiresFrontmost = true;
  }
  const ProcessId pid = application.pid;
  if (std::optional<Json> unexposed = unexposedApplication(screen, pid)) return *unexposed;
  const std::string appName = application.name.value_or("");
  const std::string bundleID = application.bundleId.value_or("");

  // 6. Bind the root.
  const Element applicationElement = screen.applicationElement(pid);
  Element root = applicationElement;
  if (options.windowTitle) {
    std::vector<Element> matching;
    const std::optional<platform::AXValue> windows =
        axAttribute(screen, applicationElement, "AXWindows");
    if (const auto* list = windows ? std::get_if<std::vector<Element>>(&*windows) : nullptr) {
      for (const Element& window : *list) {
        const std::optional<std::string> title = axString(screen, window, "AXTitle");
        if (title && sameUnicodeText(*title, *options.windowTitle)) matching.push_back(window);
      }
    }
    if (matching.size() != 1) {
      return failure(matching.empty() ? "window_not_found" : "window_ambiguous",
                     "exactly one window must match the requested title in the selected PID");
    }
    root = matching.front();
  }

  // 7. Start the snapshot; the previous one is gone from here on.
  const std::optional<std::string> newId = randomUuid();
  // Without the random source no id can be unguessable; there is nothing sane to fall back to.
  if (!newId) std::abort();
  const std::string& snapshotId = *newId;
  state.currentSnapshot = snapshotId;
  state.snapshotTaken = true;
  state.snapshotCreatedAt = screen.clock().monotonicNow();
  state.snapshotWindowHash.reset();
  if (const std::optional<platform::AXValue> focusedWindow =
          axAttribute(screen, applicationElement, "AXFocusedWindow")) {
    if (const Element* window = std::get_if<Element>(&*focusedWindow))
      state.snapshotWindowHash = window->identity();
  }
  if (options.windowTitle) state.snapshotWindowHash = root.identity();
  state.targets.clear();

  // 8. The intent.
  const std::optional<std::string> intent = normalizedIntent(options.intent);

  // 9. The walk.
  TargetObservation observation;
  observation.appKey = bundleID + "|" + std::to_string(pid);
  std::vector<std::pair<Element, std::int64_t>> stack{{root, 0}};
  std::set<std::uint64_t> seen;
  std::int64_t visited = 0;
  std::int64_t omittedChildren = 0;
  // Windows are the application's children: what they hold lies one level further down.
  const std::int64_t controlsDepth = options.windowTitle ? 1 : 2;
  bool readInsideWindows = false;
  std::vector<std::string> fingerprintLines;
  std::vector<Candidate> candidates;
  Json intentMatches = Json::array();
  while (!stack.empty()) {
    if (visited >= nodeBudget) break;
    const auto [element, depth] = stack.back();
    stack.pop_back();
    ++visited;
    if (!seen.insert(element.identity()).second) continue;

    const std::string role = axString(screen, element, "AXRole").value_or("");
    const std::string label = semanticElementLabel(screen, element);
    const std::vector<std::string> actions = axActions(screen, element);
    const bool enabled = axBool(screen, element, "AXEnabled").value_or(true);
    const std::optional<Json> frame = axFrame(screen, element);

    if (intent && intentMatches.size() < kMaxIntentMatches && labelMatchesIntent(label, *intent)) {
      const BoundedText bounded = boundedLabel(label, labelLimit);
      Json match{{"label", bounded.text},
                 {"label_truncated", bounded.truncated},
                 {"role", role},
                 {"enabled", enabled},
                 {"actionable", !actions.empty()}};
      if (!options.compact && frame) match["frame"] = *frame;
      intentMatches.push_back(std::move(match));
    }

    const std::string semanticId = semanticTargetKey(role, label, frame);
    const std::string labelDigest = sha256(label);
    const std::string valueDigest = sha256(axString(screen, element, "AXValue").value_or(""));
    std::vector<std::string> sortedActions = actions;
    std::sort(sortedActions.begin(), sortedActions.end());
    const std::string stateDigest =
        sha256(labelDigest + "|" + valueDigest + "|" + role + "|" + (enabled ? "true" : "false") +
               "|" + joined(sortedActions, ","));
    fingerprintLines.push_back(std::to_string(depth) + "|" + semanticId + "|" + stateDigest);

    // Only what a person can see is a target; a hidden element stays in the fingerprint.
    if ((!actions.empty() || isActionableRole(role)) &&
        !axBool(screen, element, "AXHidden").value_or(false)) {
      ++state.targetCounter;
      const std::string targetId =
          "ax:" + std::to_string(pid) + ":" + std::to_string(state.targetCounter);
      const std::int64_t score = targetScore(enabled, actions, label, role, intent);
      state.targets[targetId] = TargetRecord{element,           snapshotId, pid,  appName, bundleID,
                                       requiresFrontmost, label,      role, actions, enabled};
      observation.targets[semanticId] = Json{{"semantic_id", semanticId.substr(0, 16)},
                                             {"label_sha256", labelDigest},
                                             {"role", role},
                                             {"enabled", enabled},
                                             {"action_count", actions.size()},
                                             {"fingerprint", stateDigest}};
      Json entry{{"target_id", targetId}, {"role", role}, {"enabled", enabled}, {"score", score}};
      if (options.compact) {
        const BoundedText bounded = boundedLabel(label, labelLimit);
        entry["label"] = bounded.text;
        entry["semantic_id"] = semanticId.substr(0, 16);
        entry["label_sha256"] = labelDigest;
        entry["label_truncated"] = bounded.truncated;
        entry["action_count"] = actions.size();
      } else {
        entry["label"] = label;
        entry["actions"] = actions;
        if (frame) entry["frame"] = *frame;
      }
      const bool rolePasses = !options.roleFilter || sameUnicodeText(role, *options.roleFilter);
      const bool labelPasses =
          !options.labelFilter ||
          collapsedSemanticText(label) == collapsedSemanticText(*options.labelFilter);
      if (rolePasses && labelPasses) candidates.push_back(Candidate{score, std::move(entry)});
    }

    const std::int64_t room =
        depth < depthLimit ? std::max<std::int64_t>(
                                 0, nodeBudget - visited - static_cast<std::int64_t>(stack.size()))
                           : 0;
    const AXChildrenPage page = axChildren(screen, element, room);
    const std::int64_t omitted = page.omittedCount();
    if (depth >= controlsDepth) readInsideWindows = true;
    omittedChildren = omitted > std::numeric_limits<std::int64_t>::max() - omittedChildren
                          ? std::numeric_limits<std::int64_t>::max()
                          : omittedChildren + omitted;
    if (depth < depthLimit) {
      for (auto child = page.children.rbegin(); child != page.children.rend(); ++child) {
        stack.emplace_back(*child, depth + 1);
      }
    }
  }

  // An application whose windows hold nothing says why, where the desktop knows (a browser
  // that decided at its start not to expose its controls): a success with the windows alone
  // would read as an application without controls.
  if (!readInsideWindows && depthLimit >= controlsDepth) {
    const std::string advice = screen.emptyApplicationAdvice(pid);
    if (!advice.empty()) return failure("app_controls_unavailable", advice);
  }

  // 10. Baseline and observation.
  const TargetObservation* baseline = nullptr;
  std::string baselineId;
  if (options.since) {
    const auto found = state.targetObservations.find(*options.since);
    if (found == state.targetObservations.end() || found->second.appKey != observation.appKey) {
      return failure("baseline_not_found",
                     "the requested compact target baseline is unavailable for this app");
    }
    baseline = &found->second;
    baselineId = *options.since;
  } else if (options.compact) {
    for (auto id = state.targetObservationOrder.rbegin(); id != state.targetObservationOrder.rend(); ++id) {
      const TargetObservation& candidate = state.targetObservations.at(*id);
      if (candidate.appKey == observation.appKey) {
        baseline = &candidate;
        baselineId = *id;
        break;
      }
    }
  }
  Json diff;
  if (options.compact)
    diff = baseline ? compactDifferences(baselineId, *baseline, observation) : emptyDifferences();
  const std::size_t cached = state.targets.size();
  state.storeObservation(snapshotId, std::move(observation));

  // 11. Ranking.
  const std::int64_t top = effectiveTop(options.top, options.compact);
  const std::size_t matchedCount = candidates.size();
  Json ranked = rankedEntries(std::move(candidates), top);
  const std::size_t returnedCount = ranked.size();

  std::sort(fingerprintLines.begin(), fingerprintLines.end());
  const std::optional<std::string> windowToken =
      state.snapshotWindowHash ? std::optional<std::string>(sha256(std::to_string(pid) + "|" +
                                                             std::to_string(*state.snapshotWindowHash)))
                         : std::nullopt;

  Json reply{{"operation", "targets"},
             {"snapshot_id", snapshotId},
             {"snapshot_max_age_ms", kSnapshotMaxAgeMs},
             {"app", appName},
             {"bundle_id", bundleID},
             {"app_scoped", !requiresFrontmost},
             {"pid", pid},
             {"visited", visited},
             {"cached", cached},
             {"compact", options.compact},
             {"requested_top", options.top},
             {"effective_top", top},
             {"matched_count", matchedCount},
             {"returned_count", returnedCount},
             {"results_truncated", returnedCount < matchedCount},
             {"node_budget", nodeBudget},
             {"traversal_truncated", omittedChildren > 0},
             {"omitted_children", omittedChildren},
             {"coverage", omittedChildren > 0 ? "partial" : "complete"},
             {"semantic_fingerprint", sha256(joined(fingerprintLines, "\n"))},
             {"focused_window_bound", windowToken.has_value()},
             {"focused_window_token", windowToken ? Json(*windowToken) : Json(nullptr)},
             {"semantic_matches", std::move(intentMatches)},
             {"targets", std::move(ranked)}};
  if (options.compact) reply["diff"] = std::move(diff);

  // 12. Background mode reports whether the walk left the foreground alone.
  if (options.background) {
    const std::optional<RunningApplication> foregroundAfter = freshFrontmostApplication(screen);
    const bool unchanged =
        (!foregroundBefore && !foregroundAfter) ||
        (foregroundBefore && foregroundAfter && foregroundBefore->pid == foregroundAfter->pid &&
         foregroundBefore->bundleId == foregroundAfter->bundleId);
    reply["background"] = true;
    reply["foreground_required"] = false;
    reply["foreground_unchanged"] = unchanged;
    reply["foreground_before"] = applicationSummary(foregroundBefore);
    reply["foreground_after"] = applicationSummary(foregroundAfter);
  }
  return ok(std::move(reply));
}

}  // namespace orvanel::engine
