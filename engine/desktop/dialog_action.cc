// "dialog_action": presses the one button of a sheet or dialog whose label key matches the
// request, after writing its one field and selecting one exact file, and proves the press
// by the dialog's token changing. The snapshot, the press and the clicks are direct calls,
// so only the outer request passes the mutation gate and the audit log.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "base/json_members.h"
#include "base/sha256.h"
#include "engine/desktop/app_window_actions.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/dialog_state.h"
#include "engine/desktop/input_actions.h"
#include "engine/desktop/semantic_labels.h"
#include "engine/desktop/standard_path.h"
#include "engine/desktop/text_folding.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr Duration kButtonWait = std::chrono::milliseconds(2000);
constexpr Duration kButtonPoll = std::chrono::milliseconds(25);
constexpr Duration kVerifyWait = std::chrono::milliseconds(5000);
constexpr Duration kVerifyPoll = std::chrono::milliseconds(50);
constexpr Duration kAfterFileClick = std::chrono::milliseconds(100);
constexpr std::int64_t kFileWalkLimit = 1500;
constexpr std::int64_t kRowClimbLimit = 8;

// The exact file of "select_path", resolved in the dialog.
struct ExactFile {
  Element row;
  Element item;
  std::string digest;
};

// A file resolution: the file, or the failure.
struct FileResolution {
  std::optional<ExactFile> file;
  Json failure;
};

bool advertisesAny(const std::vector<std::string>& actions, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* name) {
    return std::find(actions.begin(), actions.end(), name) != actions.end();
  });
}

std::optional<double> positiveSide(const Json& frame, const char* key) {
  const Json* value = jsonMember(frame, key);
  if (value == nullptr || !value->is_number() || value->get<double>() <= 0) return std::nullopt;
  return value->get<double>();
}

FileResolution resolveExactFile(Desktop& desktop, const Element& dialog, const std::string& selected) {
  const std::string path = absoluteStandardPath(selected);
  struct stat status {};
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode) || name.empty()) {
    return {std::nullopt, failure("select_path_not_found",
                                  "the selected path must be an existing regular file")};
  }
  const std::string fileKey = collapsedSemanticText(name);

  std::vector<Element> queue{dialog};
  std::set<std::uint64_t> seen;
  std::vector<Element> labelMatches;
  for (std::size_t i = 0; i < queue.size() && i < static_cast<std::size_t>(kFileWalkLimit); ++i) {
    const Element element = queue[i];
    if (!seen.insert(element.identity()).second) continue;
    if (collapsedSemanticText(semanticElementLabel(desktop, element)) == fileKey) {
      const std::optional<Json> frame = axFrame(desktop, element);
      if (frame && positiveSide(*frame, "width") && positiveSide(*frame, "height"))
        labelMatches.push_back(element);
    }
    const std::int64_t room = kFileWalkLimit - static_cast<std::int64_t>(queue.size());
    for (const Element& child : axChildren(desktop, element, room).children) queue.push_back(child);
  }

  std::vector<Element> rows;
  std::set<std::uint64_t> rowIdentities;
  for (const Element& match : labelMatches) {
    std::optional<Element> current = match;
    for (std::int64_t climbed = 0; climbed < kRowClimbLimit && current; ++climbed) {
      const platform::AXSettable selectable = desktop.attributeSettable(*current, "AXSelected");
      if (selectable.error == platform::kAXErrorSuccess && selectable.settable &&
          rowIdentities.count(current->identity()) == 0) {
        rowIdentities.insert(current->identity());
        rows.push_back(*current);
        break;
      }
      if (current->identity() == dialog.identity()) break;
      current = axParent(desktop, *current);
    }
  }
  const char* rowMessage = "the exact file must resolve to one selectable row in the current dialog";
  if (rows.empty()) return {std::nullopt, failure("dialog_file_not_visible", rowMessage)};
  if (rows.size() > 1) return {std::nullopt, failure("dialog_file_ambiguous", rowMessage)};

  std::vector<Element> items;
  for (const Element& match : labelMatches) {
    if (advertisesAny(axActions(desktop, match), {"AXConfirm", "AXOpen"})) items.push_back(match);
  }
  const char* itemMessage = "the exact file must expose one confirm or open action";
  if (items.empty()) return {std::nullopt, failure("dialog_file_action_not_found", itemMessage)};
  if (items.size() > 1) return {std::nullopt, failure("dialog_file_action_ambiguous", itemMessage)};
  return {ExactFile{rows.front(), items.front(), sha256(path)}, nullptr};
}

