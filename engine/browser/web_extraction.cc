// The page-extraction operations: harvest, network, media, batch and plug-in runs. Each
// builds one page script from the request and returns its value only when the value's JSON
// form fits the byte limit.
#include "engine/browser/web_extraction.h"

#include <algorithm>

#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "engine/browser/bounded_browser_file.h"
#include "engine/browser/page_resolution.h"
#include "engine/browser/page_runtime.h"
#include "engine/browser/page_scripts.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr std::int64_t kDefaultMaxBytes = 4'194'304;
constexpr std::int64_t kMaximumMaxBytes = 8'388'608;
constexpr std::int64_t kElementLimit = 5000;
constexpr std::int64_t kRefetchLimit = 32;
constexpr std::int64_t kDefaultBodyBytes = 131'072;
constexpr std::int64_t kMaximumBodyBytes = 1'048'576;
constexpr std::size_t kMaximumQueries = 64;
constexpr std::size_t kQueryNameBytes = 128;
constexpr std::size_t kQuerySelectorBytes = 2048;
constexpr std::size_t kPluginMaxBytes = 262'144;
constexpr std::string_view kDefaultHarvestSelector = "article,main section,[role=article]";

std::int64_t clampedWhole(const Json& request, std::string_view key, std::int64_t fallback,
                          std::int64_t lowest, std::int64_t highest) {
  return std::clamp(jsonWholeNumber(request, key).value_or(fallback), lowest, highest);
}

// "(script)(arguments)": the page scripts are functions called at once.
std::string called(std::string_view script, const std::string& arguments) {
  return "(" + std::string(script) + ")(" + arguments + ")";
}

std::string queryListText(const Json& queries) {
  Result<std::string> text = writeJson(queries);
  return text.ok() ? text.value() : "[]";
}

// The failure that refuses the query, or nothing with `checked` set.
std::optional<Json> checkQuery(const Json& query, Json& checked) {
  const Json* name = jsonMemberOfType(query, "name", Json::value_t::string);
  const Json* selector = jsonMemberOfType(query, "selector", Json::value_t::string);
  if (!name || !selector || name->get_ref<const std::string&>().empty() ||
      selector->get_ref<const std::string&>().empty() ||
      name->get_ref<const std::string&>().size() > kQueryNameBytes ||
      selector->get_ref<const std::string&>().size() > kQuerySelectorBytes) {
    return failure("invalid_browser_query", "every query requires bounded name and selector");
  }
  const std::string attribute = jsonString(query, "attribute").value_or("text");
  if (attribute != "text" && attribute != "html" && !attribute.starts_with("attr:")) {
    return failure("invalid_browser_query", "query attribute must be text, html, or attr:NAME");
  }
  checked = Json{{"name", *name}, {"selector", *selector}, {"attribute", attribute},
                 {"all", jsonIsTrue(query, "all")}};
  return std::nullopt;
}

