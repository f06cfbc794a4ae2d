// The rows of the knowledge command line. The usage text is made from them, so a row's
// place here is its line's place in the help.
#include "knowledge/commands/command_table.h"

#include "knowledge/commands/command_grammar.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/memory_commands.h"
#include "knowledge/commands/sync_grammar.h"

namespace orvanel::knowledge {
namespace {

// The path a key or bundle command writes: its first word.
const std::string* firstWord(const CommandInput& input) {
  // An empty list must be caught here, because front() on an empty vector is undefined. The result
  // points into the input's own words and is valid only as long as that input is kept unchanged.
  return input.positional.empty() ? nullptr : &input.positional.front();
}

// The folder a translation writes: its "--output", when given.
const std::string* outputOption(const CommandInput& input) {
  // Null tells the caller that this run writes no folder, as when a translation is returned in the
  // result. The pointer leads into `input.options`, so the input must outlive its use.
  const auto output = input.options.find("--output");
  return output == input.options.end() ? nullptr : &output->second;
}

}  // namespace

// Rows are filled by position, in the field order of KnowledgeCommand, and fields left off the end
// keep their defaults. To reach a late field a row must spell out the ones before it: "sessions
// read" writes `true, nullptr` for listedInUsage and writtenPath just to set its text handler. A
// field inserted in the middle of the struct would shift these values. Grammar and handler must be
// chosen as a pair, since handlers read fields without checking that they were filled: "entries
// search" reads `query`, so it needs queryWords. The vector is built on the first call and the
// same one is returned afterwards.
const std::vector<KnowledgeCommand>& knowledgeCommands() {
  // clang-format off
  static const std::vector<KnowledgeCommand> kCommands = {
      {{"index"}, {}, "", noWords, false, indexCommand},
      {{"status"}, {}, "", noWords, false, statusCommand},
      {{"doctor"}, {}, "", noWords, false, doctorCommand},
      {{"compact"}, {}, "", noWords, false, compactCommand},
      {{"recall"}, {}, "QUERY [--limit N]", queryWords, true, recallCommand},
      {{"search"}, {}, "QUERY [--limit N]", queryWords, true, searchCommand},
      {{"remember"}, {}, "note|decision|research TITLE [--body TEXT] [--project PATH]", rememberWords, false, rememberCommand},
      {{"import-archive"}, {}, "--sqlite ABSOLUTE_PATH", importArchiveWords, false, importArchiveCommand},
      {{"import-legacy-metadata"}, {}, "[--session-metadata-sqlite ABSOLUTE_PATH] [--session-order-root ABSOLUTE_PATH] [--project-sqlite ABSOLUTE_PATH] [--work-sqlite ABSOLUTE_PATH] [--work-diff-sqlite ABSOLUTE_PATH]", importLegacyMetadataWords, false, importLegacyMetadataCommand},
      {{"projects"}, {}, "[--path PATH] [--limit N]", projectsWords, false, projectsCommand},
      {{"entries", "list"}, {}, "[--kind KIND] [--project PATH] [--limit N]", entriesListWords, false, entriesListCommand},
      {{"entries", "read"}, {}, "ID", entriesReadWords, false, entriesReadCommand},
      {{"entries", "search"}, {}, "QUERY [--limit N]", queryWords, false, entriesSearchCommand},
      {{"context"}, {}, "[--project PATH]", contextWords, false, contextCommand},
      {{"work", "start"}, {}, "TITLE [--body TEXT] [--project PATH]", workStartWords, false, workStartCommand},
      {{"work", "note"}, {}, "ID TEXT", workNoteWords, false, workNoteCommand},
      {{"work", "finish"}, {}, "ID [--body TEXT]", workFinishWords, false, workFinishCommand},
      {{"work", "list"}, {}, "", anyWords, false, workListCommand, false},
      {{"work", "diffs"}, {}, "[--repo PATH] [--path PATH] [--session ID] [--query TEXT] [--limit N]", workDiffsWords, false, workDiffsCommand},
      {{"sessions", "list"}, {"timeline"}, "[--offset N] [--limit N] [--providers NAME,...]", sessionPageWords, true, sessionsListCommand},
      {{"sessions", "search"}, {}, "QUERY [--limit N]", queryWords, true, sessionsSearchCommand},
      {{"sessions", "read"}, {"show"}, "ID", oneSessionID, true, sessionsReadCommand, true, nullptr, sessionsReadText},
      {{"sessions", "raw"}, {}, "ID [--offset N] [--max-bytes N]", rawReadWords, true, sessionsRawCommand},
      {{"sessions", "cat"}, {}, "ID [--offset N] [--max-bytes N]", rawReadWords, true, sessionsRawCommand},
      {{"sessions", "export"}, {}, "ID --format json|markdown [--tail N]", exportWords, true, sessionsExportCommand, true, nullptr, sessionsExportText},
      {{"sessions", "resume-plan"}, {}, "ID [--model MODEL]", launchPlanWords, true, sessionsResumePlanCommand},
      {{"sessions", "fork-plan"}, {}, "ID [--model MODEL]", launchPlanWords, true, sessionsForkPlanCommand},
      {{"sessions", "fresh-plan"}, {}, "PROVIDER [--model MODEL]", freshPlanWords, false, sessionsFreshPlanCommand},
      {{"sessions", "telemetry"}, {}, "ID", oneSessionID, true, sessionsTelemetryCommand},
      {{"sessions", "telemetry-summary"}, {}, "[--limit N]", limitOnlyWords, true, sessionsTelemetrySummaryCommand},
      {{"sessions", "lineage"}, {}, "ID", oneSessionID, true, sessionsLineageCommand},
      {{"sessions", "translate"}, {}, "ID --to canonical|codex|claude|grok|opencode|antigravity [--output ABSOLUTE_DIRECTORY]", translateWords, true, sessionsTranslateCommand, true, outputOption},
      {{"sessions", "reconcile"}, {}, "LEFT_ID RIGHT_ID [--apply NEW_ID]", reconcileWords, true, sessionsReconcileCommand},
      {{"sessions", "verify"}, {}, "ID", oneSessionID, true, sessionsVerifyCommand},
      {{"sessions", "stats"}, {}, "", noWords, true, sessionsStatsCommand},
      {{"sessions", "providers"}, {}, "", noWords, false, sessionsProvidersCommand},
      {{"sessions", "metadata"}, {}, "[SESSION_ID_PREFIX] [--limit N]", importedSessionWords, false, sessionsMetadataCommand},
      {{"sessions", "order"}, {}, "[SESSION_ID_PREFIX] [--limit N]", importedSessionWords, false, sessionsOrderCommand},
      {{"sync", "keygen"}, {}, "ABSOLUTE_PATH", syncKeygenWords, false, syncKeygenCommand, true, firstWord},
      {{"sync", "export"}, {}, "ABSOLUTE_PATH --key-file ABSOLUTE_PATH [--since REVISION] [--limit 1...1000] [--chunked]", syncExportWords, true, syncExportCommand, true, firstWord},
      {{"sync", "import"}, {}, "ABSOLUTE_PATH --key-file ABSOLUTE_PATH", syncImportWords, false, syncImportCommand},
      {{"sync", "status"}, {}, "", nothingAfterThePath, false, syncStatusCommand},
  };
  // clang-format on
  return kCommands;
}

// The four words here are exactly the first words of the two-word paths in the table above. A row
// with a new first word and a subcommand needs an entry here as well, because a word not listed is
// taken as a one-word command, as "context" is. Only "sessions" sets answersHelp, so "sessions"
// alone is answered with the help document, while "sync", "entries" or "work" alone fails with a
// usage error that names the subcommands.
const std::vector<CommandNamespace>& knowledgeNamespaces() {
  // The fields are string views, which do not own their text, so what they point to must last as
  // long as this static list. The literals do, and text built at run time would not. The third
  // value opens the error message for an unknown subcommand, which is why it may differ from the
  // word typed.
  static const std::vector<CommandNamespace> kNamespaces = {
      {"sessions", codes::kUnknownSessionsCommand, "Orvanel Sessions", true},
      {"sync", codes::kUnknownSyncCommand, "Orvanel Sync", false},
      {"entries", codes::kUnknownEntriesCommand, "entries", false},
      {"work", codes::kUnknownWorkCommand, "work", false},
  };
  // The list lives until the program ends, so callers may keep the reference.
  return kNamespaces;
}

}  // namespace orvanel::knowledge
