// The usage namespace's commands. Usage accounting itself lives in engine/usage; this file
// chooses the command, runs curl for the pricing page and reads the knowledge database.
#include "engine/local_tools/usage_namespace.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "base/user_folders.h"
#include "base/bounded_process.h"
#include "base/utf8.h"
#include "engine/local_tools/local_paths.h"
#include "engine/local_tools/orvanel_local_tools.h"
#include "engine/usage/usage_accounting.h"
#include "knowledge/runtime/knowledge_configuration.h"

namespace orvanel::engine {
namespace {

constexpr std::int64_t kPricingTimeoutMilliseconds = 12000;
constexpr std::int64_t kPricingBodyBytes = 1048576;

bool hasWord(const Words& arguments, std::string_view word) {
  for (const std::string& argument : arguments) {
    if (argument == word) return true;
  }
  return false;
}

Result<std::string, PricingFetchFailure> downloadPricingPage(const std::string& address,
                                                              const Environment& environment) {
  const PricingFetchFailure failed{
      LocalToolError{"pricing_unavailable", "Official pricing fetch failed"}, ""};
  const std::vector<std::string> arguments = {
      "--disable", "--fail", "--silent", "--show-error", "--proto", "=https",
      "--max-time", "10", "--max-filesize", "1048576", address};
  // curl's own --max-filesize does not hold for a chunked body, so the runner's cap bounds
  // what is kept; one byte over the page limit is enough to tell.
  Result<BoundedProcessResult> run = BoundedProcess::run(
      "/usr/bin/curl", arguments, environment, kPricingTimeoutMilliseconds, kPricingBodyBytes + 1);
  if (!run) return PricingFetchFailure{std::nullopt, run.error()};
  const BoundedProcessResult& outcome = run.value();
  if (outcome.exceeded || outcome.timedOut || outcome.status != 0 ||
      outcome.output.size() > static_cast<std::size_t>(kPricingBodyBytes) ||
      !isValidUtf8(outcome.output)) {
    return failed;
  }
  return outcome.output;
}

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};

}  // namespace

PricingSource pricingSourceFor(const Words& arguments, const LocalToolsContext& context) {
  PricingSource source;
  const Environment& environment = context.environment;
  if (lookup(environment, "ORVANEL_TEST_MODE") == std::optional<std::string>("1")) {
    if (std::optional<std::string> test = lookup(environment, "ORVANEL_TEST_PRICING_URL");
        test && test->rfind("https://127.0.0.1:", 0) == 0) {
      source.address = *test;
    }
  }
  source.offline = hasWord(arguments, "--offline") ||
                   lookup(environment, "ORVANEL_USAGE_OFFLINE") == std::optional<std::string>("1");
  source.fetch = [address = source.address, environment]() {
    return downloadPricingPage(address, environment);
  };
  source.clock = &context.clock;
  return source;
}

ToolResult<Json> indexedUsage(const std::string& operation, const LocalToolsContext& context) {
  std::string home;
  if (std::optional<std::string> setting = lookup(context.environment, "ORVANEL_KNOWLEDGE_HOME")) {
    home = standardizedPath(*setting, context.workingDirectory);
  } else {
    home = context.folders.data.below("knowledge").path();
  }
  const std::string database = standardizedPath(joinPath(home, "knowledge.sqlite3"), "/");
  Json document = {{"component", "usage"},
                   {"operation", operation},
                   {"indexed", false},
                   {"database", database},
                   {"rows", Json::array()},
                   {"cost", UsageAccounting::unsupportedCost()}};
  const LocalToolError unavailable{"usage_database_unavailable",
                                   "could not open the Orvanel knowledge database read-only"};
  struct stat info {};
  if (::stat(database.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return OrvanelLocalTools::ok(std::move(document));
    return unavailable;
  }
  // SQLite would block opening a FIFO; only a regular file is a database.
  if (!S_ISREG(info.st_mode)) return unavailable;
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, ConnectionCloser> connection(raw);
  if (opened != SQLITE_OK) return unavailable;
  const char* sql = "SELECT 1";
  if (operation == "sessions") {
    sql = "SELECT provider, COUNT(*) AS count FROM sessions GROUP BY provider ORDER BY count DESC";
  } else if (operation == "models") {
    sql = "SELECT CASE WHEN model='' THEN 'unknown' ELSE model END AS model, COUNT(*) AS count "
          "FROM messages GROUP BY model ORDER BY count DESC LIMIT 100";
  }
  sqlite3_stmt* rawStatement = nullptr;
  if (sqlite3_prepare_v2(connection.get(), sql, -1, &rawStatement, nullptr) != SQLITE_OK) {
    return LocalToolError{"usage_query_failed", sqlite3_errmsg(connection.get())};
  }
  std::unique_ptr<sqlite3_stmt, StatementCloser> statement(rawStatement);
  Json rows = Json::array();
  int stepped;
  while ((stepped = sqlite3_step(statement.get())) == SQLITE_ROW) {
    Json row = Json::object();
    const int columns = sqlite3_column_count(statement.get());
    for (int column = 0; column < columns; ++column) {
      const char* name = sqlite3_column_name(statement.get(), column);
      const int type = sqlite3_column_type(statement.get(), column);
      Json value = nullptr;
      if (type == SQLITE_INTEGER) {
        value = static_cast<std::int64_t>(sqlite3_column_int64(statement.get(), column));
      } else if (type != SQLITE_NULL) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), column));
        const int bytes = sqlite3_column_bytes(statement.get(), column);
        value = text == nullptr ? std::string() : validUtf8(std::string_view(text, static_cast<std::size_t>(bytes)));
      }
      row[name != nullptr ? name : ""] = std::move(value);
    }
    rows.push_back(std::move(row));
  }
  if (stepped != SQLITE_DONE) {
    std::string message = sqlite3_errmsg(connection.get());
    return LocalToolError{"usage_query_failed", std::move(message)};
  }
  document["indexed"] = true;
  document["rows"] = std::move(rows);
  return OrvanelLocalTools::ok(std::move(document));
}

ToolResult<Json> usage(const Words& arguments, const LocalToolsContext& context) {
  static constexpr std::array<std::string_view, 10> kCommands = {
      "health", "totals", "rate-limits", "sessions", "models",
      "daily",  "hourly", "monthly",     "version",  "prices"};
  const std::string word = arguments.empty() ? std::string() : arguments[0];
  if (std::find(kCommands.begin(), kCommands.end(), word) == kCommands.end()) {
    return LocalToolError{"source_owned_command_unimplemented",
                          "Orvanel usage supports totals, rate-limits, daily, hourly, monthly, "
                          "sessions, models, health, and version"};
  }
  if (word == "sessions" || word == "models") return indexedUsage(word, context);
  const PricingSource pricing = pricingSourceFor(arguments, context);
  if (word == "prices") {
    return OrvanelLocalTools::ok(
        UsagePresentation::decorate(Json{{"operation", "prices"}, {"ok", true}}, pricing));
  }
  UsageContext usageContext(context.clock);
  usageContext.environment = context.environment;
  usageContext.folders = context.folders;
  usageContext.workingDirectory = context.workingDirectory;
  ToolResult<Json> snapshot = UsageAccounting::snapshot(word, usageContext);
  if (!snapshot) return snapshot.error();
  return UsagePresentation::decorate(std::move(snapshot.value()), pricing);
}

}  // namespace orvanel::engine
