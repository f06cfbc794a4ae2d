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

// How far one walk goes.
struct WalkBounds {
  std::int64_t nodeBudget = 0;
  std::int64_t depthLimit = 0;
  std::int64_t labelLimit = 0;
};

WalkBounds walkBoundsOf(const TargetCollectionOptions& options) {
  WalkBounds bounds;
  bounds.nodeBudget = std::clamp<std::int64_t>(
      options.background ? std::max<std::int64_t>(options.maxNodes, 2000) : options.maxNodes, 1,
      5000);
  bounds.depthLimit = options.background ? 64 : std::clamp<std::int64_t>(options.maxDepth, 0, 64);
  bounds.labelLimit = std::clamp<std::int64_t>(options.labelLimit, 1, 4096);
  return bounds;
}

// The application the walk reads, and whether it was bound as the frontmost one.
struct BoundApplication {
  RunningApplication application;
  bool requiresFrontmost = false;
  std::string name;
  std::string bundleId;
};

// The application the process id names, which the selector, when given, must match too.
std::optional<Json> bindByPid(Desktop& screen, const TargetCollectionOptions& options,
                              RunningApplication& application) {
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
  return std::nullopt;
}

// The one running application whose name or bundle id is the selector (or, when none is,
// holds it).
std::optional<Json> bindBySelector(Desktop& screen, const std::string& selector,
                                   RunningApplication& application) {
  const std::string key = appSearchKey(selector);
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
  if (matches.empty()) return unmatchedApplication(screen, selector);
  if (matches.size() > 1) {
    return failure("app_ambiguous", "more than one running application matches " + selector);
  }
  application = matches.front();
  return std::nullopt;
}

// Binds the application by process id, by selector or as the frontmost one; the failure
// envelope when none fits.
std::optional<Json> bindApplication(Desktop& screen, const TargetCollectionOptions& options,
                                    const std::string& trimmedSelector, BoundApplication& bound) {
  std::optional<Json> refused;
  if (options.selectedPID) {
    refused = bindByPid(screen, options, bound.application);
  } else if (!trimmedSelector.empty()) {
    refused = bindBySelector(screen, trimmedSelector, bound.application);
  } else {
    const std::optional<RunningApplication> frontmostNow = freshFrontmostApplication(screen);
    if (!frontmostNow)
      return failure("focused_app_unavailable", "focused AX application is unavailable");
    bound.application = *frontmostNow;
    bound.requiresFrontmost = true;
  }
  if (refused) return refused;
  bound.name = bound.application.name.value_or("");
  bound.bundleId = bound.application.bundleId.value_or("");
  return std::nullopt;
}

// The walk starts at the one window the requested title names, else at the application.
std::optional<Json> bindRoot(Desktop& screen, const Element& applicationElement,
                             const TargetCollectionOptions& options, Element& root) {
  if (!options.windowTitle) return std::nullopt;
  std::vector<Element> matching;
  const std::optional<platform::AXValue> windows = axAttribute(screen, applicationElement, "AXWindows");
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
  return std::nullopt;
}

// Starts a snapshot under a fresh id; the previous one and its targets are gone from here on.
std::string startSnapshot(DesktopState& state, Desktop& screen, const Element& applicationElement,
                          const Element& root, const TargetCollectionOptions& options) {
  const std::optional<std::string> newId = randomUuid();
  // Without the random source no id can be unguessable; there is nothing sane to fall back to.
  if (!newId) std::abort();
  state.currentSnapshot = *newId;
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
  return *newId;
}

// What is read of one element on the walk.
struct ElementReading {
  std::string role;
  std::string label;
  std::vector<std::string> actions;
  bool enabled = true;
  std::optional<Json> frame;
};

// One bounded depth-first walk from a root: caches each visible actionable element as a
// target of the snapshot, and gathers the fingerprint, the observation, the candidates for
// ranking and the elements matching the intent.
class TargetWalk {
 public:
  TargetWalk(DesktopState& state, Desktop& screen, const TargetCollectionOptions& options,
             const WalkBounds& bounds, const BoundApplication& bound, const std::string& snapshotId)
      : controlsDepth(options.windowTitle ? 1 : 2),
        state_(state),
        screen_(screen),
        options_(options),
        bounds_(bounds),
        bound_(bound),
        snapshotId_(snapshotId),
        intent_(normalizedIntent(options.intent)) {
    observation.appKey = bound.bundleId + "|" + std::to_string(bound.application.pid);
  }

