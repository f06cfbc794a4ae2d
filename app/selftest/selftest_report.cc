#include "app/selftest/selftest_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "base/random_uuid.h"
#include "base/system_error.h"
#include "base/unique_fd.h"
#include "base/write_all.h"

namespace orvanel::app::selftest {

std::string oneDecimal(double seconds) {
  char buffer[64];
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1);
  if (written.ec != std::errc()) return "0.0";
  return std::string(buffer, written.ptr);
}

std::string checkLine(const CheckRecord& record) {
  return std::string(record.passed ? "PASS" : "FAIL") + " " + record.scenario + " (" +
         oneDecimal(record.seconds) + " s)";
}

bool runPassed(const RunOutcome& outcome) {
  if (outcome.fatal || outcome.scenarios.empty()) return false;
  for (const CheckRecord& record : outcome.scenarios) {
    if (!record.passed) return false;
  }
  return true;
}

Json reportDocument(const RunOutcome& outcome) {
  Json scenarios = Json::array();
  for (const CheckRecord& record : outcome.scenarios) {
    scenarios.push_back(Json{
        {"scenario", record.scenario}, {"passed", record.passed}, {"seconds", record.seconds}});
  }
  Json results = Json::array();
  for (const ActionResult& result : outcome.results) {
    results.push_back(Json{{"status", result.status}, {"message", result.message}});
  }
  Json document = Json::object();
  document["passed"] = runPassed(outcome);
  document["fatal"] = outcome.fatal ? Json(*outcome.fatal) : Json(nullptr);
  document["scenarios"] = std::move(scenarios);
  document["heard"] = outcome.heard;
  document["states"] = outcome.states;
  document["results"] = std::move(results);
  document["seconds"] = outcome.seconds;
  return document;
}

Status<> writeReportFile(const std::string& path, const std::string& text) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return Error{"the report path is not absolute"};
  const std::optional<std::string> uuid = randomUuid();
  if (!uuid) return Error{"no random name for the report"};
  const std::string staged = path.substr(0, slash + 1) + ".orvanel-selftest-" + *uuid;
  UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return Error{lastErrnoMessage(staged)};
  const std::error_code written = writeAll(fd.get(), text);
  const bool synced = !written && ::fsync(fd.get()) == 0;
  fd.reset();
  if (!synced || ::rename(staged.c_str(), path.c_str()) != 0) {
    const std::string message = lastErrnoMessage(path);
    ::unlink(staged.c_str());
    return Error{message};
  }
  return {};
}

}  // namespace orvanel::app::selftest
