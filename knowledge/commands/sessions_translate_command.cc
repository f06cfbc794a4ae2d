// The "sessions translate" command: renders one session in a target format and proves by
// the format's own reader that nothing was lost. Without "--output" the records come back
// in the result with the verdicts; with it the session is streamed page by page into a new
// private directory that is published whole or not at all.
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/commands/session_verification.h"
#include "knowledge/commands/translation_export.h"
#include "knowledge/commands/translation_round_trip.h"
#include "knowledge/readers/session_translation.h"
#include "knowledge/readers/session_translation_by_format.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/sources/source_record_store.h"
#include "knowledge/store/private_store_files.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// Translates one session and reports whether it can be recovered from the translated records. The
// command resolves the session and a temporary directory, then takes one of two paths. With an
// output path the exporter pages through the session, calling back for the translation, and its
// own verdict is passed on. Otherwise the session is loaded whole, translated and read back, and
// messages and metadata are compared separately. A lossy translation is still a successful result,
// with diagnostics added in the second case; failures to read or translate are errors.
constexpr const char* kLosslessScope = "session_header_lineage_messages";

// Messages per page of an export.
constexpr std::int64_t kExportPageSize = 64;

KnowledgeResult<Json> translateToDirectory(KnowledgeRuntime& runtime, const std::string& key,
                                           const std::string& format, const std::string& output,
                                           const std::string& temporaryDirectory) {
  // The exporter does the reading, writing and checking; the callback supplies the chosen format.
  // It holds the format by reference, which is valid here because the caller's string outlives
  // this call.
  KnowledgeResult<TranslationExportResult> exported = TranslationExporter::exportSession(
      runtime.database(), key, format, output, kExportPageSize, {},
      [&format](const Json& session, const Json& lineage) {
        return SessionTranslation::translate(format, session, lineage);
      },
      temporaryDirectory);
  if (!exported) return exported.error();
  const TranslationExportResult& result = exported.value();
  // Holds paths, counts and digests but no records, so its size does not grow with the session.
  // Both "lossless" and "round_trip_verified" repeat the exporter's one verdict.
  return KnowledgeRuntime::basePayload(Json{{"operation", "sessions.translate"},
                                            {"format", format},
                                            {"output", result.outputPath},
                                            {"records_file", result.recordsPath},
                                            {"messages", result.messageCount},
                                            {"records", result.recordCount},
                                            {"external_record_count", result.externalRecordCount},
                                            {"external_record_bytes", result.externalRecordBytes},
                                            {"canonical_sha256", result.canonicalSHA256},
                                            {"metadata_sha256", result.metadataSHA256},
                                            {"lossless", result.roundTripVerified},
                                            {"lossless_scope", kLosslessScope},
                                            {"round_trip", "target_parser_pages"},
                                            {"round_trip_verified", result.roundTripVerified},
                                            {"bounded_file_output", true}});
}

