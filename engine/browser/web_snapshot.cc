// The operation "web_snapshot": a page's visible interactive elements as retained web
// targets of the engine's one current snapshot, ranked against an intent.
#include <algorithm>
#include <set>

#include "engine/browser/intent_score.h"
#include "engine/browser/page_runtime.h"
#include "engine/browser/page_scripts.h"
#include "base/json_members.h"
#include "base/random_uuid.h"
#include "engine/browser/web_failure.h"
#include "engine/browser/browser_operations.h"
#include "engine/browser/browser_state.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr std::int64_t kSnapshotMaxAgeMs = 15000;
constexpr std::int64_t kDefaultTop = 50;
constexpr std::int64_t kMaxTop = 200;

std::int64_t topOf(const Json& request) {
  if (!request.is_object()) return kDefaultTop;
  const auto it = request.find("top");
  if (it == request.end() || !it->is_number_integer()) return kDefaultTop;
  if (it->is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), kMaxTop));
  }
  return std::clamp<std::int64_t>(it->get<std::int64_t>(), 1, kMaxTop);
}

// Element i's remote object id from a "Runtime.getProperties" reply, by index.
std::map<std::size_t, std::string> elementObjectIDs(const Json& reply) {
  std::map<std::size_t, std::string> ids;
  const auto result = reply.find("result");
  if (result == reply.end() || !result->is_object()) return ids;
  const auto list = result->find("result");
  if (list == result->end() || !list->is_array()) return ids;
  for (const Json& entry : *list) {
    const std::string name = jsonStringOr(entry, "name", "");
    if (name.empty() || name.size() > 9 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const auto value = entry.find("value");
    if (value == entry.end() || !value->is_object()) continue;
    const auto objectID = value->find("objectId");
    if (objectID == value->end() || !objectID->is_string()) continue;
    ids[std::stoul(name)] = objectID->get<std::string>();
  }
  return ids;
}

}  // namespace

void BrowserState::invalidateWebSnapshot() {
  std::vector<WebTargetRecord> records;
  records.reserve(webTargetCache.size());
  for (const auto& [id, record] : webTargetCache) records.push_back(record);
  currentWebSnapshot.reset();
  webTargetCache.clear();
  releaseWebTargets(records);
}

void BrowserState::releaseWebTargets(const std::vector<WebTargetRecord>& records) {
  std::map<std::string, std::vector<const WebTargetRecord*>> bySession;
  for (const WebTargetRecord& record : records) bySession[record.sessionKey].push_back(&record);
  for (const auto& [key, group] : bySession) {
    const auto found = cdpSessions.find(key);
    if (found == cdpSessions.end() || !found->second) continue;
    const std::shared_ptr<CDPSession> session = found->second;
    std::set<std::string> objectGroups;
    for (const WebTargetRecord* record : group) objectGroups.insert(record->runtimeObjectGroup);
    // Failures are ignored on purpose: each release is independent of the others.
    for (const std::string& name : objectGroups) {
      (void)session->call("Runtime.releaseObjectGroup", Json{{"objectGroup", name}},
                          kPageCallSeconds);
    }
  }
}

