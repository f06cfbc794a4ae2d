// The row grammars over the option parsers.
#include "knowledge/commands/command_grammar.h"

#include "base/decimal_integer.h"
#include "knowledge/readers/session_translation.h"

namespace orvanel::knowledge {

// Turns the words after a command path into a CommandInput, or into the error that stops the
// command before its handler runs. The grammars with named options share optionsAndOneWord, which
// splits the words and insists on a single positional, and the stricter ones then look up single
// values through optionValue. Integers that pass their range test go into `numbers`, while the
// typed text stays in `options`. An error from a shared parser is returned unchanged, so it comes
// before the checks made here.
KnowledgeResult<CommandInput> noWords(const Words& words, const std::string&) {
  if (KnowledgeStatus checked = rejectUnexpectedOptions(words, {}); !checked) {
    return checked.error();
  }
  return CommandInput{};
}

KnowledgeResult<CommandInput> nothingAfterThePath(const Words& words,
                                                  const std::string& spokenPath) {
  if (!words.empty()) return KnowledgeError{codes::kUsage, spokenPath + " takes no arguments"};
  return CommandInput{};
}

KnowledgeResult<CommandInput> queryWords(const Words& words, const std::string&) {
  KnowledgeResult<ParsedQuery> parsed = parseQuery(words);
  if (!parsed) return parsed.error();
  CommandInput input;
  input.query = std::move(parsed).value();
  return input;
}

KnowledgeResult<CommandInput> sessionPageWords(const Words& words, const std::string&) {
  KnowledgeResult<SessionPage> page = parseSessionPage(words);
  if (!page) return page.error();
  CommandInput input;
  input.page = std::move(page).value();
  return input;
}

KnowledgeResult<CommandInput> oneSessionID(const Words& words, const std::string& spokenPath) {
  // The count is the whole test, so a single word that begins with dashes is accepted as the ID
  // and left for the handler to resolve.
  if (words.size() != 1) {
    return KnowledgeError{codes::kUsage, spokenPath + " requires exactly one session ID"};
  }
  CommandInput input;
  input.positional = words;
  return input;
}

namespace {

// The options and exactly one positional, else usage with `message`.
KnowledgeResult<CommandInput> optionsAndOneWord(const Words& words,
                                                const std::set<std::string>& names,
                                                const std::string& message) {
  // Parsing comes before the count, so a word that namedOptions refuses is reported as such even
  // when the ID is missing too. The usage message is reached only with well-formed options and
  // zero, two or more positionals.
  KnowledgeResult<NamedOptions> parsed = namedOptions(words, names);
  if (!parsed) return parsed.error();
  if (parsed.value().positional.size() != 1) return KnowledgeError{codes::kUsage, message};
  CommandInput input;
  input.positional = std::move(parsed.value().positional);
  input.options = std::move(parsed.value().options);
  return input;
}

// Null means the option was not given, which differs from one given with an empty value. The
// pointer leads into `input.options`, so it holds only while that input lives and the entry stays
// in place; writing to `numbers` does not disturb it.
const std::string* optionValue(const CommandInput& input, const std::string& name) {
  const auto found = input.options.find(name);
  return found == input.options.end() ? nullptr : &found->second;
}

}  // namespace

KnowledgeResult<CommandInput> rawReadWords(const Words& words, const std::string& spokenPath) {
  KnowledgeResult<CommandInput> input = optionsAndOneWord(
      words, {"--offset", "--max-bytes"}, spokenPath + " requires ID [--offset N] [--max-bytes N]");
  if (!input) return input;
  // The default goes in before the option is looked at, so the handler finds a number here whether
  // or not the user typed one.
  input.value().numbers["--offset"] = 0;
  if (const std::string* offset = optionValue(input.value(), "--offset")) {
    const std::optional<std::int64_t> value = parseDecimalInteger(*offset);
    // The empty case is tested first because an empty optional must not be dereferenced. There is
    // no upper bound, since the transcript's size is not known before the store is opened.
    if (!value || *value < 0) {
      return KnowledgeError{codes::kInvalidOffset, "--offset must be zero or greater"};
    }
    input.value().numbers["--offset"] = *value;
  }
  input.value().numbers["--max-bytes"] = kMaximumRawReadBytes;
  if (const std::string* maximum = optionValue(input.value(), "--max-bytes")) {
    const std::optional<std::int64_t> value = parseDecimalInteger(*maximum);
    // Both ends are allowed: 1 and 8388608 pass, 0 and 8388609 fail. The message spells the limit
    // out, so it has to change together with kMaximumRawReadBytes.
    if (!value || *value < 1 || *value > kMaximumRawReadBytes) {
      return KnowledgeError{codes::kInvalidLimit, "--max-bytes must be between 1 and 8388608"};
    }
    input.value().numbers["--max-bytes"] = *value;
  }
  return input;
}

KnowledgeResult<CommandInput> exportWords(const Words& words, const std::string&) {
  const std::string usage = "sessions export requires ID --format json|markdown [--tail N]";
  KnowledgeResult<CommandInput> input = optionsAndOneWord(words, {"--format", "--tail"}, usage);
  if (!input) return input;
  const std::string* format = optionValue(input.value(), "--format");
  // A missing format and an unknown one get the same usage error. The comparison is exact, so
  // "JSON" is refused.
  if (format == nullptr || (*format != "json" && *format != "markdown")) {
    return KnowledgeError{codes::kUsage, usage};
  }
  // Unlike the raw read options, "--tail" has no default: without it `numbers` gets no entry, and
  // the handler must allow for that.
  if (const std::string* tail = optionValue(input.value(), "--tail")) {
    const std::optional<std::int64_t> value = parseDecimalInteger(*tail);
    if (!value || *value < 1 || *value > 10000) {
      return KnowledgeError{codes::kInvalidLimit, "--tail must be between 1 and 10000"};
    }
    input.value().numbers["--tail"] = *value;
  }
  return input;
}

KnowledgeResult<CommandInput> launchPlanWords(const Words& words, const std::string& spokenPath) {
  return optionsAndOneWord(words, {"--model"}, spokenPath + " requires ID [--model MODEL]");
}

KnowledgeResult<CommandInput> freshPlanWords(const Words& words, const std::string&) {
  return optionsAndOneWord(words, {"--model"},
                           "sessions fresh-plan requires PROVIDER [--model MODEL]");
}

KnowledgeResult<CommandInput> limitOnlyWords(const Words& words, const std::string&) {
  KnowledgeResult<std::int64_t> limit = parseLimitOnly(words);
  if (!limit) return limit.error();
  CommandInput input;
  // The limit travels only in `numbers`; `options` stays empty for this grammar.
  input.numbers["--limit"] = limit.value();
  return input;
}

KnowledgeResult<CommandInput> translateWords(const Words& words, const std::string&) {
  const std::string usage =
      "sessions translate requires ID --to canonical|codex|claude|grok|opencode|antigravity "
      "[--output ABSOLUTE_DIRECTORY]";
  KnowledgeResult<CommandInput> input = optionsAndOneWord(words, {"--to", "--output"}, usage);
  if (!input) return input;
  const std::string* format = optionValue(input.value(), "--to");
  // Built once, on the first call, from the translation's own list, so a format added there is
  // accepted here at once. The usage text above and the synopsis in the command table are written
  // by hand and need the same addition.
  static const std::set<std::string> kFormats(std::begin(SessionTranslation::kFormats),
                                               std::end(SessionTranslation::kFormats));
  if (format == nullptr || !kFormats.contains(*format)) return KnowledgeError{codes::kUsage, usage};
  return input;
}

KnowledgeResult<CommandInput> reconcileWords(const Words& words, const std::string&) {
  // The size is tested before words[2] is read, so the index is always in range. "A B" and "A B
  // --apply C" pass; "A B --apply" fails with three words, and "--apply C A B" fails because its
  // third word is "A".
  if (words.size() != 2 && (words.size() != 4 || words[2] != "--apply")) {
    return KnowledgeError{codes::kUsage,
                          "sessions reconcile requires LEFT_ID RIGHT_ID [--apply NEW_ID]"};
  }
  CommandInput input;
  input.positional = {words[0], words[1]};
  if (words.size() == 4) input.options.emplace("--apply", words[3]);
  return input;
}

}  // namespace orvanel::knowledge
