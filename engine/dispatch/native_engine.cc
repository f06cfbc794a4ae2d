// Request dispatch: the mutation gate around the registry's handlers.
#include "engine/dispatch/native_engine.h"

#include "engine/audit/audit_log.h"
#include "engine/core/core_operations.h"
#include "engine/core/desktop_view.h"
#include "engine/core/handler_run.h"
#include "engine/core/mutation_gate.h"
#include "engine/core/operation_registry.h"
#include "engine/dispatch/engine_operations.h"
#include "engine/on_demand/library_on_demand.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr unsigned kPermissionsKnown = 1;
constexpr unsigned kAccessibilityAllowed = 2;
constexpr unsigned kScreenRecordingAllowed = 4;

bool isTrue(const Json& reply, const char* key) {
  const Json* value = jsonMember(reply, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

Json unknownOperation(const std::string& operation) {
  return failure("unknown_operation", "unsupported operation: " + operation);
}

}  // namespace

NativeEngine::NativeEngine(Environment environment, EngineSeams seams)
    : environment_(std::move(environment)),
      folders_(seams.folders != nullptr ? *seams.folders
                                        : resolveProgramFolders(Program::kEngine, environment_)),
      clock_(seams.clock != nullptr ? *seams.clock : systemClock_),
      desktop_(seams.desktop != nullptr
                   ? DesktopSource(*seams.desktop)
                   : DesktopSource(environment_, platform::desktopOptionsFor(folders_))),
      wholeDesktop_(desktop_, platform::DesktopFacets::all()),
      desktopState_(seams.textRecognizer, seams.barcodeDetector),
      context_{environment_,  folders_,      clock_,       wholeDesktop_, engineOperations(),
               desktopState_, browserState_, reliability_,
               [this](const Json& request) { return dispatch(request); }} {}

Json NativeEngine::dispatch(const Json& request) {
  std::string operation;
  bool skipHistory = false;
  if (request.is_object()) {
    const auto op = request.find("op");
    if (op != request.end() && op->is_string()) operation = op->get<std::string>();
    const auto skip = request.find("_skip_history");
    skipHistory = skip != request.end() && skip->is_boolean() && skip->get<bool>();
  }
  std::optional<UndoEntry> inverse;
  if (!skipHistory) inverse = reliability_.prepareUndo(context_, request);

  if (const int delay = testDelayMilliseconds(request, environment_); delay > 0) {
    clock_.sleepFor(std::chrono::milliseconds(delay));
  }

  const Operation* row = context_.operations.find(operation);
  const bool mutating = row != nullptr && isMutation(*row, request);
  Json audited;
  std::optional<AuditLog::RecordReserve> reserve;
  if (mutating) {
    // The heartbeat arrives in nanoseconds since the epoch; the comparison stays in them.
    const auto wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.wallNow().time_since_epoch());
    if (std::optional<Json> refusal = heartbeatRefusal(request, wallNs.count())) {
      return *refusal;
    }
    audited = auditCopy(operation, request);
    // Admitted only while the descriptors its result record needs are held: running short
    // of them during the operation must not leave its intent without its result.
    if (row->audited) {
      reserve = AuditLog::reserveRecords(environment_, folders_);
      if (!reserve) return auditIntentFailure(AuditLog::unwritableReason(environment_, folders_));
    }
    if (!openIntents_.open(audited, row->audited, [&] {
          return AuditLog::append(audited, Json::object(), "intent", row->audited, environment_,
                                  folders_, clock_, reserve ? &*reserve : nullptr);
        })) {
      return auditIntentFailure(AuditLog::unwritableReason(environment_, folders_));
    }
  }

  Json response;
  try {
    response = row != nullptr && row->handler != nullptr ? runHandler(*row, context_, request)
                                                         : unknownOperation(operation);
  } catch (const LibraryUnavailable& error) {
    // Descriptors or memory ran short for a moment: an error of this request, whose intent
    // still gets its result below.
    response = failure("library_unavailable", error.what());
  }

  if (operation == "doctor" && isOk(response)) {
    lastDoctorPermissions_ = kPermissionsKnown |
                             (isTrue(response, "accessibility") ? kAccessibilityAllowed : 0) |
                             (isTrue(response, "screen_recording") ? kScreenRecordingAllowed : 0);
  }
  if (isOk(response)) {
    reliability_.recordSuccessfulOperation(context_.operations, request);
    if (inverse) reliability_.pushUndo(std::move(*inverse));
  }
  if (mutating && !openIntents_.close([&] {
        return AuditLog::append(audited, response, "result", row->audited, environment_, folders_,
                                clock_, reserve ? &*reserve : nullptr);
      })) {
    // A refusal by the action changed nothing: it stays the answer, whatever happened to
    // its result record.
    if (!commitMayHaveBeenDispatched(*row, request, response)) return response;
    return postCommitAuditFailure(*row, request, response);
  }
  return response;
}

