// Recording and replaying trajectories.
#include "engine/reliability/trajectory.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "base/bounded_owner_file.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/private_directory.h"
#include "engine/core/caller_named_file.h"
#include "engine/core/operation_registry.h"
#include "engine/protocol/result_envelope.h"
#include "engine/reliability/reliability_state.h"

namespace orvanel::engine {
namespace {

constexpr std::size_t kTrajectoryFileLimit = 2'097'152;

bool isArrayOfObjects(const Json* value) {
  return value != nullptr && value->is_array() &&
         std::all_of(value->begin(), value->end(),
                     [](const Json& step) { return step.is_object(); });
}

Json invalidTrajectory(std::string_view message) { return failure("invalid_trajectory", message); }

// A stop's failure with the document it would have written.
Json stopFailure(std::string_view code, std::string_view message, const Json& document) {
  Json reply = failure(code, message);
  reply["trajectory"] = document;
  return reply;
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

void ReliabilityState::recordSuccessfulOperation(const OperationRegistry& operations,
                                                 const Json& request) {
  if (!trajectoryRecording || jsonIsTrue(request, "_skip_history") ||
      jsonIsTrue(request, "dry_run"))
    return;
  const std::optional<std::string> op = jsonString(request, "op");
  if (!op || !operations.isRecordable(*op) || trajectorySteps.size() >= kTrajectoryStepLimit)
    return;
  Json step = request;
  step.erase("_skip_history");
  trajectorySteps.push_back(std::move(step));
}

Json startTrajectory(OperationContext& context, const Json& request) {
  ReliabilityState& state = context.reliability;
  if (state.trajectoryRecording)
    return failure("trajectory_already_recording", "a trajectory recording is already active");
  state.trajectoryName = jsonStringOr(request, "name", "trajectory");
  state.trajectorySteps.clear();
  state.trajectoryRecording = true;
  return ok({{"operation", "trajectory_record_start"},
             {"name", state.trajectoryName},
             {"recording", true}});
}

Json stopTrajectory(OperationContext& context, const Json& request) {
  ReliabilityState& state = context.reliability;
  if (!state.trajectoryRecording)
    return failure("trajectory_not_recording", "no trajectory recording is active");
  state.trajectoryRecording = false;
  const Json document{{"schema", "orvanel.trajectory.v1"},
                      {"name", state.trajectoryName},
                      {"steps", std::move(state.trajectorySteps)},
                      {"source_owned", true},
                      {"local_only", true}};
  state.trajectorySteps.clear();

  if (const std::optional<std::string> output = jsonString(request, "output")) {
    if (output->empty() || output->front() != '/')
      return stopFailure("invalid_trajectory_path", "trajectory output must be absolute", document);
    const std::string path = lexicallyNormalPath(*output);
    struct stat info {};
    if (::stat(parentOf(path).c_str(), &info) != 0)
      return stopFailure("trajectory_parent_missing", "trajectory output parent does not exist",
                         document);
    const Result<std::string> text = writeJson(document);
    if (!text.ok()) return stopFailure("trajectory_write_failed", text.error(), document);
    const Result<std::string, CallerNamedFileError> written = writeCallerNamedFile(
        path, text.value(), "trajectory output", "trajectory_write_failed", context.environment);
    if (!written.ok())
      return stopFailure(written.error().code, written.error().message, document);
  }
  return ok(
      {{"operation", "trajectory_record_stop"}, {"recording", false}, {"trajectory", document}});
}

Json replayTrajectory(OperationContext& context, const Json& request) {
  Json steps;
  const Json* inline_steps = jsonMemberOfType(request, "steps", Json::value_t::array);
  if (isArrayOfObjects(inline_steps)) {
    steps = *inline_steps;
  } else if (const std::optional<std::string> path = jsonString(request, "path")) {
    const Result<std::string, int> bytes = readReliabilityFile(*path, kTrajectoryFileLimit);
    Result<Json> parsed = bytes.ok() ? parseJsonDocument(bytes.value()) : Result<Json>(Error{""});
    if (!parsed.ok())
      return failure("trajectory_read_failed", "the local trajectory could not be safely read");
    const Json* fileSteps = jsonMemberOfType(parsed.value(), "steps", Json::value_t::array);
    if (!isArrayOfObjects(fileSteps))
      return invalidTrajectory("trajectory file has no steps array");
    steps = *fileSteps;
  } else {
    return invalidTrajectory("trajectory replay requires steps or a path");
  }

  const bool validSteps = !steps.empty() && steps.size() <= kTrajectoryStepLimit &&
                          std::all_of(steps.begin(), steps.end(), [&](const Json& step) {
                            const std::optional<std::string> op = jsonString(step, "op");
                            return op && context.operations.isRecordable(*op);
                          });
  if (!validSteps)
    return invalidTrajectory(
        "trajectory contains no steps, too many steps, or a forbidden operation");

  const bool dryRun = jsonIsTrue(request, "dry_run");
  Json receipts = Json::array();
  for (Json& step : steps) {
    step["_skip_history"] = true;
    if (dryRun) step["dry_run"] = true;
    receipts.push_back(context.dispatch(step));
    if (!isOk(receipts.back())) {
      const std::size_t failed = receipts.size();
      return ok({{"operation", "trajectory_replay"},
                 {"status", "partial"},
                 {"completed_steps", failed - 1},
                 {"failed_step", failed},
                 {"receipts", std::move(receipts)},
                 {"retry_safe", false}});
    }
  }
  const std::size_t completed = receipts.size();
  return ok({{"operation", "trajectory_replay"},
             {"status", dryRun ? "planned" : "completed"},
             {"completed_steps", completed},
             {"receipts", std::move(receipts)},
             {"retry_safe", false}});
}

}  // namespace orvanel::engine