Json webSnapshot(OperationContext& context, const Json& request) {
  BrowserState& state = context.browserState;
  state.invalidateWebSnapshot();

  std::shared_ptr<CDPSession> session;
  std::string objectGroup;
  bool collectorRequested = false;
  const auto fail = [&](const CDPError& error) {
    if (collectorRequested && session) {
      (void)session->call("Runtime.releaseObjectGroup", Json{{"objectGroup", objectGroup}},
                          kPageCallSeconds);
    }
    state.invalidateWebSnapshot();
    state.cdpSessions.clear();
    return failure("web_snapshot_failed", error.text());
  };

  CDPResult<ResolvedPage> page = resolvePage(context, request);
  if (!page.ok()) return fail(page.error());
  session = page.value().session;

  const std::optional<std::string> snapshotID = randomUuid();
  if (!snapshotID) return fail(platformError("the random source failed"));
  objectGroup = "snapshot-" + *snapshotID;

  CDPResult<BrowserPageIdentity> identity = pageIdentity(*session);
  if (!identity.ok()) return fail(identity.error());
  CDPResult<std::int64_t> isolatedWorld =
      isolatedContext(*session, identity.value().frameID, *snapshotID);
  if (!isolatedWorld.ok()) return fail(isolatedWorld.error());

  collectorRequested = true;
  CDPResult<Json> collected = runtimeEvaluate(std::string(webSnapshotCollectorScript), *session,
                                              false, isolatedWorld.value(), objectGroup, true);
  if (!collected.ok()) return fail(collected.error());
  const auto arrayObject = collected.value().find("objectId");
  if (arrayObject == collected.value().end() || !arrayObject->is_string()) {
    return fail(
        cdpError(kCDPNoRetainedIdentity, "CDP element collection has no retained identity"));
  }
  const std::string arrayID = arrayObject->get<std::string>();

  CDPResult<Json> described =
      session->call("Runtime.callFunctionOn",
                    Json{{"objectId", arrayID},
                         {"functionDeclaration", std::string(webElementDescriptorFunction)},
                         {"returnByValue", true},
                         {"awaitPromise", true},
                         {"userGesture", false}},
                    kPageCallSeconds);
  if (!described.ok()) return fail(described.error());
  CDPResult<Json> descriptorObject = runtimeRemoteObject(described.value());
  if (!descriptorObject.ok()) return fail(descriptorObject.error());
  Json descriptors = Json::array();
  if (const auto value = descriptorObject.value().find("value");
      value != descriptorObject.value().end() && value->is_array() &&
      std::all_of(value->begin(), value->end(), [](const Json& d) { return d.is_object(); })) {
    descriptors = *value;
  }

  CDPResult<Json> properties = session->call("Runtime.getProperties",
                                             Json{{"objectId", arrayID},
                                                  {"ownProperties", true},
                                                  {"accessorPropertiesOnly", false},
                                                  {"generatePreview", false}},
                                             kPageCallSeconds);
  if (!properties.ok()) return fail(properties.error());
  const std::map<std::size_t, std::string> objectIDs = elementObjectIDs(properties.value());

  state.currentWebSnapshot = *snapshotID;
  state.webSnapshotCreatedAt = context.clock.monotonicNow();

  Json intentValue = request.is_object() && request.contains("intent") ? request["intent"] : Json();
  const std::string intent =
      intentValue.is_string() ? lowercased(intentValue.get<std::string>()) : "";
  const std::string pageTargetID = jsonStringOr(page.value().target, "id", "");

  std::vector<std::pair<int, Json>> candidates;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    Json descriptor = descriptors[i];
    const auto enabled = descriptor.find("enabled");
    if (enabled == descriptor.end() || !enabled->is_boolean() || !enabled->get<bool>()) continue;
    const std::string selector = jsonStringOr(descriptor, "selector", "");
    if (selector.empty()) continue;
    const auto objectID = objectIDs.find(i);
    if (objectID == objectIDs.end()) continue;
    const std::string label = jsonStringOr(descriptor, "label", "");
    const std::string role = jsonStringOr(descriptor, "role", "");
    const int score = intentScore(intent, label, role);
    const std::string targetID = "dom:" + std::to_string(++state.webTargetCounter);
    state.webTargetCache[targetID] = WebTargetRecord{*snapshotID,
                                               selector,
                                               label,
                                               role,
                                               objectID->second,
                                               objectGroup,
                                               pageTargetID,
                                               identity.value().url,
                                               identity.value().frameID,
                                               identity.value().loaderID,
                                               page.value().sessionKey};
    descriptor["target_id"] = targetID;
    descriptor["score"] = score;
    candidates.emplace_back(score, std::move(descriptor));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const std::size_t top = static_cast<std::size_t>(std::max<std::int64_t>(1, topOf(request)));
  Json ranked = Json::array();
  for (std::size_t i = 0; i < candidates.size() && i < top; ++i)
    ranked.push_back(candidates[i].second);

  return ok(Json{{"operation", "web_snapshot"},
                 {"snapshot_id", *snapshotID},
                 {"snapshot_max_age_ms", kSnapshotMaxAgeMs},
                 {"cdp_url", page.value().endpoint},
                 {"target_id", pageTargetID},
                 {"url", jsonStringOr(page.value().target, "url", "")},
                 {"discovered", descriptors.size()},
                 {"cached", state.webTargetCache.size()},
                 {"retained_runtime_objects", state.webTargetCache.size()},
                 {"retained_object_groups", session->retainedObjectGroups().size()},
                 {"targets", ranked}});
}

}  // namespace orvanel::engine