// The dialog as the request found it, and the digest its replies carry.
struct DialogRun {
  Desktop& desktop;
  std::optional<std::string> selector;
  DialogState before;
  Json digest;  // the selected path's SHA-256, or null
};

bool stillTheSameDialog(DialogRun& run) {
  const std::optional<RunningApplication> front = freshFrontmostApplication(run.desktop);
  if (!front || front->pid != run.before.application.pid) return false;
  const std::optional<DialogState> now = dialogState(run.desktop, run.selector);
  return now && now->state["token"] == run.before.state["token"];
}

// Watches for the token to change for up to 5 s.
Json verifyPress(DialogRun& run, const std::optional<std::string>& commitMethod) {
  Clock& clock = run.desktop.clock();
  const MonotonicTime deadline = clock.monotonicNow() + kVerifyWait;
  auto reply = [&](bool verified, const std::optional<DialogState>& after) {
    Json payload{{"operation", "dialog_action"},
                 {"status", verified ? "verified" : "dispatched_unverified"},
                 {"verified", verified},
                 {"before", run.before.state},
                 {"after", after ? after->state : Json(nullptr)},
                 {"exactly_once", true},
                 {"selected_path_sha256", run.digest}};
    if (!verified) payload["retry_safe"] = false;
    if (commitMethod) payload["commit_method"] = *commitMethod;
    return ok(std::move(payload));
  };
  while (true) {
    if (clock.monotonicNow() > deadline) return reply(false, dialogState(run.desktop, run.selector));
    const std::optional<DialogState> now = dialogState(run.desktop, run.selector);
    if (!now || now->state["token"] != run.before.state["token"]) return reply(true, now);
    clock.sleepFor(kVerifyPoll);
  }
}

Json fileCenterRequest(const char* operation, const Json& frame) {
  return Json{{"op", operation},
              {"x", frame["x"].get<double>() + frame["width"].get<double>() / 2},
              {"y", frame["y"].get<double>() + frame["height"].get<double>() / 2}};
}

}  // namespace

