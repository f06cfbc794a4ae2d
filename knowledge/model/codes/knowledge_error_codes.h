// The codes of the knowledge module's errors, each named once. A KnowledgeError's `code` is
// one of these; callers, scripts and tests match on the spelled-out words, so a code's text
// never changes once it is answered. Code builds an error from these names, never from a
// literal (the house check scripts/knowledge_error_codes keeps it so).
#pragma once

namespace orvanel::knowledge::codes {

// Command words, options and configuration: a command line, an option value or a configured
// setting that cannot be read as written.
inline constexpr const char* kUnknownCommand = "unknown_command";
// A search for "unknown_command" finds none of the four group codes from here to
// kUnknownWorkCommand, because the group's name stands in the middle. Code that treats them alike
// must list each one.
inline constexpr const char* kUnknownSessionsCommand = "unknown_sessions_command";
inline constexpr const char* kUnknownSyncCommand = "unknown_sync_command";
inline constexpr const char* kUnknownEntriesCommand = "unknown_entries_command";
inline constexpr const char* kUnknownWorkCommand = "unknown_work_command";
inline constexpr const char* kUnknownOption = "unknown_option";
// These constants are pointers to characters, so == between two of them compares addresses.
// Compare the text, for example through std::string.
inline constexpr const char* kDuplicateOption = "duplicate_option";
// The only code without an underscore, so a pattern for valid codes has to admit a single word.
inline constexpr const char* kUsage = "usage";
// This text also occurs inside kOpencodeInvalidLimits, so match the whole code, not a part of it.
inline constexpr const char* kInvalidLimit = "invalid_limit";
inline constexpr const char* kInvalidOffset = "invalid_offset";
inline constexpr const char* kInvalidProvider = "invalid_provider";
inline constexpr const char* kInvalidModel = "invalid_model";
inline constexpr const char* kInvalidRevision = "invalid_revision";
inline constexpr const char* kInvalidSessionId = "invalid_session_id";
// Store, archive and legacy paths have invalid-path codes of their own, and none of them contains
// this text.
inline constexpr const char* kInvalidPath = "invalid_path";
inline constexpr const char* kEmptyQuery = "empty_query";
inline constexpr const char* kQueryTooLong = "query_too_long";
inline constexpr const char* kUnsupportedFormat = "unsupported_format";
// Belongs to the settings that cannot be read as written; kStorePathUnsafe stands with the store's
// files instead.
inline constexpr const char* kInvalidStorePath = "invalid_store_path";
// Concerns the deadline as a setting. The code for an index run that meets its deadline is kept
// apart, in the index group.
inline constexpr const char* kInvalidIndexDeadline = "invalid_index_deadline";
inline constexpr const char* kInvalidTranscriptWindow = "invalid_transcript_window";

// Any step: a failure of the system or of a library that names no family of its own.
inline constexpr const char* kKnowledgeFailed = "knowledge_failed";

// The store and its files: the knowledge database, its folder and the private files written
// beside it, and a publication whose outcome is unknown.
inline constexpr const char* kStoreFileUnsafe = "store_file_unsafe";
inline constexpr const char* kStorePathUnsafe = "store_path_unsafe";
inline constexpr const char* kStorePermissionsFailed = "store_permissions_failed";
// Differs from kStorePermissionsFailed in the last word only, so a match on the shared beginning
// merges the two.
inline constexpr const char* kStorePermissionsUnsafe = "store_permissions_unsafe";
// A store that cannot be written: full, read-only, a failing device, files that cannot be
// opened for writing.
inline constexpr const char* kStoreWriteFailed = "store_write_failed";
inline constexpr const char* kDatabaseError = "database_error";
inline constexpr const char* kDatabaseOpenFailed = "database_open_failed";
inline constexpr const char* kDatabaseFormatUnsupported = "database_format_unsupported";
inline constexpr const char* kDatabaseTypeUnsupported = "database_type_unsupported";
inline constexpr const char* kPrivateWriteFailed = "private_write_failed";
// An unknown outcome is neither success nor failure: the publication may or may not have taken
// effect, so a caller has to look at the stored state before it assumes either. Six codes end in
// commit_unknown: this one, the bundle, the sync blob, the sync import, and the sync journal's
// write and removal.
inline constexpr const char* kPublicationCommitUnknown = "publication_commit_unknown";
inline constexpr const char* kRevisionAhead = "revision_ahead";
inline constexpr const char* kInvalidMessagePage = "invalid_message_page";
inline constexpr const char* kInvalidVerificationBatch = "invalid_verification_batch";

// Index runs: the lock, the deadline and the refresh of one indexing pass.
inline constexpr const char* kIndexBusy = "index_busy";
inline constexpr const char* kIndexCancelled = "index_cancelled";
inline constexpr const char* kIndexConflict = "index_conflict";
inline constexpr const char* kIndexLockFailed = "index_lock_failed";
inline constexpr const char* kIndexRefreshFailed = "index_refresh_failed";
// Three codes end in timeout: this one, kSourceRecordVerificationTimeout and kSyncTimeout.
// kLegacyMetadataDeadline uses the other word, so a test on the ending alone misses it.
inline constexpr const char* kIndexTimeout = "index_timeout";

// Sessions: a stored session that cannot be found, resolved, merged or launched as asked.
inline constexpr const char* kSessionNotFound = "session_not_found";
// One of four codes ending in exists, with those for keys, sync carriers and translation output.
inline constexpr const char* kSessionExists = "session_exists";
// Here the adjective comes first, as in kAmbiguousMemory, so a filter on the beginning "session"
// passes over it.
inline constexpr const char* kAmbiguousSession = "ambiguous_session";
inline constexpr const char* kUnrelatedSessions = "unrelated_sessions";
inline constexpr const char* kInvalidMergePlan = "invalid_merge_plan";
inline constexpr const char* kCyclicSessionLineage = "cyclic_session_lineage";
inline constexpr const char* kSessionLineageTooDeep = "session_lineage_too_deep";
inline constexpr const char* kLaunchProviderUnsupported = "launch_provider_unsupported";
inline constexpr const char* kLaunchTargetUnsafe = "launch_target_unsafe";
inline constexpr const char* kModelOverrideUnsupported = "model_override_unsupported";

// Sources and transcripts: the transcript files of coding agents, the raw records stored
// messages point back to, and the native telemetry read from them.
inline constexpr const char* kSourceAttributesFailed = "source_attributes_failed";
inline constexpr const char* kSourceDiscoveryFailed = "source_discovery_failed";
inline constexpr const char* kSourceDiscoveryLimit = "source_discovery_limit";
inline constexpr const char* kSourceOpenFailed = "source_open_failed";
// This text is also the end of kLegacySourceReadFailed, so a substring search finds both.
inline constexpr const char* kSourceReadFailed = "source_read_failed";
inline constexpr const char* kSourceRecordAccountingOverflow = "source_record_accounting_overflow";
// Codes ending in changed appear in several groups: source records, raw sources, archives, legacy
// sources and the OpenCode snapshot. Each keeps its own word, so a handler for one does not cover
// the others.
inline constexpr const char* kSourceRecordChanged = "source_record_changed";
inline constexpr const char* kSourceRecordCollision = "source_record_collision";
// Source records and sync blobs say missing where sessions, memories, archives and files say
// not_found. A caller that handles absence in general needs both endings.
inline constexpr const char* kSourceRecordMissing = "source_record_missing";
inline constexpr const char* kSourceRecordReadFailed = "source_record_read_failed";
// Only one letter separates this from kSourceRecordsTooLarge. The compiler accepts either name, so
// a slip between singular and plural shows up only in the answered text.
inline constexpr const char* kSourceRecordTooLarge = "source_record_too_large";
inline constexpr const char* kSourceRecordVerificationTimeout =
    "source_record_verification_timeout";
inline constexpr const char* kSourceRecordsTooLarge = "source_records_too_large";
inline constexpr const char* kInvalidSourceBounds = "invalid_source_bounds";
inline constexpr const char* kInvalidSourceRecordLimit = "invalid_source_record_limit";
inline constexpr const char* kInvalidSourceReference = "invalid_source_reference";
inline constexpr const char* kTranscriptInputTooLarge = "transcript_input_too_large";
inline constexpr const char* kTranscriptMemoryLimit = "transcript_memory_limit";
inline constexpr const char* kTranscriptMessageLimit = "transcript_message_limit";
inline constexpr const char* kTranscriptUnrecognized = "transcript_unrecognized";
inline constexpr const char* kTranscriptWindowNoProgress = "transcript_window_no_progress";
// Answered by digest, digestValue and DigestAccumulator::append when a value has no canonical
// text, such as one holding a non-finite number. digest also gives it for a value that is not an
// array, and for a hash context that cannot be set up. The message tells a whole list from a
// single message; the code does not.
inline constexpr const char* kCanonicalDigestFailed = "canonical_digest_failed";
inline constexpr const char* kRawSourceChanged = "raw_source_changed";
inline constexpr const char* kRawSourceInvalid = "raw_source_invalid";
inline constexpr const char* kRawSourceShared = "raw_source_shared";
inline constexpr const char* kRawSourceUnavailable = "raw_source_unavailable";
inline constexpr const char* kTelemetryRecordTooLarge = "telemetry_record_too_large";
inline constexpr const char* kTelemetrySourceTooLarge = "telemetry_source_too_large";
// One of two overflow codes, with kSourceRecordAccountingOverflow. Size limits use too_large or
// limit instead.
inline constexpr const char* kTelemetryTotalOverflow = "telemetry_total_overflow";

// Memory: the local memory log and its entries.
inline constexpr const char* kMemoryCommitFailed = "memory_commit_failed";
inline constexpr const char* kMemoryLockFailed = "memory_lock_failed";
inline constexpr const char* kMemoryLogCorrupt = "memory_log_corrupt";
// The memory log has separate words for corrupt, invalid and too large, so a test on "memory_log"
// alone takes in all three.
inline constexpr const char* kMemoryLogInvalid = "memory_log_invalid";
inline constexpr const char* kMemoryLogTooLarge = "memory_log_too_large";
inline constexpr const char* kMemoryNotFound = "memory_not_found";
inline constexpr const char* kMemoryPermissionsFailed = "memory_permissions_failed";
inline constexpr const char* kMemoryReadFailed = "memory_read_failed";
inline constexpr const char* kMemoryRecordTooLarge = "memory_record_too_large";
inline constexpr const char* kMemoryRollbackFailed = "memory_rollback_failed";
inline constexpr const char* kMemoryStageFailed = "memory_stage_failed";
inline constexpr const char* kMemorySyncFailed = "memory_sync_failed";
// Begins like kMemorySyncFailed, while kInvalidMemorySync puts the adjective first; a filter on
// "memory_sync" finds only the first two.
inline constexpr const char* kMemorySyncTooLarge = "memory_sync_too_large";
inline constexpr const char* kMemoryWriteFailed = "memory_write_failed";
inline constexpr const char* kAmbiguousMemory = "ambiguous_memory";
inline constexpr const char* kEmptyTitle = "empty_title";
inline constexpr const char* kInvalidMemoryKind = "invalid_memory_kind";
inline constexpr const char* kInvalidMemorySync = "invalid_memory_sync";

// Archives and legacy metadata: memory archives and older metadata trees being imported.
inline constexpr const char* kArchiveChanged = "archive_changed";
inline constexpr const char* kArchiveDatabaseTooLarge = "archive_database_too_large";
inline constexpr const char* kArchiveIdentityCollision = "archive_identity_collision";
// The archive reader gives this when the bytes of all values counted so far, over every read
// sharing the same counters, would pass the import limit. With a limit of 100 and 98 already
// counted, a 3-byte value fails.
inline constexpr const char* kArchiveImportTooLarge = "archive_import_too_large";
inline constexpr const char* kArchiveNotFound = "archive_not_found";
inline constexpr const char* kArchiveOpenFailed = "archive_open_failed";
inline constexpr const char* kArchiveQueryFailed = "archive_query_failed";
inline constexpr const char* kArchiveReadFailed = "archive_read_failed";
// Given for one value over its column's limit and also for a row whose values together pass the
// row limit, so the code does not say which of the two was hit.
inline constexpr const char* kArchiveRecordTooLarge = "archive_record_too_large";
inline constexpr const char* kArchiveSidecarTooLarge = "archive_sidecar_too_large";
inline constexpr const char* kArchiveStageFailed = "archive_stage_failed";
// Counts rows of whatever is read, not just memory records: a table with more than 256 columns, or
// an archive with more than 256 tables, gives it too.
inline constexpr const char* kArchiveTooManyRecords = "archive_too_many_records";
inline constexpr const char* kInvalidArchiveFile = "invalid_archive_file";
inline constexpr const char* kInvalidArchivePath = "invalid_archive_path";
// The archive reader uses this for a value of a type its column does not admit, such as a BLOB or
// a null in a text column, and for text that is not valid UTF-8.
inline constexpr const char* kInvalidArchiveRecord = "invalid_archive_record";
// Stands for the shape of the archive and not for its values: a table name that is refused, a name
// that belongs to a view, index or trigger, or a result whose column count differs from the
// policies given.
inline constexpr const char* kInvalidArchiveSchema = "invalid_archive_schema";
inline constexpr const char* kUnsupportedArchiveSchema = "unsupported_archive_schema";
inline constexpr const char* kInvalidLegacyFile = "invalid_legacy_file";
inline constexpr const char* kInvalidLegacyPath = "invalid_legacy_path";
inline constexpr const char* kInvalidLegacyRecord = "invalid_legacy_record";
inline constexpr const char* kUnsupportedLegacySchema = "unsupported_legacy_schema";
inline constexpr const char* kLegacyMetadataCorrupt = "legacy_metadata_corrupt";
// The archive reader answers legacyMetadataDeadline() when its deadline has passed, and the
// archive codes have no deadline word of their own.
inline constexpr const char* kLegacyMetadataDeadline = "legacy_metadata_deadline";
inline constexpr const char* kLegacyMetadataDigestMismatch = "legacy_metadata_digest_mismatch";
// One record, the whole and the number of records have separate codes here, as they do for
// archives.
inline constexpr const char* kLegacyMetadataRecordTooLarge = "legacy_metadata_record_too_large";
inline constexpr const char* kLegacyMetadataTooLarge = "legacy_metadata_too_large";
inline constexpr const char* kLegacyMetadataTooManyRecords = "legacy_metadata_too_many_records";
inline constexpr const char* kLegacySourceChanged = "legacy_source_changed";
inline constexpr const char* kLegacySourceReadFailed = "legacy_source_read_failed";
inline constexpr const char* kLegacyTreeTooDeep = "legacy_tree_too_deep";
inline constexpr const char* kInvalidLegacyMetadataSync = "invalid_legacy_metadata_sync";

// Sync keys and bundles: the device key and the sealed bundle files it opens.
inline constexpr const char* kInvalidKey = "invalid_key";
inline constexpr const char* kKeyCreateFailed = "key_create_failed";
inline constexpr const char* kKeyExists = "key_exists";
inline constexpr const char* kKeyReadFailed = "key_read_failed";
inline constexpr const char* kKeyWriteFailed = "key_write_failed";
inline constexpr const char* kInsecureKeyPermissions = "insecure_key_permissions";
inline constexpr const char* kInsecureFile = "insecure_file";
// Has no key or bundle in its name, and the group has no other not_found code.
inline constexpr const char* kFileNotFound = "file_not_found";
inline constexpr const char* kBundleCommitUnknown = "bundle_commit_unknown";
inline constexpr const char* kBundleReadFailed = "bundle_read_failed";
inline constexpr const char* kBundleWriteFailed = "bundle_write_failed";
inline constexpr const char* kSyncAuthenticationFailed = "sync_authentication_failed";
inline constexpr const char* kInvalidSyncEnvelope = "invalid_sync_envelope";
inline constexpr const char* kSyncBundleTooLarge = "sync_bundle_too_large";
inline constexpr const char* kInvalidSyncPayload = "invalid_sync_payload";

// Sync carriers and imports: carrier folders, their parts and blobs, and the journal of an
// import in progress.
inline constexpr const char* kInvalidSyncCarrier = "invalid_sync_carrier";
inline constexpr const char* kInvalidSyncChange = "invalid_sync_change";
inline constexpr const char* kInvalidSyncExternalReference = "invalid_sync_external_reference";
inline constexpr const char* kInvalidSyncOperation = "invalid_sync_operation";
inline constexpr const char* kInvalidSyncSequence = "invalid_sync_sequence";
inline constexpr const char* kInvalidImportId = "invalid_import_id";
inline constexpr const char* kSelfSyncRejected = "self_sync_rejected";
inline constexpr const char* kBlobPermissionsFailed = "blob_permissions_failed";
inline constexpr const char* kSyncBaseMismatch = "sync_base_mismatch";
inline constexpr const char* kSyncBlobCollision = "sync_blob_collision";
inline constexpr const char* kSyncBlobCommitUnknown = "sync_blob_commit_unknown";
inline constexpr const char* kSyncBlobDigestMismatch = "sync_blob_digest_mismatch";
inline constexpr const char* kSyncBlobMissing = "sync_blob_missing";
inline constexpr const char* kSyncBlobReadFailed = "sync_blob_read_failed";
inline constexpr const char* kSyncBlobRollbackFailed = "sync_blob_rollback_failed";
// The singular and kSyncBlobsTooLarge differ by one letter, as with the source record codes.
inline constexpr const char* kSyncBlobTooLarge = "sync_blob_too_large";
inline constexpr const char* kSyncBlobUnsafe = "sync_blob_unsafe";
inline constexpr const char* kSyncBlobWriteFailed = "sync_blob_write_failed";
inline constexpr const char* kSyncBlobsTooLarge = "sync_blobs_too_large";
inline constexpr const char* kSyncCarrierExists = "sync_carrier_exists";
inline constexpr const char* kSyncCarrierTooLarge = "sync_carrier_too_large";
inline constexpr const char* kSyncCarrierTooManyParts = "sync_carrier_too_many_parts";
// Not contained in kSyncBlobDigestMismatch, where "blob" splits the words, so neither code matches
// a search for the other.
inline constexpr const char* kSyncDigestMismatch = "sync_digest_mismatch";
inline constexpr const char* kSyncDiskCheckFailed = "sync_disk_check_failed";
inline constexpr const char* kSyncImportBusy = "sync_import_busy";
inline constexpr const char* kSyncImportCommitUnknown = "sync_import_commit_unknown";
inline constexpr const char* kSyncImportFailed = "sync_import_failed";
inline constexpr const char* kSyncInsufficientSpace = "sync_insufficient_space";
inline constexpr const char* kSyncJournalCommitUnknown = "sync_journal_commit_unknown";
inline constexpr const char* kSyncJournalCorrupt = "sync_journal_corrupt";
inline constexpr const char* kSyncJournalReadFailed = "sync_journal_read_failed";
// Removal has its own unknown outcome, apart from kSyncJournalCommitUnknown: here the journal may
// still be there or may be gone.
inline constexpr const char* kSyncJournalRemoveCommitUnknown = "sync_journal_remove_commit_unknown";
inline constexpr const char* kSyncJournalRemoveFailed = "sync_journal_remove_failed";
inline constexpr const char* kSyncJournalTooLarge = "sync_journal_too_large";
inline constexpr const char* kSyncJournalUnsafe = "sync_journal_unsafe";
inline constexpr const char* kSyncJournalWriteFailed = "sync_journal_write_failed";
inline constexpr const char* kSyncPartTooLarge = "sync_part_too_large";
inline constexpr const char* kSyncRecoveryFailed = "sync_recovery_failed";
inline constexpr const char* kSyncTimeout = "sync_timeout";

// OpenCode: the read-only snapshot of OpenCode's database.
inline constexpr const char* kOpencodeDatabaseTooLarge = "opencode_database_too_large";
// The constants write Opencode with a small c, unlike the product name in the comment above, so a
// case-sensitive search for OpenCode does not find them.
inline constexpr const char* kOpencodeFingerprintFailed = "opencode_fingerprint_failed";
// "invalid" stands inside the word here, as it does at the end of kMemoryLogInvalid,
// kRawSourceInvalid and both translation_invalid codes. A filter on the beginning "invalid_"
// misses all of these.
inline constexpr const char* kOpencodeInvalidLimits = "opencode_invalid_limits";
inline constexpr const char* kOpencodeOpenFailed = "opencode_open_failed";
inline constexpr const char* kOpencodePartialParse = "opencode_partial_parse";
inline constexpr const char* kOpencodeQueryFailed = "opencode_query_failed";
inline constexpr const char* kOpencodeReadAbandoned = "opencode_read_abandoned";
inline constexpr const char* kOpencodeResultTooLarge = "opencode_result_too_large";
inline constexpr const char* kOpencodeSchemaUnsupported = "opencode_schema_unsupported";
inline constexpr const char* kOpencodeSnapshotChanged = "opencode_snapshot_changed";
// Ends with the whole text of kTranslationInvalid, so only an exact comparison tells the two
// apart.
inline constexpr const char* kOpencodeTranslationInvalid = "opencode_translation_invalid";

// Translation: sessions exported in another format and checked by a round trip.
inline constexpr const char* kTranslationInvalid = "translation_invalid";
// Begins with "invalid", unlike the rest of this group, whose codes begin with "translation".
inline constexpr const char* kInvalidTranslationPage = "invalid_translation_page";
inline constexpr const char* kTranslationOutputExists = "translation_output_exists";
inline constexpr const char* kTranslationRoundTripFailed = "translation_round_trip_failed";
inline constexpr const char* kTranslationVerifyFailed = "translation_verify_failed";
inline constexpr const char* kTranslationWriteFailed = "translation_write_failed";

}  // namespace orvanel::knowledge::codes