  void run(const Element& root) {
    std::vector<std::pair<Element, std::int64_t>> stack{{root, 0}};
    std::set<std::uint64_t> seen;
    while (!stack.empty()) {
      if (visited >= bounds_.nodeBudget) break;
      const auto [element, depth] = stack.back();
      stack.pop_back();
      ++visited;
      if (!seen.insert(element.identity()).second) continue;
      visit(element, depth);
      pushChildren(element, depth, stack);
    }
  }

  TargetObservation observation;
  std::int64_t visited = 0;
  std::int64_t omittedChildren = 0;
  // Windows are the application's children: what they hold lies one level further down.
  const std::int64_t controlsDepth;
  bool readInsideWindows = false;
  std::vector<std::string> fingerprintLines;
  std::vector<Candidate> candidates;
  Json intentMatches = Json::array();

 private:
  void visit(const Element& element, std::int64_t depth) {
    ElementReading reading;
    reading.role = axString(screen_, element, "AXRole").value_or("");
    reading.label = semanticElementLabel(screen_, element);
    reading.actions = axActions(screen_, element);
    reading.enabled = axBool(screen_, element, "AXEnabled").value_or(true);
    reading.frame = axFrame(screen_, element);
    noteIntentMatch(reading);

    const std::string semanticId = semanticTargetKey(reading.role, reading.label, reading.frame);
    const std::string labelDigest = sha256(reading.label);
    const std::string valueDigest = sha256(axString(screen_, element, "AXValue").value_or(""));
    std::vector<std::string> sortedActions = reading.actions;
    std::sort(sortedActions.begin(), sortedActions.end());
    const std::string stateDigest =
        sha256(labelDigest + "|" + valueDigest + "|" + reading.role + "|" + (reading.enabled ? "true" : "false") +
               "|" + joined(sortedActions, ","));
    fingerprintLines.push_back(std::to_string(depth) + "|" + semanticId + "|" + stateDigest);

    // Only what a person can see is a target; a hidden element stays in the fingerprint.
    if ((!reading.actions.empty() || isActionableRole(reading.role)) &&
        !axBool(screen_, element, "AXHidden").value_or(false)) {
      observation.targets[semanticId] = Json{{"semantic_id", semanticId.substr(0, 16)},
                                             {"label_sha256", labelDigest},
                                             {"role", reading.role},
                                             {"enabled", reading.enabled},
                                             {"action_count", reading.actions.size()},
                                             {"fingerprint", stateDigest}};
      cacheTarget(element, reading, semanticId, labelDigest);
    }
  }

  void noteIntentMatch(const ElementReading& reading) {
    if (!intent_ || intentMatches.size() >= kMaxIntentMatches || !labelMatchesIntent(reading.label, *intent_)) {
      return;
    }
    const BoundedText bounded = boundedLabel(reading.label, bounds_.labelLimit);
    Json match{{"label", bounded.text},
               {"label_truncated", bounded.truncated},
               {"role", reading.role},
               {"enabled", reading.enabled},
               {"actionable", !reading.actions.empty()}};
    if (!options_.compact && reading.frame) match["frame"] = *reading.frame;
    intentMatches.push_back(std::move(match));
  }

