// The provider rows, in Provider order.
#include "knowledge/readers/provider_rows.h"

#include "knowledge/readers/session_translation.h"
#include "knowledge/readers/transcript_parser.h"

namespace orvanel::knowledge {
namespace {

// Keeps one constant table with a row of function pointers and paths per provider, and hands out
// references into it, so callers reach a provider's behaviour by an array index. The small
// functions at the top fill the columns where a provider has no step of its own: they pass a
// record through, accept it, or answer nothing. The lookup does no search, so the table's order
// must match the numeric values of Provider, which is checked at compile time.
Json asWritten(Json record) { return record; }
bool alwaysPlaced(const Json&) { return true; }
bool neverPlaced(const Json&) { return false; }
bool neverRelevant(const Json&) { return false; }
std::optional<TranscriptMessage> noMessage(const Json&, std::int64_t, const std::string&) {
  return std::nullopt;
}

namespace parser = TranscriptParser;
namespace translation = SessionTranslation;

// Values bind to ProviderRow's fields by position, and some neighbouring columns share a type,
// such as isPlaced and isRelevant. A swapped pair of those still compiles, and rowsInProviderOrder
// does not notice, as it looks at the provider column alone.
constexpr std::array<ProviderRow, kAllProviders.size()> kRows = {{
    {Provider::kCodex, TranscriptForm::kJsonLines, "ORVANEL_CODEX_SESSIONS_ROOT",
     ".codex/sessions", parser::codexEnvelope, parser::isPlacedCodexRecord,
     parser::codexIsRelevant, parser::recordTime, parser::codexMessage,
     translation::translateToCodex, "", "translation.jsonl"},
    {Provider::kClaude, TranscriptForm::kJsonLines, "ORVANEL_CLAUDE_PROJECTS_ROOT",
     ".claude/projects", asWritten, alwaysPlaced, parser::claudeIsRelevant, parser::recordTime,
     parser::claudeMessage, translation::translateToClaude, "", "translation.jsonl"},
    {Provider::kGrok, TranscriptForm::kJsonLines, "ORVANEL_GROK_SESSIONS_ROOT", ".grok/sessions",
     asWritten, alwaysPlaced, parser::grokIsRelevant, parser::grokRecordTime, parser::grokMessage,
     translation::translateToGrok, "session", "chat_history.jsonl"},
    {Provider::kOpencode, TranscriptForm::kDatabase, "ORVANEL_OPENCODE_DATABASE",
     ".local/share/opencode/opencode.db", asWritten, neverPlaced, neverRelevant,
     parser::recordTime, noMessage, translation::translateToOpenCode, "", ""},
    {Provider::kAntigravity, TranscriptForm::kJsonLines, "ORVANEL_ANTIGRAVITY_BRAIN_ROOT",
     ".gemini/antigravity-cli/brain", asWritten, alwaysPlaced, parser::antigravityIsRelevant,
     parser::antigravityRecordTime, parser::antigravityMessage,
     translation::translateToAntigravity, "session/.system_generated/logs",
     "transcript_full.jsonl"},
}};

constexpr bool rowsInProviderOrder() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    // The second test is what makes the cast in providerRow a valid index: kGrok stands in row 2,
    // so its enum value must be 2 as well.
    if (kRows[i].provider != kAllProviders[i] || static_cast<std::size_t>(kAllProviders[i]) != i)
      return false;
  }
  return true;
}
static_assert(rowsInProviderOrder(), "provider rows follow the order of Provider");

}  // namespace

// The index is not range-checked, so the argument must be a declared enumerator. The row has
// static storage, so the reference can be kept.
const ProviderRow& providerRow(Provider provider) {
  return kRows[static_cast<std::size_t>(provider)];
}

const std::array<ProviderRow, kAllProviders.size()>& providerRows() { return kRows; }

}  // namespace orvanel::knowledge
