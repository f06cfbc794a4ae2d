// "shortcut_list" and "shortcut_run": the Shortcuts folder listed within a byte cap, and one
// listed Shortcut run by its absolute path with no arguments.
#include "base/json_members.h"
#include "base/utf8.h"
#include "engine/desktop/periphery_operations.h"
#include "engine/desktop/shortcut_folder.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr std::int64_t kShortcutRunTimeoutMs = 60'000;
constexpr std::int64_t kShortcutOutputCap = 4'194'304;
constexpr std::int64_t kDefaultListingCap = 1'048'576;

Json shortcutFailed() {
  return failure("shortcut_failed", "the named Shortcut failed or exceeded its bounds");
}

}  // namespace

Json deliverNotification(OperationContext& context, const Json& request) {
  return deliverNotificationWith(request, boundedProgramRunner(context.environment));
}

Json speak(OperationContext& context, const Json& request) {
  return speakWith(request, boundedProgramRunner(context.environment));
}

Json shortcutList(OperationContext& context, const Json& request) {
  const std::int64_t cap =
      clampedWholeNumber(request, "max_bytes", kDefaultListingCap, 1, kShortcutOutputCap);
  const Result<ShortcutListing> listing = listShortcuts(context.environment, context.folders, cap);
  if (!listing.ok()) return failure("shortcut_list_failed", listing.error());
  if (listing.value().overCap)
    return failure("shortcut_list_failed", "Shortcuts did not return a bounded list");
  const std::vector<std::string>& names = listing.value().names;
  return ok(Json{{"operation", "shortcut_list"}, {"shortcuts", names}, {"count", names.size()}});
}

Json shortcutRun(OperationContext& context, const Json& request) {
  return shortcutRunWith(context.environment, context.folders, request,
                         boundedProgramRunner(context.environment));
}

Json shortcutRunWith(const Environment& environment, const ProgramFolders& folders,
                     const Json& request, const ProgramRunner& runner) {
  const std::optional<std::string> name = jsonString(request, "name");
  if (!name || name->empty()) return failure("invalid_request", "shortcut run requires a name");
  if (jsonIsTrue(request, "dry_run"))
    return ok(Json{{"operation", "shortcut_run"}, {"status", "planned"}, {"dry_run", true}});
  const Result<std::optional<std::string>> path = shortcutPath(environment, folders, *name);
  if (!path.ok()) return failure("shortcut_failed", path.error());
  // A name is only ever a choice among the listed files, never an argument of anything.
  if (!path.value()) return shortcutFailed();
  const Result<BoundedProcessResult> run =
      runner(ProgramRun{*path.value(), {}, kShortcutRunTimeoutMs, kShortcutOutputCap});
  if (!run.ok()) return failure("shortcut_failed", run.error());
  if (!programSucceeded(run.value())) return shortcutFailed();
  return ok(Json{{"operation", "shortcut_run"},
                 {"status", "completed"},
                 {"verified", true},
                 {"output", validUtf8(run.value().output)},
                 {"exactly_once", true}});
}

}  // namespace orvanel::engine