// The session, its translated records and its external records are all in memory together here, so
// the memory needed grows with the session; the directory path exists for sessions where that
// matters.
KnowledgeResult<Json> translateInMemory(KnowledgeRuntime& runtime, const std::string& key,
                                        const std::string& format,
                                        const std::string& temporaryDirectory) {
  SessionQueries queries(runtime.database());
  KnowledgeResult<Json> session = queries.readSession(key);
  if (!session) return session;
  KnowledgeResult<Json> lineage = queries.lineage(key);
  if (!lineage) return lineage;
  KnowledgeResult<Json> records = SessionTranslation::translate(format, session.value(), lineage.value());
  if (!records) return records;
  KnowledgeResult<Json> external = SourceRecordStore::sourceRecords(session.value());
  if (!external) return external;
  // This check asks whether the index agrees with the native source, a separate question from the
  // translation. A mismatch just sets "source_verified" to false and does not affect "lossless",
  // but an error, such as a source file that cannot be examined, ends the command.
  KnowledgeResult<SessionVerification> verification = verifySession(runtime, key);
  if (!verification) return verification.error();

  // Stays an empty array when the session has no message list, so the round trip below is given an
  // array in either case.
  Json messages = Json::array();
  if (const Json* stored = jsonMember(session.value(), "messages");
      stored != nullptr && stored->is_array()) {
    messages = *stored;
  }
  KnowledgeResult<bool> messagesVerified =
      CanonicalRoundTrip::verify(messages, format, records.value(), temporaryDirectory);
  if (!messagesVerified) return messagesVerified.error();
  // The digest of the stored header and lineage is the expected side. Without it there is nothing
  // to compare with, so a failure here is returned as an error.
  KnowledgeResult<std::string> expectedMetadata = SessionTranslation::metadataDigest(
      SessionTranslation::metadataEnvelope(session.value(), lineage.value()));
  if (!expectedMetadata) return expectedMetadata.error();
  bool metadataVerified = false;
  // This overload takes the format and recovers the metadata from the translated records. If none
  // can be recovered, or its digest fails, the metadata counts as not verified and the command
  // goes on.
  if (std::optional<Json> envelope = SessionTranslation::metadataEnvelope(format, records.value())) {
    KnowledgeResult<std::string> recoveredMetadata = SessionTranslation::metadataDigest(*envelope);
    metadataVerified = recoveredMetadata && recoveredMetadata.value() == expectedMetadata.value();
  }
  // Both halves must hold. Messages that come back intact with a changed title or parent, for
  // example, would still not be lossless; the two separate verdicts in the result show which half
  // failed.
  const bool lossless = messagesVerified.value() && metadataVerified;
  // Taken now because the external records are moved into the result below.
  const std::int64_t externalCount = static_cast<std::int64_t>(external.value().size());
  Json result{{"operation", "sessions.translate"},
              {"format", format},
              {"lossless", lossless},
              {"round_trip", "target_parser"},
              {"round_trip_verified", lossless},
              {"message_round_trip_verified", messagesVerified.value()},
              {"metadata_round_trip_verified", metadataVerified},
              {"lossless_scope", kLosslessScope},
              {"metadata_sha256", expectedMetadata.value()},
              {"source_verified", verification.value().verified},
              {"records", std::move(records).value()},
              {"external_records", std::move(external).value()},
              {"external_record_count", externalCount}};
  if (!lossless) {
    KnowledgeResult<Json> diagnosis =
        CanonicalRoundTrip::diagnostics(messages, format, result["records"], temporaryDirectory);
    // The diagnosis reads the records from the result, since the local variable was emptied by the
    // move. If it fails, its error replaces the answer already built.
    if (!diagnosis) return diagnosis;
    result["round_trip_diagnostics"] = std::move(diagnosis).value();
  }
  return KnowledgeRuntime::basePayload(std::move(result));
}

}  // namespace

KnowledgeResult<Json> sessionsTranslateCommand(KnowledgeRuntime& runtime,
                                               const CommandInput& input) {
  KnowledgeResult<std::string> key =
      resolveSessionKey(runtime.database(), input.positional.front());
  if (!key) return key.error();
  KnowledgeResult<std::string> temporaryDirectory =
      PrivateStoreFiles::userTemporaryDirectory(runtime.configuration().storeDirectory);
  if (!temporaryDirectory) return temporaryDirectory.error();
  // The lookup has no fallback, so the option must have been filled in before this command runs.
  const std::string& format = input.options.at("--to");
  if (const auto output = input.options.find("--output"); output != input.options.end()) {
    // Asked before the export starts, so a refused path is not handed to the exporter at all.
    if (KnowledgeStatus allowed = runtime.refuseOwnPath(output->second, "translation output");
        !allowed) {
      return allowed.error();
    }
    return translateToDirectory(runtime, key.value(), format, output->second,
                                temporaryDirectory.value());
  }
  return translateInMemory(runtime, key.value(), format, temporaryDirectory.value());
}

}  // namespace orvanel::knowledge
