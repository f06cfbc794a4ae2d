// Every verb knows its options: a word that starts with "--" and is none of them is refused
// by name, "--help" asks for the verb's usage, and the options its usage line names are
// taken wherever they stand. Driven by the verb tables and the usage text, so a new verb or
// option is covered by itself.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "engine/front/usage_text.h"
#include "engine/tests/translation_table.h"
#include "engine/verbs/request_translation.h"
#include "engine/verbs/verb_rule.h"

namespace orvanel::engine::testing {
namespace {

std::vector<const VerbRule*> everyVerb() {
  std::vector<const VerbRule*> rules;
  for (std::span<const VerbRule> family :
       {observationVerbRules(), inputVerbRules(), appWindowVerbRules(), reliabilityVerbRules(),
        browserVerbRules(), chatVerbRules()}) {
    for (const VerbRule& rule : family) rules.push_back(&rule);
  }
  return rules;
}

// The verb with operands its rule reads as they must be (JSON where it wants JSON).
Words withOperands(const VerbRule& rule) {
  Words words{std::string(rule.verb)};
  for (std::size_t i = 0; i < rule.operands; ++i) {
    if (rule.verb == "input-plan" || rule.verb == "web-batch")
      words.emplace_back("[]");
    else if (rule.verb == "effect-trace")
      words.emplace_back("{}");
    else
      words.emplace_back("x");
  }
  return words;
}

struct NamedOption {
  std::string word;
  bool takesValue = false;
};

// The options that the verb's part of its usage line names ("[--limit N]", "--x X", "[--compact]"),
// with whether a placeholder follows them. A part that starts with an option or a
// parenthesis continues the part before it ("wait (--text TEXT | --app APP | --changed)").
std::vector<NamedOption> optionsInUsage(const std::string& verb) {
  const std::string line = verbUsage(verb);
  std::istringstream tokens(line.substr(line.find(' ') + 1));
  std::vector<std::string> words;
  for (std::string token; tokens >> token;) words.push_back(token);
  auto bare = [](std::string token) {
    while (!token.empty() && (token.front() == '[' || token.front() == '(')) token.erase(0, 1);
    while (!token.empty() && (token.back() == ']' || token.back() == ')')) token.pop_back();
    return token;
  };
  std::vector<NamedOption> found;
  bool inVerbsPart = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i == 0 || words[i - 1] == "|") {
      const bool continues = bare(words[i]).starts_with("-") || words[i].starts_with("(");
      if (!continues) inVerbsPart = words[i] == verb;
    }
    const std::string word = bare(words[i]);
    if (!inVerbsPart || !word.starts_with("--")) continue;
    // "(TEXT | --stdin)" is another form of the operand, read before the command.
    if (word == "--stdin") continue;
    const bool closes = words[i].ends_with("]") || words[i].ends_with(")");
    const bool placeholderFollows = !closes && i + 1 < words.size() && words[i + 1] != "|" &&
                                    !bare(words[i + 1]).starts_with("--") &&
                                    !words[i + 1].starts_with("[");
    found.push_back({word, placeholderFollows});
  }
  return found;
}

TEST(OptionChecking, TheUsageParserReadsOptionsAndTheirPlaceholders) {
  const std::vector<NamedOption> wait = optionsInUsage("wait");
  ASSERT_EQ(wait.size(), 5u);
  EXPECT_EQ(wait[0].word, "--text");
  EXPECT_TRUE(wait[0].takesValue);
  EXPECT_EQ(wait[2].word, "--changed");
  EXPECT_FALSE(wait[2].takesValue);
  const std::vector<NamedOption> notify = optionsInUsage("notify");
  ASSERT_EQ(notify.size(), 2u);
  EXPECT_EQ(notify[0].word, "--title");
  EXPECT_EQ(notify[1].word, "--dry-run");
  EXPECT_TRUE(optionsInUsage("say").size() == 2u && optionsInUsage("say")[0].word == "--voice");
}

