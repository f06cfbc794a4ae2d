// The configuration settled from the environment map alone.
#include "knowledge/runtime/knowledge_configuration.h"

#include <gtest/gtest.h>

#include "base/decimal_integer.h"
#include "base/user_folders.h"

namespace orvanel::knowledge {
namespace {

// Settles a configuration from small environment maps and checks the store folder, the provider
// roots, the numeric limits and the error codes that come out. Each map goes through one of two
// helpers: the one taking a home fixes where default paths lie, the other leaves the choice of
// home to the folder resolution. The map is handed over twice, to the folder resolution and to the
// configuration, so both must see the same variables. The last two tests stand apart and check the
// provider names and the decimal parser directly.
constexpr const char* kHome = "/home/someone";

// The configuration of a run whose engine folders lie below `home`, resolved as a program's
// start resolves them.
KnowledgeResult<KnowledgeConfiguration> configured(const Environment& environment,
                                                   const std::string& home) {
  return KnowledgeConfiguration::fromEnvironment(
      environment, resolveProgramFolders(Program::kEngine, environment, home));
}

// The same below the run's one home folder (homeDirectory).
KnowledgeResult<KnowledgeConfiguration> configured(const Environment& environment) {
  return KnowledgeConfiguration::fromEnvironment(
      environment, resolveProgramFolders(Program::kEngine, environment));
}

TEST(KnowledgeConfiguration, DefaultsLieUnderTheAccountHome) {
  // HOME points elsewhere here, yet the expected paths all start with kHome: a home passed by the
  // caller wins over the variable.
  KnowledgeResult<KnowledgeConfiguration> configuration =
      configured({{"HOME", "/elsewhere"}}, kHome);
  ASSERT_TRUE(configuration.ok());
  const KnowledgeConfiguration& c = configuration.value();
  EXPECT_EQ(c.storeDirectory, "/home/someone/.local/share/orvanel/knowledge");
  EXPECT_EQ(c.databaseURL,
            "/home/someone/.local/share/orvanel/knowledge/knowledge.sqlite3");
  // The order of this table is part of what is checked. Entry i must match sources[i] in provider
  // as well as root, and other tests rely on it when they read sources[0] as Codex or sources[3]
  // as Opencode.
  const std::pair<Provider, std::string> expected[] = {
      {Provider::kCodex, "/home/someone/.codex/sessions"},
      {Provider::kClaude, "/home/someone/.claude/projects"},
      {Provider::kGrok, "/home/someone/.grok/sessions"},
      {Provider::kOpencode, "/home/someone/.local/share/opencode/opencode.db"},
      {Provider::kAntigravity, "/home/someone/.gemini/antigravity-cli/brain"},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(rawValue(expected[i].first));
    EXPECT_EQ(c.sources[i].provider, expected[i].first);
    EXPECT_EQ(c.sources[i].root, expected[i].second);
  }
  // 536870912 is 512 * 1024 * 1024. The default window is also the largest one accepted:
  // NumbersAndTheirBounds refuses 536870913.
  EXPECT_EQ(c.transcriptWindowBytes, 536870912);
  EXPECT_EQ(c.indexDeadlineMilliseconds, 30000);

  // The data folder follows XDG_DATA_HOME; ORVANEL_KNOWLEDGE_HOME wins over both.
  EXPECT_EQ(configured({{"XDG_DATA_HOME", "/d"}}, kHome).value().storeDirectory,
            "/d/orvanel/knowledge");
  // The named folder is the store folder itself, so the result is /k and not /k/orvanel/knowledge,
  // while a data folder of /d gets that suffix.
  EXPECT_EQ(configured(
                {{"XDG_DATA_HOME", "/d"}, {"ORVANEL_KNOWLEDGE_HOME", "/k"}}, kHome)
                .value()
                .storeDirectory,
            "/k");
}

TEST(KnowledgeConfiguration, TheHomeIsTheHomeVariableWhenItIsAbsoluteElseTheAccounts) {
  // The store and the provider roots lie below the same home as every other file of the run.
  KnowledgeResult<KnowledgeConfiguration> moved =
      configured({{"HOME", "/not/the/account/home"}});
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(moved.value().storeDirectory, "/not/the/account/home/.local/share/orvanel/knowledge");
  EXPECT_EQ(moved.value().sources[0].root, "/not/the/account/home/.codex/sessions");
  // A HOME that is set but empty, or that is not absolute, counts as no HOME at all and leads to
  // the account's home instead of an error.
  for (const char* unusable : {"", "relative/home"}) {
    SCOPED_TRACE(std::string("HOME=") + unusable);
    KnowledgeResult<KnowledgeConfiguration> account =
        configured({{"HOME", unusable}});
    ASSERT_TRUE(account.ok());
    // rfind with position 0 can only match at the very start, so a result of 0 means "begins
    // with". The account's home differs between machines, which is why it is asked for here and
    // not written out.
    EXPECT_EQ(account.value().storeDirectory.rfind(accountHomeDirectory(), 0), 0u);
    // Makes sure the unusable value was dropped, not joined onto the account's home.
    EXPECT_EQ(account.value().storeDirectory.find("relative/home"), std::string::npos);
  }
}

// The two helpers are compared with each other: no map here sets HOME, so the one that picks its
// own home must agree with the one given accountHomeDirectory().
TEST(KnowledgeConfiguration, EveryPathNamedOrLeftToItsDefaultUnderTheAccountHome) {
  const Environment named = {{"ORVANEL_KNOWLEDGE_HOME", "/k"},
                             {"ORVANEL_CODEX_SESSIONS_ROOT", "/r/codex"},
                             {"ORVANEL_CLAUDE_PROJECTS_ROOT", "/r/claude"},
                             {"ORVANEL_GROK_SESSIONS_ROOT", "/r/grok"},
                             {"ORVANEL_OPENCODE_DATABASE", "/r/opencode.db"},
                             {"ORVANEL_ANTIGRAVITY_BRAIN_ROOT", "/r/ag"}};
  // Each path in turn left out or not absolute: it lies under the account's home as before.
  std::vector<std::pair<std::string, std::string>> cases = {{"", ""}};
  // Six variables with two variants each, plus the untouched map from the first entry, make 13
  // cases.
  for (const auto& [variable, value] : named) {
    cases.emplace_back(variable, "");
    cases.emplace_back(variable, "relative");
  }
  for (const auto& [variable, value] : cases) {
    SCOPED_TRACE(variable + "=" + value);
    Environment environment = named;
    // An empty value stands for "variable absent", not for a variable set to empty text. For the
    // first case the name is empty too, so erase finds nothing and every path stays named.
    if (value.empty()) {
      environment.erase(variable);
    } else {
      environment[variable] = value;
    }
    KnowledgeResult<KnowledgeConfiguration> taken = configured(environment);
    KnowledgeResult<KnowledgeConfiguration> expected =
        configured(environment, accountHomeDirectory());
    // Success must agree before either side is opened up. With ORVANEL_KNOWLEDGE_HOME set to
    // "relative" both sides are expected to fail, because a store path that is not absolute is
    // refused; only the codes can be compared then.
    ASSERT_EQ(taken.ok(), expected.ok());
    if (!taken.ok()) {
      EXPECT_EQ(taken.error().code, expected.error().code);
      continue;
    }
    EXPECT_EQ(taken.value().storeDirectory, expected.value().storeDirectory);
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(taken.value().sources[i].root, expected.value().sources[i].root);
    }
  }
}

// Absolute paths are tidied as text: /tmp/k/../k2 becomes /tmp/k2, and /data/./grok/ loses both
// the dot and the final slash. A provider root that is relative or empty falls back to its default
// without an error, unlike the store folder, which is refused in both cases.
TEST(KnowledgeConfiguration, PathsFromTheEnvironment) {
  KnowledgeResult<KnowledgeConfiguration> configuration =
      configured({{"ORVANEL_KNOWLEDGE_HOME", "/tmp/k/../k2"},
                                               {"ORVANEL_CODEX_SESSIONS_ROOT", "relative/codex"},
                                               {"ORVANEL_CLAUDE_PROJECTS_ROOT", ""},
                                               {"ORVANEL_GROK_SESSIONS_ROOT", "/data/./grok/"},
                                               {"ORVANEL_OPENCODE_DATABASE", "/oc/opencode.db"}},
                                              kHome);
  ASSERT_TRUE(configuration.ok());
  const KnowledgeConfiguration& c = configuration.value();
  EXPECT_EQ(c.storeDirectory, "/tmp/k2");
  // The database path follows the tidied store folder, so no ".." is carried into it.
  EXPECT_EQ(c.databaseURL, "/tmp/k2/knowledge.sqlite3");
  EXPECT_EQ(c.sources[0].root, "/home/someone/.codex/sessions");
  EXPECT_EQ(c.sources[1].root, "/home/someone/.claude/projects");
  EXPECT_EQ(c.sources[2].root, "/data/grok");
  EXPECT_EQ(c.sources[3].root, "/oc/opencode.db");
  EXPECT_EQ(c.sources[4].root, "/home/someone/.gemini/antigravity-cli/brain");
}

// When several values are bad, one error is reported, in a fixed order: store path, then window,
// then deadline. A window of 0 with a deadline of 700000 gives the window error; adding a relative
// store folder turns it into invalid_store_path.
TEST(KnowledgeConfiguration, NumbersAndTheirBounds) {
  const std::string window = "ORVANEL_TRANSCRIPT_WINDOW_BYTES";
  const std::string deadline = "ORVANEL_INDEX_DEADLINE_MS";
  const std::string windowError = "invalid_transcript_window";
  const std::string deadlineError = "invalid_index_deadline";
  // The two numbers are compared only when error is empty; in the refused rows their zeros are
  // mere fillers.
  struct Case {
    Environment environment;
    std::string error;  // "" for success
    std::int64_t windowBytes;
    std::int64_t deadlineMs;
  };
  // A variable set to empty text is an error for a number, not a request for the default. The
  // bounds differ at the low end: a window of 0 is refused, a deadline of 0 is accepted. The
  // twenty-digit value does not fit 64 bits and must be refused, not wrapped into range.
  const Case cases[] = {
      {{{window, "1"}}, "", 1, 30000},
      {{{window, "+4096"}}, "", 4096, 30000},
      {{{window, "536870912"}}, "", 536870912, 30000},
      {{{window, "0"}}, windowError, 0, 0},
      {{{window, "536870913"}}, windowError, 0, 0},
      {{{window, ""}}, windowError, 0, 0},
      {{{window, " 4096"}}, windowError, 0, 0},
      {{{window, "4096k"}}, windowError, 0, 0},
      {{{window, "-1"}}, windowError, 0, 0},
      {{{window, "99999999999999999999"}}, windowError, 0, 0},
      {{{deadline, "0"}}, "", 536870912, 0},
      {{{deadline, "600000"}}, "", 536870912, 600000},
      {{{deadline, "600001"}}, deadlineError, 0, 0},
      {{{deadline, "-5"}}, deadlineError, 0, 0},
      {{{window, "0"}, {deadline, "700000"}}, windowError, 0, 0},
      {{{window, "0"}, {deadline, "-1"}, {"ORVANEL_KNOWLEDGE_HOME", "rel"}},
       "invalid_store_path",
       0,
       0},
      {{{"ORVANEL_KNOWLEDGE_HOME", ""}}, "invalid_store_path", 0, 0},
  };
  for (const Case& c : cases) {
    // The brackets make stray blanks and empty values visible in a failure message, as in [ 4096].
    std::string trace;
    for (const auto& [name, value] : c.environment) trace += name + "=[" + value + "] ";
    SCOPED_TRACE(trace);
    KnowledgeResult<KnowledgeConfiguration> configuration =
        configured(c.environment, kHome);
    if (!c.error.empty()) {
      ASSERT_FALSE(configuration.ok());
      EXPECT_EQ(configuration.error().code, c.error);
      continue;
    }
    ASSERT_TRUE(configuration.ok()) << configuration.error().message;
    EXPECT_EQ(configuration.value().transcriptWindowBytes, c.windowBytes);
    EXPECT_EQ(configuration.value().indexDeadlineMilliseconds, c.deadlineMs);
  }
}

// The shorter deadline needs ORVANEL_TEST_MODE to be exactly "1". With "true" the 1500 is ignored
// and the deadline stays 300000, so a leftover variable cannot shorten an ordinary run.
TEST(KnowledgeConfiguration, OnlyATestRunShortensTheCarrierDeadline) {
  EXPECT_EQ(configured({}, kHome).value().carrierDeadlineMilliseconds,
            300000);
  const Environment testRun{{"ORVANEL_TEST_MODE", "1"}, {"ORVANEL_TEST_CARRIER_DEADLINE_MS", "1500"}};
  EXPECT_EQ(configured(testRun, kHome).value().carrierDeadlineMilliseconds,
            1500);
  const Environment otherwise{{"ORVANEL_TEST_MODE", "true"},
                              {"ORVANEL_TEST_CARRIER_DEADLINE_MS", "1500"}};
  EXPECT_EQ(
      configured(otherwise, kHome).value().carrierDeadlineMilliseconds,
      300000);
}

TEST(KnowledgeConfiguration, ErrorMessages) {
  struct Case {
    Environment environment;
    std::string message;
  };
  // The messages spell out the accepted ranges, so a changed bound has to be changed here as well
  // as in the table of bounds.
  const Case cases[] = {
      {{{"ORVANEL_KNOWLEDGE_HOME", "rel"}}, "ORVANEL_KNOWLEDGE_HOME must be absolute"},
      {{{"ORVANEL_TRANSCRIPT_WINDOW_BYTES", "0"}},
       "ORVANEL_TRANSCRIPT_WINDOW_BYTES must be between 1 and 536870912"},
      {{{"ORVANEL_INDEX_DEADLINE_MS", "-5"}},
       "ORVANEL_INDEX_DEADLINE_MS must be between 0 and 600000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    KnowledgeResult<KnowledgeConfiguration> configuration =
        configured(c.environment, kHome);
    ASSERT_FALSE(configuration.ok());
    EXPECT_EQ(configuration.error().message, c.message);
  }
}

TEST(Provider, RawValuesAreExactAndCaseSensitive) {
  EXPECT_EQ(providerFromRawValue("opencode"), Provider::kOpencode);
  for (const char* text : {"Codex", "open-code", "CLAUDE", "", "gemini"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(providerFromRawValue(text), std::nullopt);
  }
}

// Both ends of the 64-bit range must be readable. The smallest value has a magnitude one larger
// than the largest, so a parser that builds the positive number first and then negates it would
// lose -9223372036854775808. Leading zeros are plain decimal, not octal, and the Arabic-Indic
// digit shows that only ASCII digits count.
TEST(IntegerSyntax, OneSignThenDigitsOnly) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"0", 0},
      {"+7", 7},
      {"-3", -3},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"5 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"١", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseDecimalInteger(text), expected);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