std::string fileStem(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

Json boundedWebValue(OperationContext& context, const Json& request, const std::string& expression,
                     std::string_view operation) {
  const std::string failedCode = std::string(operation) + "_failed";
  CDPResult<ResolvedPage> page = resolvePage(context, request);
  if (!page.ok()) return failure(failedCode, page.error().text());
  CDPResult<Json> remote =
      runtimeEvaluate(expression, *page.value().session, true, std::nullopt, std::nullopt, true);
  if (!remote.ok()) return failure(failedCode, remote.error().text());
  const auto found = remote.value().find("value");
  const Json value = found != remote.value().end() ? *found : Json();
  if (!value.is_array() && !value.is_object()) {
    return failure(failedCode, "the page script did not return an array or an object");
  }
  Result<std::string> text = writeJson(value);
  if (!text.ok()) return failure(failedCode, text.error());
  const std::int64_t maxBytes = clampedWhole(request, "max_bytes", kDefaultMaxBytes, 1, kMaximumMaxBytes);
  if (static_cast<std::int64_t>(text.value().size()) > maxBytes) {
    return failure("browser_result_too_large", "browser extraction exceeded its byte limit");
  }
  return ok(Json{{"operation", operation},
                 {"cdp_url", page.value().endpoint},
                 {"target_id", jsonStringOr(page.value().target, "id", "")},
                 {"url", jsonStringOr(page.value().target, "url", "")},
                 {"value", value},
                 {"bytes", text.value().size()},
                 {"bounded", true}});
}

Json webHarvest(OperationContext& context, const Json& request) {
  const std::int64_t limit = clampedWhole(request, "limit", 500, 1, kElementLimit);
  const std::string selector =
      jsonString(request, "selector").value_or(std::string(kDefaultHarvestSelector));
  return boundedWebValue(context, request,
                         called(webHarvestFunction, javaScriptLiteral(selector) + ", " + std::to_string(limit)),
                         "web_harvest");
}

Json webNetwork(OperationContext& context, const Json& request) {
  const std::int64_t limit = std::max<std::int64_t>(1, jsonWholeNumber(request, "limit").value_or(1000));
  if (jsonIsTrue(request, "include_bodies")) {
    if (!jsonIsTrue(request, "allow_refetch")) {
      return failure("browser_refetch_not_authorized",
                     "include_bodies requires allow_refetch=true because bodies are collected with "
                     "bounded same-origin GET requests");
    }
    const std::int64_t bodyBytes =
        clampedWhole(request, "body_max_bytes", kDefaultBodyBytes, 1, kMaximumBodyBytes);
    const std::int64_t count = std::min(limit, kRefetchLimit);
    Json result = boundedWebValue(
        context, request,
        called(webResourceRefetchFunction, std::to_string(count) + ", " + std::to_string(bodyBytes)),
        "web_network");
    result["capture_kind"] = "same_origin_bounded_refetch";
    result["response_bodies"] = true;
    result["historical_response_bodies"] = false;
    result["refetch_performed"] = true;
    result["body_max_bytes"] = bodyBytes;
    result["body_resource_limit"] = count;
    return result;
  }
  const std::int64_t count = std::min(limit, kElementLimit);
  Json result = boundedWebValue(context, request,
                                called(webResourceTimelineFunction, std::to_string(count)), "web_network");
  result["capture_kind"] = "performance_resource_timeline";
  result["response_bodies"] = false;
  result["historical_response_bodies"] = false;
  result["refetch_performed"] = false;
  return result;
}

Json webMedia(OperationContext& context, const Json& request) {
  const std::int64_t limit = clampedWhole(request, "limit", 500, 1, kElementLimit);
  return boundedWebValue(context, request, called(webMediaFunction, std::to_string(limit)), "web_media");
}

Json webBatch(OperationContext& context, const Json& request) {
  const Json* queries = jsonMemberOfType(request, "queries", Json::value_t::array);
  const bool allObjects =
      queries && std::all_of(queries->begin(), queries->end(), [](const Json& q) { return q.is_object(); });
  if (!queries || !allObjects || queries->empty() || queries->size() > kMaximumQueries) {
    return failure("invalid_browser_batch", "batch requires between 1 and 64 structured queries");
  }
  Json checked = Json::array();
  for (const Json& query : *queries) {
    Json one;
    if (std::optional<Json> refused = checkQuery(query, one)) return *refused;
    checked.push_back(std::move(one));
  }
  return boundedWebValue(context, request, called(webBatchFunction, queryListText(checked)), "web_batch");
}

Json webPlugin(OperationContext& context, const Json& request) {
  const std::optional<std::string> path = jsonString(request, "path");
  if (!path || !path->starts_with("/")) {
    return failure("invalid_plugin_path", "plugin path must be absolute");
  }
  Result<std::string, int> bytes = readBoundedBrowserFile(*path, kPluginMaxBytes);
  std::optional<Json> plugin;
  if (bytes.ok()) {
    if (Result<Json> parsed = parseJsonDocument(bytes.value()); parsed.ok()) plugin = parsed.value();
  }
  if (!plugin) return failure("browser_plugin_read_failed", "the local plugin could not be safely read");
  const Json* queries =
      plugin->is_object() ? jsonMemberOfType(*plugin, "queries", Json::value_t::array) : nullptr;
  if (plugin->empty() || !queries ||
      !std::all_of(queries->begin(), queries->end(), [](const Json& q) { return q.is_object(); })) {
    return failure("invalid_browser_plugin", "plugin must contain a queries array");
  }
  Json batch = request;
  batch["queries"] = *queries;
  batch["op"] = "web_batch";
  Json result = webBatch(context, batch);
  result["operation"] = "web_plugin";
  result["plugin_name"] = jsonString(*plugin, "name").value_or(fileStem(*path));
  return result;
}

}  // namespace orvanel::engine