  // Caches the element under a new target id and, when it passes the filters, offers it
  // for ranking.
  void cacheTarget(const Element& element, const ElementReading& reading, const std::string& semanticId,
                   const std::string& labelDigest) {
    const ProcessId pid = bound_.application.pid;
    ++state_.targetCounter;
    const std::string targetId = "ax:" + std::to_string(pid) + ":" + std::to_string(state_.targetCounter);
    const std::int64_t score = targetScore(reading.enabled, reading.actions, reading.label, reading.role, intent_);
    state_.targets[targetId] =
        TargetRecord{element,      snapshotId_,   pid,           bound_.name,    bound_.bundleId,
                     bound_.requiresFrontmost, reading.label, reading.role, reading.actions, reading.enabled};
    Json entry{{"target_id", targetId}, {"role", reading.role}, {"enabled", reading.enabled}, {"score", score}};
    if (options_.compact) {
      const BoundedText bounded = boundedLabel(reading.label, bounds_.labelLimit);
      entry["label"] = bounded.text;
      entry["semantic_id"] = semanticId.substr(0, 16);
      entry["label_sha256"] = labelDigest;
      entry["label_truncated"] = bounded.truncated;
      entry["action_count"] = reading.actions.size();
    } else {
      entry["label"] = reading.label;
      entry["actions"] = reading.actions;
      if (reading.frame) entry["frame"] = *reading.frame;
    }
    const bool rolePasses = !options_.roleFilter || sameUnicodeText(reading.role, *options_.roleFilter);
    const bool labelPasses = !options_.labelFilter || collapsedSemanticText(reading.label) ==
                                                          collapsedSemanticText(*options_.labelFilter);
    if (rolePasses && labelPasses) candidates.push_back(Candidate{score, std::move(entry)});
  }

  // Reads as many children as the budget has room for and stacks them, first on top.
  void pushChildren(const Element& element, std::int64_t depth,
                    std::vector<std::pair<Element, std::int64_t>>& stack) {
    const std::int64_t room =
        depth < bounds_.depthLimit
            ? std::max<std::int64_t>(0, bounds_.nodeBudget - visited - static_cast<std::int64_t>(stack.size()))
            : 0;
    const AXChildrenPage page = axChildren(screen_, element, room);
    const std::int64_t omitted = page.omittedCount();
    if (depth >= controlsDepth) readInsideWindows = true;
    omittedChildren = omitted > std::numeric_limits<std::int64_t>::max() - omittedChildren
                          ? std::numeric_limits<std::int64_t>::max()
                          : omittedChildren + omitted;
    if (depth < bounds_.depthLimit) {
      for (auto child = page.children.rbegin(); child != page.children.rend(); ++child) {
        stack.emplace_back(*child, depth + 1);
      }
    }
  }

  DesktopState& state_;
  Desktop& screen_;
  const TargetCollectionOptions& options_;
  const WalkBounds& bounds_;
  const BoundApplication& bound_;
  const std::string& snapshotId_;
  const std::optional<std::string> intent_;
};

// The compact differences against the baseline (the one asked for, else the latest of the
// same application); the failure envelope when the one asked for is gone.
std::optional<Json> compareWithBaseline(const DesktopState& state, const TargetCollectionOptions& options,
                                        const TargetObservation& observation, Json& diff) {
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
  if (options.compact)
    diff = baseline ? compactDifferences(baselineId, *baseline, observation) : emptyDifferences();
  return std::nullopt;
}

// The reply: the ranked targets with what the walk saw and how much of it.
Json targetsReply(const DesktopState& state, const TargetCollectionOptions& options, const WalkBounds& bounds,
                  const BoundApplication& bound, const std::string& snapshotId, TargetWalk& walk,
                  std::size_t cached) {
  const ProcessId pid = bound.application.pid;
  const std::int64_t top = effectiveTop(options.top, options.compact);
  const std::size_t matchedCount = walk.candidates.size();
  Json ranked = rankedEntries(std::move(walk.candidates), top);
  const std::size_t returnedCount = ranked.size();

  std::sort(walk.fingerprintLines.begin(), walk.fingerprintLines.end());
  const std::optional<std::string> windowToken =
      state.snapshotWindowHash ? std::optional<std::string>(sha256(std::to_string(pid) + "|" +
                                                             std::to_string(*state.snapshotWindowHash)))
                         : std::nullopt;
  const std::int64_t omittedChildren = walk.omittedChildren;
  return Json{{"operation", "targets"},
              {"snapshot_id", snapshotId},
              {"snapshot_max_age_ms", kSnapshotMaxAgeMs},
              {"app", bound.name},
              {"bundle_id", bound.bundleId},
              {"app_scoped", !bound.requiresFrontmost},
              {"pid", pid},
              {"visited", walk.visited},
              {"cached", cached},
              {"compact", options.compact},
              {"requested_top", options.top},
              {"effective_top", top},
              {"matched_count", matchedCount},
              {"returned_count", returnedCount},
              {"results_truncated", returnedCount < matchedCount},
              {"node_budget", bounds.nodeBudget},
              {"traversal_truncated", omittedChildren > 0},
              {"omitted_children", omittedChildren},
              {"coverage", omittedChildren > 0 ? "partial" : "complete"},
              {"semantic_fingerprint", sha256(joined(walk.fingerprintLines, "\n"))},
              {"focused_window_bound", windowToken.has_value()},
              {"focused_window_token", windowToken ? Json(*windowToken) : Json(nullptr)},
              {"semantic_matches", std::move(walk.intentMatches)},
              {"targets", std::move(ranked)}};
}