std::optional<Json> NativeEngine::dispatchStandalone(const Json& request) {
  const Json* op = jsonMember(request, "op");
  if (op == nullptr || !op->is_string()) return std::nullopt;
  const Operation* row = context_.operations.find(op->get_ref<const std::string&>());
  if (row == nullptr || !row->standalone || row->handler == nullptr) return std::nullopt;
  return runHandler(*row, context_, request);
}

bool NativeEngine::isMutationRequest(const Json& request) const {
  const Json* op = jsonMember(request, "op");
  if (op == nullptr || !op->is_string()) return false;
  const Operation* row = context_.operations.find(op->get_ref<const std::string&>());
  return row != nullptr && isMutation(*row, request);
}

bool NativeEngine::isPromptRequest(const Json& request) const {
  const Json* op = jsonMember(request, "op");
  if (op == nullptr || !op->is_string()) return false;
  const Operation* row = context_.operations.find(op->get_ref<const std::string&>());
  return row != nullptr && row->prompt;
}

bool NativeEngine::isInstantRequest(const Json& request) const {
  const Json* op = jsonMember(request, "op");
  if (op == nullptr || !op->is_string()) return false;
  const Operation* row = context_.operations.find(op->get_ref<const std::string&>());
  return row != nullptr && row->instant && row->standalone;
}

ReadShare NativeEngine::readShareOf(const Json& request) const {
  const Json* op = jsonMember(request, "op");
  if (op == nullptr || !op->is_string()) return ReadShare::kNone;
  const Operation* row = context_.operations.find(op->get_ref<const std::string&>());
  return row != nullptr && row->standalone ? row->readShare : ReadShare::kNone;
}

std::optional<Json> NativeEngine::doctorBeside(const Json& request) {
  const Json* op = jsonMember(request, "op");
  if (op == nullptr || !op->is_string() || op->get_ref<const std::string&>() != "doctor") {
    return std::nullopt;
  }
  const unsigned found = lastDoctorPermissions_;
  if ((found & kPermissionsKnown) == 0) return std::nullopt;
  return doctorReport(context_, (found & kAccessibilityAllowed) != 0,
                      (found & kScreenRecordingAllowed) != 0);
}

bool NativeEngine::sealOpenIntents() {
  return openIntents_.seal(
      failure("service_stopped",
              "the local service stopped before the operation ended; its effect is unknown"),
      [this](const Json& audited, bool recorded, const Json& response) {
        return AuditLog::append(audited, response, "result", recorded, environment_, folders_,
                                clock_);
      });
}

Json NativeEngine::auditCopy(const std::string& operation, const Json& request) const {
  Json copy = request;
  if (operation != "act" || !request.is_object()) return copy;
  const auto id = request.find("target_id");
  if (id == request.end() || !id->is_string()) return copy;
  const auto target = desktopState_.targets.find(id->get<std::string>());
  if (target == desktopState_.targets.end()) return copy;
  copy["app"] = target->second.appName;
  copy["bundle_id"] = target->second.bundleID;
  return copy;
}

}  // namespace orvanel::engine
