// The "sessions verify" command: whether an indexed session still says exactly what its
// native source says. Both sides are reduced to the one canonical digest and compared
// with the session's identity and message count; differences are reasons in a successful
// result, failures to read are errors.
#include <sys/stat.h>

#include <cerrno>

#include "base/system_error.h"
#include "knowledge/commands/knowledge_commands.h"
#include "knowledge/commands/session_resolution.h"
#include "knowledge/commands/session_verification.h"
#include "knowledge/model/canonical_round_trip.h"
#include "knowledge/opencode/opencode_reader.h"
#include "knowledge/runtime/incremental_indexer.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/sources/source_record_store.h"
#include "knowledge/store/canonical_messages.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge {
namespace {

// Stored messages are streamed in pages of this many.
constexpr std::int64_t kVerificationBatch = 512;

// Compares the native side with the stored one; the first difference is the reason.
void compareNative(SessionVerification& record) {
  // Counts come first because lists of different length would normally differ in digest as well,
  // and the count is the more telling reason. With 12 native and 10 indexed messages the digests
  // are not compared.
  if (record.sourceMessages != record.indexedMessages) {
    record.reason = "message_count_mismatch";
  } else if (record.sourceDigest != record.indexedDigest) {
    record.reason = "message_digest_mismatch";
  } else {
    // Reached when count and digest both agree; the reason is then left unset.
    record.verified = true;
  }
}

}  // namespace

// Digests the stored messages first, then the native ones, and compares the two. A session without
// a native source ends after the first half. OpenCode sources are parsed into sessions, of which
// the matching one is digested here; for other providers the indexer digests the transcript file.
// Callers must tell an error, where no verdict was reached, from a returned record whose reason
// explains why it is not verified.
KnowledgeResult<SessionVerification> verifySession(KnowledgeRuntime& runtime,
                                                   const std::string& key) {
  SessionVerification record;
  CanonicalRoundTrip::DigestAccumulator stored;
  SourceRecordAuthentication account;
  const Clock& clock = runtime.clock();
  KnowledgeResult<std::int64_t> visited = CanonicalMessages(runtime.database())
      .forEachCanonicalMessage(key, kVerificationBatch, [&](const Json& message) {
        // Digest and authentication share one pass over the messages. The status returned here
        // tells the traversal whether to go on, so a failure in either step surfaces as an error
        // below and no partial digest is used.
        if (KnowledgeStatus appended = stored.append(message); !appended) return appended;
        return SourceRecordStore::authenticate(message, account,
                                               SourceRecordStore::kMaximumRecordBytes,
                                               std::nullopt, clock);
      });
  if (!visited) return visited.error();
  record.indexedMessages = visited.value();
  record.indexedDigest = stored.finalized();
  // Counts the entries that the pass gathered in the shared account, not the messages that refer
  // to them.
  record.externalRecords = static_cast<std::int64_t>(account.digests.size());
  record.externalBytes = account.totalBytes;

  KnowledgeResult<std::optional<NativeSourceDescriptor>> descriptor =
      SessionQueries(runtime.database()).sourceDescriptor(key);
  if (!descriptor) return descriptor.error();
  if (!descriptor.value()) {
    // There is nothing to compare with, so the source count repeats the indexed one and no source
    // digest is set. The reason, not the equal counts, tells the caller that no comparison took
    // place.
    record.sourceMessages = record.indexedMessages;
    record.reason = "derived_or_synced_session_has_no_native_source";
    return record;
  }
  const NativeSourceDescriptor& source = *descriptor.value();
  record.completenessChecked = true;

  if (source.provider == Provider::kOpencode) {
    KnowledgeResult<std::vector<ParsedSession>> sessions =
        OpenCodeReader::parse(source.url, OpenCodeReadLimits::standard());
    if (!sessions) return sessions.error();
    const ParsedSession* native = nullptr;
    for (const ParsedSession& session : sessions.value()) {
      // One source can yield several sessions, so the wanted one is picked by its key. The pointer
      // refers into the parsed list, which must stay alive until the digest is done.
      if (session.key == key) {
        native = &session;
        break;
      }
    }
    // The source could be read but no longer holds this session. That is a finding about the
    // session, not a failure to read, so it is returned as a reason.
    if (native == nullptr) {
      record.reason = "native_session_missing";
      return record;
    }
    CanonicalRoundTrip::DigestAccumulator parsed;
    for (const TranscriptMessage& message : native->messages) {
      // Parsed messages are first brought into the canonical form; digesting them in their own
      // form would make equal content look different.
      if (KnowledgeStatus appended = parsed.append(CanonicalRoundTrip::message(message));
          !appended) {
        return appended.error();
      }
    }
    record.sourceMessages = parsed.count();
    record.sourceDigest = parsed.finalized();
    compareNative(record);
    return record;
  }

  struct stat attributes {};
  if (::stat(source.url.c_str(), &attributes) != 0) {
    // Kept before the message is built, since allocating its strings may change errno.
    const int error = errno;
    return KnowledgeError{codes::kSourceAttributesFailed,
                          errnoMessage("Could not read the attributes of " + source.url, error)};
  }
  const std::int64_t size = attributes.st_size;
  KnowledgeResult<TranscriptSourceDigest> native =
      IncrementalIndexer(runtime).digestTranscriptInWindows(source.url, source.provider, size);
  if (!native) return native.error();
  record.sourceMessages = native.value().messageCount;
  record.sourceDigest = native.value().digest;
  // Checked before anything else because a digest of part of the file says nothing about the rest.
  // If the digest ends at offset 940 of 1000 bytes, the reason is the unfinished record, not a
  // misleading count or digest mismatch.
  if (native.value().endOffset != size) {
    record.reason = "incomplete_source_record";
  } else if (native.value().sessionID != source.sessionID) {
    record.reason = "session_identity_mismatch";
  } else {
    compareNative(record);
  }
  return record;
}

KnowledgeResult<Json> sessionsVerifyCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  const std::string& id = input.positional.front();
  KnowledgeResult<std::string> key = resolveSessionKey(runtime.database(), id);
  if (!key) return key.error();
  KnowledgeResult<SessionVerification> record = verifySession(runtime, key.value());
  if (!record) return record.error();
  const SessionVerification& checked = record.value();
  // The authentication flag can be a constant because verifySession() returns an error when a
  // record fails authentication, and this point is then not reached. The id is the one the user
  // typed, not the resolved key.
  Json result{{"operation", "sessions.verify"},
              {"id", id},
              {"verified", checked.verified},
              {"indexed_messages", checked.indexedMessages},
              {"source_messages", checked.sourceMessages},
              {"external_records", checked.externalRecords},
              {"external_bytes", checked.externalBytes},
              {"source_records_authenticated", true},
              {"completeness_checked", checked.completenessChecked},
              {"indexed_digest", checked.indexedDigest},
              {"source_digest", checked.sourceDigest}};
  // The key is left out when there is no reason, so its presence marks a session that was not
  // verified.
  if (checked.reason) result["reason"] = *checked.reason;
  return KnowledgeRuntime::basePayload(std::move(result));
}

}  // namespace orvanel::knowledge