// Background mode reports whether the walk left the foreground alone.
void reportForeground(Json& reply, const std::optional<RunningApplication>& foregroundBefore,
                      const std::optional<RunningApplication>& foregroundAfter) {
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

}  // namespace

TargetCollectionOptions targetCollectionOptions(const Json& request) {
  TargetCollectionOptions options;
  options.appSelector = jsonString(request, "app");
  options.intent = jsonString(request, "intent");
  options.top = jsonWholeNumber(request, "top").value_or(20);
  options.maxNodes = jsonWholeNumber(request, "max_nodes").value_or(600);
  options.maxDepth = jsonWholeNumber(request, "max_depth").value_or(10);
  options.labelLimit = jsonWholeNumber(request, "label_limit").value_or(512);
  options.selectedPID = jsonWholeNumber(request, "pid");
  options.windowTitle = jsonString(request, "window_title");
  return options;
}

Json targetsOperation(OperationContext& context, const Json& request) {
  TargetCollectionOptions options = targetCollectionOptions(request);
  if (request.is_object()) {
    const auto compact = request.find("compact");
    options.compact = compact != request.end() && compact->is_boolean() && compact->get<bool>();
  }
  options.since = jsonString(request, "since");
  options.roleFilter = jsonString(request, "role");
  options.labelFilter = jsonString(request, "label");
  return collectTargets(context, options);
}

Json collectTargets(OperationContext& context, const TargetCollectionOptions& options) {
  DesktopState& state = context.desktopState;
  const DesktopAccess access = desktopWith(context, DesktopPermission::kAccessibility);
  if (access.desktop == nullptr) return access.failure;
  Desktop& screen = *access.desktop;

  const WalkBounds bounds = walkBoundsOf(options);
  const std::string trimmedSelector = trimmedWhiteSpace(options.appSelector.value_or(""));
  // Background mode needs a named application.
  if (options.background && trimmedSelector.empty()) {
    return failure("background_browser_app_required",
                   "background browser control requires an explicit running application");
  }
  const std::optional<RunningApplication> foregroundBefore = freshFrontmostApplication(screen);

  BoundApplication bound;
  if (std::optional<Json> refused = bindApplication(screen, options, trimmedSelector, bound)) return *refused;
  const ProcessId pid = bound.application.pid;
  if (std::optional<Json> unexposed = unexposedApplication(screen, pid)) return *unexposed;
  const Element applicationElement = screen.applicationElement(pid);
  Element root = applicationElement;
  if (std::optional<Json> refused = bindRoot(screen, applicationElement, options, root)) return *refused;

  const std::string snapshotId = startSnapshot(state, screen, applicationElement, root, options);
  TargetWalk walk(state, screen, options, bounds, bound, snapshotId);
  walk.run(root);

  // An application whose windows hold nothing says why, where the desktop knows (a browser
  // that decided at its start not to expose its controls): a success with the windows alone
  // would read as an application without controls.
  if (!walk.readInsideWindows && bounds.depthLimit >= walk.controlsDepth) {
    const std::string advice = screen.emptyApplicationAdvice(pid);
    if (!advice.empty()) return failure("app_controls_unavailable", advice);
  }

  Json diff;
  if (std::optional<Json> refused = compareWithBaseline(state, options, walk.observation, diff)) return *refused;
  const std::size_t cached = state.targets.size();
  state.storeObservation(snapshotId, std::move(walk.observation));

  Json reply = targetsReply(state, options, bounds, bound, snapshotId, walk, cached);
  if (options.compact) reply["diff"] = std::move(diff);
  if (options.background) reportForeground(reply, foregroundBefore, freshFrontmostApplication(screen));
  return ok(std::move(reply));
}

}  // namespace orvanel::engine
