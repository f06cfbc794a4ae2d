// The self-test's record of a run: its check lines and its JSON report, and the report's
// write, which never follows a link or writes into a file someone else placed there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace orvanel::app::selftest {

// The report's name in the app's private folder (app/core/paths/private_folder.h).
inline constexpr char kReportName[] = "orvanel-selftest.json";

struct CheckRecord {
  std::string scenario;
  bool passed = false;
  double seconds = 0;
};

struct ActionResult {
  std::string status;
  std::string message;
};

// "PASS name (3.2 s)" or "FAIL name (3.2 s)": the seconds with one decimal and always a
// "." as the decimal point, whatever the locale.
std::string checkLine(const CheckRecord& record);

// Seconds with one decimal in the C locale ("%.1f").
std::string oneDecimal(double seconds);

struct RunOutcome {
  std::optional<std::string> fatal;
  std::vector<CheckRecord> scenarios;
  std::vector<std::string> heard;
  std::vector<std::string> states;
  std::vector<ActionResult> results;
  double seconds = 0;
};

// Without a fatal message, a run passed when it recorded at least one check and every
// check passed; with one, it did not.
bool runPassed(const RunOutcome& outcome);

// {"fatal", "heard", "passed", "results", "scenarios", "seconds", "states"}.
Json reportDocument(const RunOutcome& outcome);

// Replaces the file at `path` with `text`: a new owner-only file with a random name in the
// same folder (created exclusively, never through a link, synced), then renamed over the
// path, which replaces a link itself rather than writing through it. On failure the new
// file is removed and whatever was at the path stays.
Status<> writeReportFile(const std::string& path, const std::string& text);

}  // namespace orvanel::app::selftest
