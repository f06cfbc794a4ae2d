// The checks run in a fixed order: everything that can refuse comes before the action; an
// action that fails having changed nothing is refused too, and from there on every failure
// is reported as possibly dispatched.
#include "engine/reliability/direct_file_operation.h"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/caller_named_file.h"
#include "base/environment.h"
#include "base/link_free_folder.h"
#include "base/path_text.h"
#include "engine/core/caller_named_file.h"
#include "engine/protocol/result_envelope.h"
#include "engine/reliability/file_verification.h"
#include "platform/trash/freedesktop_trash.h"

namespace orvanel::engine {
namespace {

// A test's window on a copy at work: with ORVANEL_TEST_MODE=1, a copy whose environment
// names ORVANEL_TEST_COPY_HOLD_PATH holds its written, locked partial until something exists
// at that path, for at most 30 seconds, before it publishes it. Nothing outside test mode.
SystemFileActions::BeforePublish copyHoldForTests(const Environment& environment,
                                                  const Clock& clock) {
  if (lookup(environment, "ORVANEL_TEST_MODE") != "1") return {};
  std::optional<std::string> release = lookup(environment, "ORVANEL_TEST_COPY_HOLD_PATH");
  if (!release || release->empty()) return {};
  return [path = std::move(*release), &clock] {
    const MonotonicTime until = clock.monotonicNow() + std::chrono::seconds(30);
    struct stat info {};
    while (::lstat(path.c_str(), &info) != 0 && clock.monotonicNow() < until) {
      clock.sleepFor(std::chrono::milliseconds(10));
    }
  };
}

// The refusal of the path `path` that `key` names, which is, lies in or (through a link)
// leads to `root`, one of the engine's own files or folders.
std::string ownFileRefusal(const char* key, const std::string& path, const std::string& root) {
  std::string where = " is";
  if (path != root) where = (isPathOnOrBelow(path, root) ? " lies in " : " leads to ") + root + ",";
  return std::string(key) + " " + path + where +
         " one of the engine's own files and folders, which no file operation touches";
}

// The path as the request wrote it, lexically normalised; the path rule accepted it before.
std::string writtenPath(const Json& value) { return lexicallyNormalPath(value.get<std::string>()); }

constexpr char kMismatch[] = "output did not match the source bytes or changed during verification";
constexpr char kSourceChanged[] = "source changed during copy";

class FileOperationRun {
 public:
  FileOperationRun(const Json& request, FileActions& actions, Clock& clock,
                   const std::vector<std::string>& ownPaths)
      : request_(request), actions_(actions), clock_(clock), ownPaths_(ownPaths) {}

  Json run();

 private:
  Json refuse(const std::string& message) { return fail("file_precondition_failed", "refused", false, message); }
  Json unverified(const std::string& message) { return fail("file_operation_unverified", "uncertain", true, message); }
  // An action that failed is a refusal when it certainly changed nothing and the source is
  // still there as it was before; otherwise its outcome is unknown.
  Json actionFailed(const FileActionError& error, bool sourceMustStay, const FileSnapshot& source) {
    if (error.nothingChanged && (!sourceMustStay || sourceUntouched(source)))
      return refuse(error.message);
    return unverified(error.message);
  }
  bool sourceUntouched(const FileSnapshot& source) {
    const Result<FileSnapshot> now = fileSnapshot(sourcePath_);
    return now.ok() && sameFileState(source, now.value());
  }
  Json fail(const char* code, const char* status, bool dispatched, const std::string& message) {
    Json reply = failure(code, message);
    receipt_["status"] = status;
    receipt_["verified"] = false;
    receipt_["dispatched"] = dispatched;
    receipt_["commit_dispatched"] = dispatched;
    // Nothing was changed by a refusal, so the same request may be sent again.
    receipt_["retry_safe"] = !dispatched;
    for (auto& [key, value] : receipt_.items()) reply[key] = value;
    return reply;
  }
  Json verifyResult(const std::string& operation, const FileSnapshot& source, const std::string& digest);