Json dialogAction(OperationContext& context, const Json& request) {
  // 1.-3. The label, the dialog as it is now.
  const std::optional<std::string> action = jsonString(request, "action");
  if (!action || action->empty())
    return failure("invalid_request", "dialog action requires a semantic button label");
  const DesktopAccess access = desktopWith(context, DesktopPermission::kNone);
  if (access.desktop == nullptr) return access.failure;
  Desktop& desktop = *access.desktop;
  if (std::optional<Json> missing = accessibilityMissing(desktop)) return *missing;
  const std::optional<std::string> selector = jsonString(request, "app");
  std::optional<DialogState> before = dialogState(desktop, selector);
  if (!before)
    return failure("dialog_unavailable", "no focused or main application window is available");
  if (before->state["dialog"] != true && !jsonIsTrue(request, "allow_window")) {
    return failure("not_a_dialog", "the selected window is not exposed as a native dialog or sheet");
  }
  DialogRun run{desktop, selector, *before, nullptr};

  // 4. The exact file, resolved without changing anything.
  std::optional<ExactFile> file;
  if (const std::optional<std::string> selected = jsonString(request, "select_path")) {
    FileResolution resolution = resolveExactFile(desktop, run.before.element, *selected);
    if (!resolution.file) return resolution.failure;
    file = resolution.file;
    run.digest = file->digest;
  }
  const bool dryRun = jsonIsTrue(request, "dry_run");

  // 5. The dialog's one field.
  if (const std::optional<std::string> value = jsonString(request, "value")) {
    const std::optional<Element> field = focusedEditableElement(desktop, run.before.element, 1000);
    if (!field) {
      return failure("dialog_field_ambiguous",
                     "the dialog does not expose one unambiguous editable field");
    }
    if (!dryRun && desktop.setAttributeValue(*field, "AXValue", *value) != platform::kAXErrorSuccess)
      return failure("dialog_value_failed", "the dialog field rejected the requested value");
  }

  // 7. Selecting the file: its row, then one click on it.
  Clock& clock = desktop.clock();
  bool pointerSelected = false;
  std::optional<Json> fileFrame;
  if (file && !dryRun) {
    if (desktop.setAttributeValue(file->row, "AXSelected", true) != platform::kAXErrorSuccess ||
        axBool(desktop, file->row, "AXSelected") != true) {
      return failure("dialog_file_select_failed", "the exact file row could not be selected");
    }
    const Json changed = failure(
        "dialog_changed", "the dialog or frontmost application changed before exact file selection");
    fileFrame = axFrame(desktop, file->item);
    if (!fileFrame || !stillTheSameDialog(run)) return changed;
    const Json clicked = coordinateClick(context, fileCenterRequest("coordinate_click", *fileFrame));
    if (clicked["ok"] != true || clicked["exactly_once"] != true) {
      return failure("dialog_file_select_unknown",
                     "exact file pointer selection returned no exactly-once receipt");
    }
    clock.sleepFor(kAfterFileClick);
    pointerSelected = true;
  }

  // 8.-11. The button, from a fresh snapshot; after a file click it may take a moment to
  // become enabled.
  const std::string labelKey = collapsedSemanticText(*action);
  const MonotonicTime deadline = clock.monotonicNow() + kButtonWait;
  TargetCollectionOptions options;
  if (run.before.application.bundleId) {
    options.appSelector = run.before.application.bundleId;
  } else if (run.before.application.name) {
    options.appSelector = run.before.application.name;
  }
  options.intent = *action;
  options.top = 50;
  options.maxNodes = 1500;
  options.maxDepth = 20;
  options.labelLimit = 1024;
  Json snapshot;
  std::vector<std::string> matches;
  while (true) {
    snapshot = collectTargets(context, options);
    if (snapshot["ok"] != true) return snapshot;
    matches.clear();
    for (const auto& [id, record] : context.desktopState.targets) {
      const bool usable = record.enabled || (dryRun && file);
      if (usable && advertisesAny(record.actions, {"AXPress"}) &&
          collapsedSemanticText(record.label) == labelKey) {
        matches.push_back(id);
      }
    }
    if (matches.empty() && !dryRun && file) {
      clock.sleepFor(kButtonPoll);
      if (clock.monotonicNow() <= deadline) continue;
    }
    break;
  }
  const std::optional<std::string> snapshotId = jsonString(snapshot, "snapshot_id");
  if (!snapshotId)
    return failure("dialog_snapshot_invalid", "dialog target snapshot did not return an identity");

  // 13. No button for "Open" after a file click: the file is opened by double-click.
  if (matches.empty() && !dryRun && labelKey == "open" && pointerSelected) {
    if (!stillTheSameDialog(run)) {
      return failure("dialog_changed",
                     "the dialog or frontmost application changed before exact file commit");
    }
    const Json doubled = doubleClick(context, fileCenterRequest("double_click", *fileFrame));
    if (doubled["ok"] != true || doubled["exactly_once"] != true) {
      return failure("dialog_file_commit_unknown",
                     "exact file double-click returned no exactly-once receipt");
    }
    return verifyPress(run, "exact_file_double_click");
  }

  // 14.-16. Exactly one button, planned or pressed once.
  if (matches.empty())
    return failure("dialog_action_not_found", "exactly one dialog action must match");
  if (matches.size() > 1)
    return failure("dialog_action_ambiguous", "exactly one dialog action must match");
  if (dryRun) {
    return ok(Json{{"operation", "dialog_action"},
                   {"status", "planned"},
                   {"dry_run", true},
                   {"target_id", matches.front()},
                   {"snapshot_id", *snapshotId},
                   {"before", run.before.state},
                   {"selected_path_sha256", run.digest}});
  }
  const Json pressed = act(context, Json{{"op", "act"},
                                         {"target_id", matches.front()},
                                         {"snapshot_id", *snapshotId},
                                         {"verb", "press"},
                                         {"dry_run", false}});
  if (pressed["ok"] != true) return pressed;
  return verifyPress(run, std::nullopt);
}

}  // namespace orvanel::engine
