// Computes and checks the configuration's paths and limits; the runtime creates what they
// name.
#include "knowledge/runtime/knowledge_configuration.h"

#include <vector>

#include "base/user_folders.h"
#include "base/decimal_integer.h"
#include "base/private_directory.h"
#include "knowledge/readers/provider_rows.h"
#include "knowledge/sync/sync_carrier_files.h"

namespace orvanel::knowledge {
namespace {

std::string underHome(const std::string& home, const std::string& relative) {
  return lexicallyNormalPath(home + "/" + relative);
}

// The value of a bounded numeric variable: `fallback` when absent, else the value when it
// has the integer syntax and lies in [low, high].
std::optional<std::int64_t> boundedNumber(const Environment& environment, const char* name,
                                          std::int64_t fallback, std::int64_t low,
                                          std::int64_t high) {
  const std::optional<std::string> text = lookup(environment, name);
  // Only an absent variable gets the fallback. One that is set but empty has no digits, fails to
  // parse and ends as nothing, which the callers turn into an error. With a range of 0 to 600000,
  // "+5" gives 5 while "600001" and "5ms" give nothing.
  if (!text) return fallback;
  const std::optional<std::int64_t> value = parseDecimalInteger(*text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

}  // namespace

KnowledgeResult<KnowledgeConfiguration> KnowledgeConfiguration::fromEnvironment(
    const Environment& environment, const ProgramFolders& folders) {
  KnowledgeConfiguration configuration;
  if (const std::optional<std::string> store = lookup(environment, "ORVANEL_KNOWLEDGE_HOME")) {
    // A variable set to the empty text is refused, not treated as absent; testing for it first
    // also keeps front() off an empty string.
    if (store->empty() || store->front() != '/') {
      return KnowledgeError{codes::kInvalidStorePath, "ORVANEL_KNOWLEDGE_HOME must be absolute"};
    }
    configuration.storeDirectory = lexicallyNormalPath(*store);
  } else {
    configuration.storeDirectory = folders.data.below("knowledge").path();
  }

  // The row's position picks the slot in `sources`, so the provider table must stay in Provider
  // order and hold no more rows than the array's five slots.
  for (std::size_t i = 0; i < providerRows().size(); ++i) {
    const ProviderRow& row = providerRows()[i];
    const std::optional<std::string> value = lookup(environment, std::string(row.rootVariable));
    const bool absolute = value && !value->empty() && value->front() == '/';
    configuration.sources[i] = ProviderSource{
        row.provider, absolute ? lexicallyNormalPath(*value)
                               : underHome(folders.home, std::string(row.defaultRoot))};
  }

  configuration.databaseURL =
      lexicallyNormalPath(configuration.storeDirectory + "/knowledge.sqlite3");
  // Takes the normalised folder, so it must come after storeDirectory is settled.
  // `programPrivatePaths` stays empty here; whoever runs the library may set it afterwards.
  configuration.privatePaths = {configuration.storeDirectory};

  // The fallback equals the upper bound, so the variable can only shrink the window. The lower
  // bound is 1, so "0" is an error.
  const std::optional<std::int64_t> window =
      boundedNumber(environment, "ORVANEL_TRANSCRIPT_WINDOW_BYTES", kMaximumTranscriptWindowBytes,
                    1, kMaximumTranscriptWindowBytes);
  if (!window) {
    return KnowledgeError{codes::kInvalidTranscriptWindow,
                          "ORVANEL_TRANSCRIPT_WINDOW_BYTES must be between 1 and " +
                              std::to_string(kMaximumTranscriptWindowBytes)};
  }
  configuration.transcriptWindowBytes = *window;

  // Unlike the window, 0 is accepted here, and the fallback of 30000 lies well below the bound, so
  // the variable can shorten or lengthen the time.
  const std::optional<std::int64_t> deadline =
      boundedNumber(environment, "ORVANEL_INDEX_DEADLINE_MS", kDefaultIndexDeadlineMilliseconds, 0,
                    kMaximumIndexDeadlineMilliseconds);
  if (!deadline) {
    return KnowledgeError{codes::kInvalidIndexDeadline,
                          "ORVANEL_INDEX_DEADLINE_MS must be between 0 and " +
                              std::to_string(kMaximumIndexDeadlineMilliseconds)};
  }
  configuration.indexDeadlineMilliseconds = *deadline;
  configuration.carrierDeadlineMilliseconds =
      carrierDeadlineMillisecondsFromTest(lookup(environment, "ORVANEL_TEST_MODE"),
                                          lookup(environment, "ORVANEL_TEST_CARRIER_DEADLINE_MS"));
  // Comparing the optional directly with "1" is false when the variable is absent, so no separate
  // test for presence is needed.
  if (lookup(environment, "ORVANEL_TEST_MODE") == "1") {
    const std::optional<std::string> hold = lookup(environment, "ORVANEL_TEST_MIGRATION_HOLD_MS");
    const std::optional<std::int64_t> milliseconds =
        hold ? parseDecimalInteger(*hold) : std::nullopt;
    // A bad value causes no error, unlike the limits above: "0", "5001" or "abc" leaves the hold
    // at its default of 0, and "5000" is the largest that counts.
    if (milliseconds && *milliseconds >= 1 && *milliseconds <= 5000) {
      configuration.testMigrationHoldMilliseconds = *milliseconds;
    }
  }
  return configuration;
}

}  // namespace orvanel::knowledge