TEST(OptionChecking, EveryVerbTakesItsOptionsRefusesOthersAndAnswersHelp) {
  for (const VerbRule* rule : everyVerb()) {
    const std::string verb(rule->verb);
    SCOPED_TRACE(verb);
    ASSERT_FALSE(verbUsage(verb).empty());
    const Words base = withOperands(*rule);
    for (const NamedOption& option : optionsInUsage(verb)) {
      SCOPED_TRACE(option.word);
      Words words = base;
      words.push_back(option.word);
      if (option.takesValue) words.emplace_back("1");
      const std::string outcome = translate(words);
      EXPECT_FALSE(outcome.starts_with("unknown option")) << outcome;
      EXPECT_NE(outcome, kHelp);
      // Behind a word that is no option, the real option still stands: the stray is named.
      words.insert(words.begin() + static_cast<std::ptrdiff_t>(base.size()), "--no-such-option");
      EXPECT_EQ(translate(words), unknownOption("--no-such-option"));
    }
    Words unknown = base;
    unknown.emplace_back("--no-such-option");
    unknown.emplace_back("value");
    EXPECT_EQ(translate(unknown), unknownOption("--no-such-option"));
    Words help = base;
    help.emplace_back("--help");
    EXPECT_EQ(translate(help), kHelp);
    EXPECT_EQ(translate({verb, "--help"}), kHelp);
    EXPECT_EQ(translate({verb, "--socket", "/tmp/s", "--help"}), kHelp);
  }
}

TEST(OptionChecking, OperandsAndOptionValuesAreNeverStrays) {
  const TranslationCase cases[] = {
      // A body that is missing is no licence to ignore an option the verb does not have.
      {{"notify", "--title", "T", "--body", "B"}, unknownOption("--body")},
      {{"notify", "hello", "--title", "T"},
       R"({"body":"hello","dry_run":false,"op":"notify","title":"T"})"},
      {{"app-launch", "Notes", "--app", "Mail", "--foo"}, unknownOption("--app")},
      {{"type", "hi", "--dry-run"}, unknownOption("--dry-run")},
      // An operand is taken as it stands, and an option's value is the next word.
      {{"type", "--dry-run"}, R"({"op":"type","text":"--dry-run"})"},
      {{"key", "--dry-run"}, R"({"dry_run":true,"key":"--dry-run","op":"key"})"},
      {{"targets", "--app", "--help"},
       R"({"app":"--help","compact":false,"intent":null,"label_limit":512,"max_depth":10,"max_nodes":600,"op":"targets","top":20})"},
      {{"targets", "--app", "--bogus"},
       R"({"app":"--bogus","compact":false,"intent":null,"label_limit":512,"max_depth":10,"max_nodes":600,"op":"targets","top":20})"},
      {{"windows", "--socket", "--bogus"}, R"({"limit":100,"op":"windows"})"},
      // Both addresses are options of the endpoint, whichever is used.
      {{"web-targets", "--cdp", "c", "--profile", "p"}, R"({"cdp_url":"c","op":"web_targets"})"},
      // A stray is named before the rule's own complaint; help before either.
      {{"window-move", "--left", "5"}, unknownOption("--left")},
      {{"input-plan", "x", "--bogus"}, unknownOption("--bogus")},
      {{"input-plan", "x", "--dry-run"}, kInputPlanFailure},
      {{"window-move", "--left", "--help"}, kHelp},
      {{"file-copy", "--help"}, kHelp},
      // Words that do not look like options stay ignored.
      {{"ping", "extra"}, R"({"op":"ping"})"},
      {{"ping", "-x"}, R"({"op":"ping"})"},
  };
  expectTranslations(cases);
}

TEST(OptionChecking, TheVerbsUsageIsItsLineOfTheUsageText) {
  EXPECT_EQ(
      verbUsage("notify"),
      "orvanel notify BODY [--title TITLE] [--dry-run] | say TEXT [--voice VOICE] [--dry-run]");
  EXPECT_EQ(verbUsage("say"), verbUsage("notify"));
  EXPECT_EQ(verbUsage("targets").substr(0, 30), "orvanel targets [--app APP] [-");
  EXPECT_EQ(verbUsage("hid-status"),
            "orvanel tray [--menu ITEM] | notifications | hid-status | audit-read [--limit N]");
  EXPECT_EQ(verbUsage("serve"), "orvanel serve [--socket PATH]");
  EXPECT_EQ(verbUsage("--app"), "");
  EXPECT_EQ(verbUsage("nothing"), "");
}

}  // namespace
}  // namespace orvanel::engine::testing