  const Json& request_;
  FileActions& actions_;
  Clock& clock_;
  const std::vector<std::string>& ownPaths_;
  Json receipt_ = Json::object();
  MonotonicTime started_{};
  std::string sourcePath_;
  std::string resultPath_;
};

Json FileOperationRun::run() {
  const Json op = request_.value("op", Json());
  const std::string operation = op.is_string() ? op.get<std::string>() : std::string();
  started_ = clock_.monotonicNow();
  receipt_["operation"] = operation;
  receipt_["retry_safe"] = false;

  const std::optional<std::string> source = verifiedFilePath(request_.value("source", Json()));
  if (!source) return refuse("source must be an absolute local path");
  sourcePath_ = *source;
  receipt_["source"] = sourcePath_;
  const std::string sourceWritten = writtenPath(request_.value("source", Json()));
  if (const std::optional<std::string> own = privatePathHolding(sourceWritten, ownPaths_))
    return refuse(ownFileRefusal("source", sourceWritten, *own));

  const Result<FileSnapshot> first = fileSnapshot(sourcePath_);
  if (!first.ok()) return refuse(first.error());
  if (!first.value().isRegular()) return refuse("source must be a regular file, not a directory or symlink");
  if (static_cast<std::uint64_t>(first.value().size) > kVerifiedFileLimit) {
    return refuse("source exceeds the 256 MiB verified-operation limit");
  }

  std::string destination;
  if (operation != "file_trash") {
    const std::optional<std::string> accepted = verifiedFilePath(request_.value("destination", Json()));
    if (!accepted) return refuse("destination must be an absolute local path");
    destination = *accepted;
    receipt_["destination"] = destination;
    const std::string written = writtenPath(request_.value("destination", Json()));
    if (const std::optional<std::string> own = privatePathHolding(written, ownPaths_))
      return refuse(ownFileRefusal("destination", written, *own));
    if (fileSnapshot(destination).ok()) return refuse("destination already exists; replacement is not supported");
    const std::string parentPath = destination.substr(0, std::max<std::size_t>(destination.find_last_of('/'), 1));
    const Result<FileSnapshot> parent = fileSnapshot(parentPath);
    if (!parent.ok()) return refuse(parent.error());
    if (!parent.value().isDirectory()) return refuse("destination parent must exist");
    // The folder is reached as it was written, through no link: a link planted in a shared
    // folder on the way leads nowhere.
    if (const std::optional<LinkFreeFolderError> link = linkOnTheWayTo(
            written.substr(0, std::max<std::size_t>(written.find_last_of('/'), 1)))) {
      return refuse("destination path component is unsafe: " + link->message);
    }
    if (operation == "file_move" && parent.value().device != first.value().device) {
      return refuse(kCrossVolumeMove);
    }
  }

  if (request_.value("dry_run", Json()) == Json(true)) {
    receipt_["status"] = "planned";
    receipt_["dry_run"] = true;
    receipt_["verified"] = false;
    return ok(receipt_);
  }

  const Result<std::string> digest = fileDigest(sourcePath_, kVerifiedFileLimit);
  if (!digest.ok()) return refuse(digest.error());
  const Result<FileSnapshot> second = fileSnapshot(sourcePath_);
  if (!second.ok()) return refuse(second.error());
  if (!sameFileState(first.value(), second.value())) return refuse("source changed before dispatch");

  if (operation == "file_copy" || operation == "file_move") {
    const bool copying = operation == "file_copy";
    const FileActionResult<void> done =
        copying ? actions_.copy(sourcePath_, destination) : actions_.move(sourcePath_, destination);
    if (!done.ok()) return actionFailed(done.error(), !copying, first.value());
    resultPath_ = destination;
  } else {
    const FileActionResult<std::string> trashed = actions_.trash(sourcePath_);
    if (!trashed.ok()) return actionFailed(trashed.error(), true, first.value());
    if (trashed.value().empty()) return unverified("Trash returned no resulting URL");
    resultPath_ = trashed.value();
  }
  receipt_["result_path"] = resultPath_;
  return verifyResult(operation, first.value(), digest.value());
}

Json FileOperationRun::verifyResult(const std::string& operation, const FileSnapshot& source,
                                    const std::string& digest) {
  const Result<FileSnapshot> result = fileSnapshot(resultPath_);
  if (!result.ok()) return unverified(result.error());
  if (!result.value().isRegular()) return unverified(kMismatch);
  const Result<std::string> resultDigest = fileDigest(resultPath_, kVerifiedFileLimit);
  if (!resultDigest.ok()) return unverified(resultDigest.error());
  if (resultDigest.value() != digest) return unverified(kMismatch);
  const Result<FileSnapshot> resultAgain = fileSnapshot(resultPath_);
  if (!resultAgain.ok()) return unverified(resultAgain.error());
  if (!sameFileState(result.value(), resultAgain.value())) return unverified(kMismatch);

  if (operation == "file_copy") {
    const Result<FileSnapshot> third = fileSnapshot(sourcePath_);
    if (!third.ok()) return unverified(third.error());
    if (!sameFileState(source, third.value())) return unverified(kSourceChanged);
    const Result<std::string> again = fileDigest(sourcePath_, kVerifiedFileLimit);
    if (!again.ok()) return unverified(again.error());
    if (again.value() != digest) return unverified(kSourceChanged);
    receipt_["verification"] = "destination bytes match; source unchanged";
  } else {
    // Any error of the query counts as the path being gone.
    if (fileSnapshot(sourcePath_).ok()) return unverified("source path is still present after the operation");
    receipt_["verification"] = "result bytes match; source path absent";
  }
  receipt_["status"] = "verified";
  receipt_["verified"] = true;
  receipt_["sha256"] = digest;
  receipt_["bytes"] = static_cast<std::uint64_t>(source.size);
  receipt_["elapsed_ms"] = std::chrono::duration<double, std::milli>(clock_.monotonicNow() - started_).count();
  return ok(receipt_);
}

}  // namespace

Json directFileOperation(const Json& request, FileActions& actions, Clock& clock,
                         const std::vector<std::string>& ownPaths) {
  if (!request.is_object()) return directFileOperation(Json::object(), actions, clock, ownPaths);
  return FileOperationRun(request, actions, clock, ownPaths).run();
}

Json fileOperation(OperationContext& context, const Json& request) {
  platform::FreedesktopTrash trash(context.folders.dataHome, context.clock);
  SystemFileActions actions(trash, platform::systemProcessTable(),
                            copyHoldForTests(context.environment, context.clock));
  return directFileOperation(request, actions, context.clock,
                             enginePrivatePaths(context.environment));
}

}  // namespace orvanel::engine
