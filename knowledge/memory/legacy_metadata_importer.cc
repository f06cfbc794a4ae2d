// The legacy metadata import run and its five source readers.
#include "knowledge/memory/legacy_metadata_importer.h"

#include <map>
#include <memory>
#include <utility>

#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/sha256.h"
#include "knowledge/memory/archive_sqlite_snapshot.h"
#include "knowledge/memory/legacy_json_tree.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/store/legacy_metadata_store.h"
#include "knowledge/store/sqlite_database.h"

namespace orvanel::knowledge {
namespace {

// Reads up to five legacy sources, four SQLite databases and one tree of JSON files, and hands
// their rows and files as hashed records to the metadata store in one batch. The database readers
// share readDatabaseSource(), which works on a staged copy and has the source verified after
// reading; the JSON reader gets the same from LegacyJSONTree. run() calls the readers in a fixed
// order, charges their records against common row and byte limits, deduplicates, and stores last,
// so a failing source leaves nothing written. The time limit runs from the importer's construction
// and covers all sources together.
constexpr std::chrono::seconds kRun(30);
// The two run limits apply to the records kept from all sources together and are enforced by
// reserve(). The source limits below are given to the table reads of a single database.
constexpr std::int64_t kMaximumRunRows = 100000;
constexpr std::int64_t kMaximumRunBytes = 268435456;
constexpr std::int64_t kMaximumSourceRows = 100000;
constexpr std::int64_t kMaximumSourceRecordBytes = 4194304;
constexpr std::int64_t kMaximumSourceBytes = 268435456;
// This is 25 MiB for a whole row, 1 MiB more than the 25165824 bytes that kFileDiffs allows for
// diff_content, which leaves room for the other columns.
constexpr std::int64_t kMaximumDiffRecordBytes = 26214400;
constexpr std::int64_t kMaximumOrderFileBytes = 4194304;
// Twenty files of the largest permitted size, 20 times 4194304 bytes.
// LegacyJSONTree::verifyUnchanged() repeats both order limits as literals, so a change here has to
// be made there too.
constexpr std::int64_t kMaximumOrderTotalBytes = 83886080;

KnowledgeError unsupported(const std::string& message) {
  return {codes::kUnsupportedLegacySchema, message};
}

// A column as the legacy format names it, with its policy.
struct LegacyColumn {
  const char* name;
  ArchiveColumnPolicy policy;
};

using T = ArchiveColumnPolicy;

// Each of these lists is both the exact set of columns a table must have and the order in which
// its cells are read. The names have to be lower case, because they are compared with lower-cased
// keys. Adding a column to a list makes databases without it unsupported.
const std::vector<LegacyColumn> kTitles = {{"provider", T::text(256)},
                                           {"native_id", T::text(65536)},
                                           {"title", T::text(4194304)},
                                           {"updated_at", T::scalar(128)}};
const std::vector<LegacyColumn> kTags = {{"provider", T::text(256)},
                                         {"native_id", T::text(65536)},
                                         {"tag", T::text(65536)},
                                         {"created_at", T::scalar(128)}};
const std::vector<LegacyColumn> kLineage = {
    {"provider", T::text(256)},        {"native_id", T::text(65536)},
    {"parent_provider", T::text(256)}, {"parent_native_id", T::text(65536)},
    {"reason", T::text(65536)},        {"created_at", T::scalar(128)}};
const std::vector<LegacyColumn> kPendingForks = {{"id", T::scalar(128)},
                                                 {"parent_provider", T::text(256)},
                                                 {"parent_native_id", T::text(65536)},
                                                 {"intended_name", T::scalar(65536)},
                                                 {"intended_reason", T::scalar(65536)},
                                                 {"note", T::scalar(4194304)},
                                                 {"created_at", T::scalar(128)},
                                                 {"resolved_child_provider", T::scalar(256)},
                                                 {"resolved_child_native_id", T::scalar(65536)},
                                                 {"resolved_at", T::scalar(128)}};
const std::vector<LegacyColumn> kProjectTable = {{"id", T::scalar(128)},
                                                 {"name", T::text(65536)},
                                                 {"description", T::scalar(4194304)},
                                                 {"created_at", T::scalar(128)},
                                                 {"last_active", T::scalar(128)},
                                                 {"is_active", T::scalar(32)},
                                                 {"metadata", T::scalar(4194304)},
                                                 {"status", T::scalar(256)},
                                                 {"archived_at", T::scalar(128)}};
// readProjects() fills a substitute row by position for projects without folders, so the order of
// these four columns matters there.
const std::vector<LegacyColumn> kFolderTable = {{"project_id", T::scalar(128)},
                                                {"folder_path", T::text(65536)},
                                                {"folder_type", T::text(256)},
                                                {"added_at", T::scalar(128)}};
const std::vector<LegacyColumn> kSummaryEntries = {
    {"id", T::scalar(128)},         {"entry_type", T::text(256)},
    {"title", T::text(65536)},      {"source_path", T::text(65536)},
    {"category", T::text(65536)},   {"provider", T::text(256)},
    {"content", T::text(4194304)},  {"used_fallback", T::scalar(32)},
    {"created_at", T::scalar(128)}, {"updated_at", T::scalar(128)},
    {"ts", T::scalar(128)}};
// The limit of diff_content is a default; readWorkDiffs() replaces it in its own copy of the list.
const std::vector<LegacyColumn> kFileDiffs = {{"id", T::scalar(128)},
                                              {"ts", T::scalar(128)},
                                              {"abs_path", T::text(65536)},
                                              {"rel_path", T::text(65536)},
                                              {"git_repo_path", T::text(65536)},
                                              {"head_hash", T::scalar(256)},
                                              {"diff_content", T::text(25165824)},
                                              {"additions", T::scalar(128)},
                                              {"deletions", T::scalar(128)},
                                              {"file_size", T::scalar(128)},
                                              {"created_at", T::scalar(128)},
                                              {"committed_hash", T::scalar(256)},
                                              {"parent_hash", T::scalar(256)},
                                              {"change_type", T::scalar(256)},
                                              {"ai_session_id", T::scalar(65536)},
                                              {"agent_name", T::scalar(256)}};

// Schemas are compared as sets, so the order in which a table declares its columns has no
// influence.
std::set<std::string> nameSet(const std::vector<LegacyColumn>& columns) {
  std::set<std::string> names;
  for (const LegacyColumn& column : columns) names.insert(column.name);
  return names;
}

std::set<std::string> keysOf(const std::map<std::string, std::string>& columns) {
  std::set<std::string> keys;
  for (const auto& [lower, declared] : columns) keys.insert(lower);
  return keys;
}

// Keeps the SQLite type in the JSON, so the number 7 and the text "7" give different payloads. A
// cell that holds neither text, integer nor real becomes null.
Json cellJson(const SQLiteColumn& cell) {
  if (const auto* text = std::get_if<std::string>(&cell.value)) return *text;
  if (const auto* integer = std::get_if<std::int64_t>(&cell.value)) return *integer;
  if (const auto* real = std::get_if<double>(&cell.value)) return *real;
  return nullptr;
}

// A table of the source with the declared spelling of each of its columns.
struct LegacyTable {
  std::string name;
  std::map<std::string, std::string> columns;  // lower-cased name to declared name
};

// Rows read from one table: the cells by the format's lower-case column name.
struct LegacyRows {
  // Points to the caller's column list without owning it, so the list must outlive this object.
  // Position i in the list is position i in the values of each row.
  const std::vector<LegacyColumn>* columns;
  std::vector<ArchiveTypedRow> rows;
  // Callers have to pass a name from the list, since the fallback 0 is also the index of the first
  // column.
  std::size_t index(const char* name) const {
    for (std::size_t i = 0; i < columns->size(); ++i) {
      // Converted to std::string because comparing two char pointers would compare addresses, not
      // characters.
      if (std::string((*columns)[i].name) == name) return i;
    }
    return 0;
  }
  // Gives the cell as a string for the record's plain fields; cell() keeps the typed value, which
  // the JSON payload needs.
  std::string text(const ArchiveTypedRow& row, const char* name) const { return row[index(name)]; }
  const SQLiteColumn& cell(const ArchiveTypedRow& row, const char* name) const {
    return row.values[index(name)];
  }
  // Every column keyed by the format's own lower-case name, so the declared letter case of
  // a legacy database never changes a record's hash.
  Json payload(const ArchiveTypedRow& row) const {
    Json payload = Json::object();
    for (std::size_t i = 0; i < columns->size(); ++i) {
      payload[(*columns)[i].name] = cellJson(row.values[i]);
    }
    return payload;
  }
};

// Binds a table whose name is fixed. One missing or one additional column refuses it, but letter
// case does not: a column declared as "Native_ID" matches native_id, and the declared spelling is
// kept for the query.
KnowledgeResult<LegacyTable> requireExactColumns(ReadOnlyArchiveDatabase& database,
                                                 const std::string& table,
                                                 const std::vector<LegacyColumn>& expected) {
  KnowledgeResult<std::optional<std::map<std::string, std::string>>> columns =
      database.columnsIfTable(table);
  if (!columns) return columns.error();
  // The table test comes first because the optional is empty when there is no such table and must
  // not be dereferenced then.
  if (!columns.value() || keysOf(*columns.value()) != nameSet(expected)) {
    return unsupported(table + " does not match the supported legacy schema");
  }
  return LegacyTable{table, std::move(*columns.value())};
}

// Finds a table by its columns when its name is not known beforehand. No match and several matches
// are both refused, because choosing among equal candidates would be a guess.
KnowledgeResult<LegacyTable> uniqueTable(ReadOnlyArchiveDatabase& database,
                                         const std::vector<LegacyColumn>& matching) {
  KnowledgeResult<std::vector<std::string>> names = database.tableNames();
  if (!names) return names.error();
  std::vector<LegacyTable> kept;
  for (const std::string& name : names.value()) {
    KnowledgeResult<std::optional<std::map<std::string, std::string>>> columns =
        database.columnsIfTable(name);
    if (!columns) return columns.error();
    // Tables with other columns are passed over here, not refused, so the database may hold
    // further tables.
    if (columns.value() && keysOf(*columns.value()) == nameSet(matching)) {
      kept.push_back({name, std::move(*columns.value())});
    }
  }
  if (kept.size() != 1) {
    return unsupported(
        "archive must contain exactly one table matching the supported project schema");
  }
  return std::move(kept.front());
}

// A reader makes one of these for its source and passes the same object to all of its table reads.
struct SourceBudget {
  std::int64_t rows = 0;
  std::int64_t bytes = 0;
};

// Reads a table that requireExactColumns() or uniqueTable() has matched against the same
// `columns`. The cells come back in the order of that list, whatever order the table declares.
KnowledgeResult<LegacyRows> readTable(ReadOnlyArchiveDatabase& database, const LegacyTable& table,
                                      const std::vector<LegacyColumn>& columns,
                                      SourceBudget& budget, const ArchiveDeadline& deadline,
                                      std::int64_t maximumRecordBytes) {
  if (deadline.passed()) return legacyMetadataDeadline();
  std::vector<std::string> declared;
  std::vector<ArchiveColumnPolicy> policies;
  for (const LegacyColumn& column : columns) {
    // Turns the format's name into the declared spelling. at() throws for an unknown name, which
    // the earlier match against the same list rules out.
    declared.push_back(table.columns.at(column.name));
    policies.push_back(column.policy);
  }
  KnowledgeResult<std::vector<ArchiveTypedRow>> rows =
      database.typedRows(table.name, declared, policies,
                         {kMaximumSourceRows, maximumRecordBytes, kMaximumSourceBytes, budget.rows,
                          budget.bytes, &deadline});
  if (!rows) return rows.error();
  // The result keeps the address of `columns`, so a caller must not pass a temporary list.
  return LegacyRows{&columns, std::move(rows).value()};
}

// Snapshots the database, opens the staged copy, lets `body` read it, proves the source
// unchanged and fills the source's digests. The snapshot is released on every path.
template <typename Record, typename Body>
KnowledgeResult<LegacySourceRead<Record>> readDatabaseSource(const std::string& path,
                                                             const std::string& temporaryDirectory,
                                                             const char* kind, Body&& body) {
  // This local owns the snapshot. Each return below destroys it, and the staging folder goes with
  // it.
  KnowledgeResult<std::unique_ptr<ArchiveSQLiteSnapshot>> snapshot =
      ArchiveSQLiteSnapshot::create(path, kMaximumArchiveMainBytes, temporaryDirectory);
  if (!snapshot) return snapshot.error();
  ArchiveSQLiteSnapshot& bound = *snapshot.value();
  // SQLite is given a path and not a descriptor, so the path is first proved to name the directory
  // that the snapshot holds open.
  if (KnowledgeStatus staged = ArchiveSQLiteSnapshot::verifyPrivateStaging(
          bound.stagingDirectory(), bound.stagingDirectoryDescriptor());
      !staged) {
    return staged.error();
  }
  LegacySourceRead<Record> read;
  {
    // The inner block closes the database before the source is verified and before the snapshot
    // removes the staged files.
    KnowledgeResult<std::unique_ptr<ReadOnlyArchiveDatabase>> database =
        ReadOnlyArchiveDatabase::open(bound.stagedDatabasePath());
    if (!database) return database.error();
    // The source digest is handed in so that the body can stamp it on the records it builds.
    KnowledgeResult<std::vector<Record>> records = body(*database.value(), bound.sourceDigest());
    if (!records) return records.error();
    read.records = std::move(records).value();
  }
  // Comes after reading on purpose: if the source changed in the meantime, the records already
  // built are discarded with the error.
  if (KnowledgeStatus unchanged = bound.verifySourceUnchanged(); !unchanged) {
    return unchanged.error();
  }
  std::vector<std::string> hashes;
  for (const Record& record : read.records) hashes.push_back(record.hash);
  // Count and record digest are taken before run() deduplicates, so they describe the source as it
  // was read, repeated rows included.
  read.source = {bound.sourceDigest(), LegacyMetadataImporter::aggregate(std::move(hashes)), kind,
                 static_cast<std::int64_t>(read.records.size())};
  return read;
}

// What a session-order file must hold.
struct SessionOrderShape {
  const char* kind;
  // All of these keys must be present. A key found neither here nor in `optional` refuses the
  // file.
  std::set<std::string> required;
  std::set<std::string> optional;
  // Names the key whose text becomes recordedAt. It has to be in `required` as well, since it is
  // read with at(), which throws for an absent key.
  const char* timeKey;
};

// The shapes are function statics, so the returned reference stays valid. Any name other than the
// first two gets the audit shape; the tree reader selects just the three known names.
const SessionOrderShape& sessionOrderShape(const std::string& fileName) {
  static const SessionOrderShape kGauge{
      "gauge",
      {"brand", "confidence", "config_fingerprint", "cwd", "disputed", "history", "model_reco",
       "next", "overlay", "prompt_head", "rung", "schema", "session", "signals", "source",
       "transcript_path", "ts"},
      {"prepare_dir", "research_dir", "sequence_session", "workflow_dir"},
      "ts"};
  static const SessionOrderShape kFinish{"finish",
                                         {"finished_at", "gauge_rung", "promise", "schema",
                                          "sequence_phase", "session", "unmet_represented"},
                                         {},
                                         "finished_at"};
  static const SessionOrderShape kAudit{
      "audit_report",
      {"audited_at", "events", "rung", "schema", "session", "suspended", "verdicts"},
      {},
      "audited_at"};
  if (fileName == "gauge.json") return kGauge;
  if (fileName == "finish.json") return kFinish;
  return kAudit;
}

}  // namespace

// True when every typed key of the kind holds an accepted value ("number" takes booleans).
bool validSessionOrderTypes(const Json& object, const std::string& kind) {
  // An absent key counts as a failure here, without an exception. That is why the optional keys
  // are tested for presence before they are given to this helper.
  auto is = [&](const char* key, auto accepted) {
    const auto found = object.find(key);
    return found != object.end() && accepted(*found);
  };
  const auto string = [](const Json& v) { return v.is_string(); };
  const auto number = [](const Json& v) { return v.is_number() || v.is_boolean(); };
  const auto objectValue = [](const Json& v) { return v.is_object(); };
  const auto array = [](const Json& v) { return v.is_array(); };
  const auto objectOrNull = [](const Json& v) { return v.is_object() || v.is_null(); };
  const auto stringOrNull = [](const Json& v) { return v.is_string() || v.is_null(); };
  // The keys left out of these checks are schema, session and the time key, which
  // sessionOrderRecord() tests itself. A newly required key needs its type check added here.
  if (kind == "gauge") {
    for (const char* key : {"brand", "cwd", "prompt_head", "rung", "source"}) {
      if (!is(key, string)) return false;
    }
    for (const char* key : {"confidence", "disputed"}) {
      if (!is(key, number)) return false;
    }
    for (const char* key : {"config_fingerprint", "signals"}) {
      if (!is(key, objectValue)) return false;
    }
    for (const char* key : {"history", "next", "overlay"}) {
      if (!is(key, array)) return false;
    }
    if (!is("model_reco", objectOrNull) || !is("transcript_path", stringOrNull)) return false;
    for (const char* key : {"prepare_dir", "research_dir", "sequence_session", "workflow_dir"}) {
      // An optional key may be absent, null or a string; a number in "workflow_dir", for example,
      // refuses the file.
      if (object.contains(key) && !is(key, stringOrNull)) return false;
    }
    return true;
  }
  if (kind == "finish") {
    return is("gauge_rung", string) && is("promise", array) && is("sequence_phase", stringOrNull) &&
           is("unmet_represented", number);
  }
  // Reached for any kind other than gauge and finish, which in practice is audit_report.
  return is("events", array) && is("verdicts", array) && is("rung", string) &&
         is("suspended", number);
}

// The session-order record of one file's bytes, or the file's schema failure.
KnowledgeResult<ImportedSessionOrder> sessionOrderRecord(const std::string& fileName,
                                                         std::string_view data,
                                                         const std::string& sourceDigest) {
  // Checks run from coarse to fine: JSON syntax, object, key set, schema number, session, time,
  // value types. The later steps use at(), which relies on the key set having been checked.
  // Unparsable bytes and bare values such as 7 share one error, while an array gets its own
  // message.
  Result<Json> parsed = parseJsonDocument(data);
  if (!parsed || (!parsed.value().is_object() && !parsed.value().is_array())) {
    return KnowledgeError{codes::kInvalidLegacyRecord,
                          "session-order record contains invalid JSON"};
  }
  const Json& object = parsed.value();
  if (!object.is_object()) {
    return KnowledgeError{codes::kInvalidLegacyRecord,
                          "session-order record must be a JSON object"};
  }
  const SessionOrderShape& shape = sessionOrderShape(fileName);
  // Built once because the schema failures below all return it; the message names the file, not
  // the offending key.
  const KnowledgeError mismatch = unsupported(fileName + " does not match schema 1");
  // Together the two loops demand all required keys and nothing beyond the optional ones. A
  // finish.json without "promise" fails the first loop, one with an additional "note" fails the
  // second.
  for (const std::string& key : shape.required) {
    if (!object.contains(key)) return mismatch;
  }
  for (const auto& [key, value] : object.items()) {
    if (shape.required.count(key) == 0 && shape.optional.count(key) == 0) return mismatch;
  }
  const Json& schema = object.at("schema");
  // Compared as an optional, so a result without a number is unequal to 1 and refuses the file
  // like a wrong number does.
  if (jsonTruncatedInteger(&schema) != std::optional<std::int64_t>(1)) return mismatch;
  const Json& session = object.at("session");
  // The type test must stay first, since get_ref throws on a value that is not a string. The limit
  // counts bytes, and an empty session is refused because the record would belong to no session.
  if (!session.is_string() || session.get_ref<const std::string&>().empty() ||
      session.get_ref<const std::string&>().size() > 65536) {
    return mismatch;
  }
  const Json& time = object.at(shape.timeKey);
  // Unlike the session, the time may be empty; only its type and its length of at most 128 bytes
  // are checked.
  if (!time.is_string() || time.get_ref<const std::string&>().size() > 128) return mismatch;
  if (!validSessionOrderTypes(object, shape.kind)) return mismatch;
  ImportedSessionOrder record;
  record.payloadJSON = CanonicalJSON::payload(object);
  // An empty text is taken as a payload that could not be written and must not be hashed.
  if (record.payloadJSON.empty()) return mismatch;
  // The tree reader limited the bytes of the file. This limits the text written anew from it,
  // which can differ in length.
  if (record.payloadJSON.size() > static_cast<std::size_t>(kMaximumOrderFileBytes)) {
    return KnowledgeError{codes::kLegacyMetadataRecordTooLarge,
                          "session-order record is too large"};
  }
  // Built the same way as in recordHash(), for example "session_order.gauge", NUL, payload, but
  // reusing the text that was already made and checked. The source digest is not hashed, so the
  // same content from two trees has the same hash.
  record.hash = sha256(std::string("session_order.") + shape.kind + std::string(1, '\0') +
                       record.payloadJSON);
  record.sessionID = session.get<std::string>();
  record.kind = shape.kind;
  record.recordedAt = time.get<std::string>();
  record.sourceDigest = sourceDigest;
  return record;
}

// Builds the report from the batch as it was stored. The counts and the outer records_sha256 cover
// the deduplicated lists, while the entries under "sources" keep the figures from reading, so
// their sum can be higher than the counts.
Json LegacyMetadataImportReceipt::json() const {
  std::vector<std::string> hashes;
  // Generic because the five record types are unrelated structs; the member `hash` is all that is
  // used here.
  auto collect = [&](const auto& records) {
    for (const auto& record : records) hashes.push_back(record.hash);
  };
  collect(batch.sessionMetadata);
  collect(batch.sessionOrder);
  collect(batch.projects);
  collect(batch.workRecords);
  collect(batch.workDiffs);
  Json sources = Json::array();
  for (const LegacyMetadataSource& source : batch.sources) {
    sources.push_back(Json{{"kind", source.kind},
                           {"source_sha256", source.digest},
                           {"records_sha256", source.recordsDigest},
                           {"records", source.recordCount}});
  }
  return Json{
      {"schema", "orvanel.legacy-metadata-import.v1"},
      {"source_mutated", false},
      {"imported", commit.imported},
      {"existing", commit.existing},
      {"counts", Json{{"session_metadata", batch.sessionMetadata.size()},
                      {"session_order", batch.sessionOrder.size()},
                      {"projects", batch.projects.size()},
                      {"work_records", batch.workRecords.size()},
                      {"work_diffs", batch.workDiffs.size()}}},
      {"records_sha256", LegacyMetadataImporter::aggregate(std::move(hashes))},
      {"sources", std::move(sources)},
      {"excluded", Json::array({"derived_code_indexes", "derived_git_indexes", "remote_credentials",
                                "remote_presence", "admin_state", "daemon_state"})}};
}

// The time limit starts here and not in run(), and the retained totals are never reset, so an
// importer is meant for one run. started_ reads clock_ and therefore has to be declared after it
// in the class, because members are initialised in declaration order.
LegacyMetadataImporter::LegacyMetadataImporter(std::int64_t maximumDiffBytes,
                                               std::string temporaryDirectory, const Clock& clock)
    : maximumDiffBytes_(maximumDiffBytes),
      temporaryDirectory_(std::move(temporaryDirectory)),
      clock_(clock),
      started_(clock_.monotonicNow()) {}

bool LegacyMetadataImporter::deadlinePassed() const {
  // Exactly 30 seconds still count as in time.
  return clock_.monotonicNow() - started_ > kRun;
}

// Gives the same end point in absolute form for code that checks it while reading. Since it is
// fixed, time spent on one source is missing for the next.
ArchiveDeadline LegacyMetadataImporter::deadline() const { return {&clock_, started_ + kRun}; }

// Charges a source's records to the run before they are kept. On failure the totals stay as they
// were.
KnowledgeStatus LegacyMetadataImporter::reserve(std::int64_t rows, std::int64_t bytes) {
  if (deadlinePassed()) return legacyMetadataDeadline();
  // Subtracting from the limit avoids an overflow that adding could cause, and refusing negative
  // amounts first keeps the subtraction in range. With 99990 rows retained, 10 more pass, since
  // 99990 is not above 100000 - 10, and 11 are refused.
  if (rows < 0 || bytes < 0 || retainedRows_ > kMaximumRunRows - rows ||
      retainedBytes_ > kMaximumRunBytes - bytes) {
    return KnowledgeError{codes::kLegacyMetadataTooLarge,
                          "legacy metadata exceeds invocation-wide limits"};
  }
  retainedRows_ += rows;
  retainedBytes_ += bytes;
  return {};
}

// The kind is part of the hashed text, so equal payloads of different kinds get different hashes.
// The NUL marks where the kind ends.
std::string LegacyMetadataImporter::recordHash(const std::string& kind, const Json& payload) {
  return sha256(kind + std::string(1, '\0') + CanonicalJSON::payload(payload));
}

// Uses the same sorted digest as the JSON tree, so the order of rows or sources does not alter the
// result.
std::string LegacyMetadataImporter::aggregate(std::vector<std::string> hashes) {
  return legacyAggregateDigest(std::move(hashes));
}

KnowledgeResult<LegacySourceRead<ImportedSessionMetadata>>
LegacyMetadataImporter::readSessionMetadata(const std::string& path) {
  const ArchiveDeadline runDeadlineAt = deadline();
  return readDatabaseSource<ImportedSessionMetadata>(
      path, temporaryDirectory_, "session_metadata",
      [&](ReadOnlyArchiveDatabase& database,
          const std::string& digest) -> KnowledgeResult<std::vector<ImportedSessionMetadata>> {
        // The position in this array is the case number in the switch below; the two must be
        // changed together.
        const std::pair<const char*, const std::vector<LegacyColumn>*> tables[] = {
            {"titles", &kTitles},
            {"tags", &kTags},
            {"lineage", &kLineage},
            {"pending_forks", &kPendingForks}};
        // All four tables are matched before the first row is read, so an unsupported schema is
        // refused without reading any content.
        std::vector<LegacyTable> bound;
        for (const auto& [name, columns] : tables) {
          KnowledgeResult<LegacyTable> table = requireExactColumns(database, name, *columns);
          if (!table) return table.error();
          bound.push_back(std::move(table).value());
        }
        // One budget for the four tables, declared outside the loop for that reason.
        SourceBudget budget;
        std::vector<ImportedSessionMetadata> records;
        for (std::size_t t = 0; t < bound.size(); ++t) {
          KnowledgeResult<LegacyRows> rows =
              readTable(database, bound[t], *tables[t].second, budget, runDeadlineAt,
                        kMaximumSourceRecordBytes);
          if (!rows) return rows.error();
          const LegacyRows& read = rows.value();
          for (const ArchiveTypedRow& row : read.rows) {
            ImportedSessionMetadata record;
            // Not const, because two of the cases add a key before the payload is hashed.
            Json payload = read.payload(row);
            switch (t) {
              case 0:
                record.kind = "title";
                record.provider = read.text(row, "provider");
                record.sessionID = read.text(row, "native_id");
                record.title = read.text(row, "title");
                // The title goes into both fields, so its length is charged twice when run()
                // counts this record's bytes.
                record.value = read.text(row, "title");
                record.recordedAt = read.text(row, "updated_at");
                break;
              case 1:
                record.kind = "tag";
                record.provider = read.text(row, "provider");
                record.sessionID = read.text(row, "native_id");
                record.value = read.text(row, "tag");
                record.recordedAt = read.text(row, "created_at");
                break;
              case 2:
                record.kind = "lineage";
                record.provider = read.text(row, "provider");
                record.sessionID = read.text(row, "native_id");
                record.parentProvider = read.text(row, "parent_provider");
                record.parentSessionID = read.text(row, "parent_native_id");
                record.value = read.text(row, "reason");
                record.recordedAt = read.text(row, "created_at");
                // The added key is part of the payload and hence of the hash; removing or renaming
                // it would give the same legacy row a new identity.
                payload["parent_reference_preserved"] = true;
                break;
              default:
                // A pending fork is filed under its parent session, because a child may not exist
                // yet. The child's columns stay available in the payload.
                record.kind = "pending_fork";
                record.provider = read.text(row, "parent_provider");
                record.sessionID = read.text(row, "parent_native_id");
                record.title = read.text(row, "intended_name");
                record.value = read.text(row, "intended_reason");
                record.recordedAt = read.text(row, "created_at");
                // True while no child id is recorded: an empty resolved_child_native_id gives
                // true, "abc" gives false.
                payload["unmatched_preserved"] = read.text(row, "resolved_child_native_id").empty();
                break;
            }
            // Has to follow the switch, which sets the kind and completes the payload. For a tag
            // the hashed kind is "session.tag".
            record.hash = recordHash("session." + record.kind, payload);
            record.payloadJSON = CanonicalJSON::payload(payload);
            record.sourceDigest = digest;
            records.push_back(std::move(record));
          }
        }
        return records;
      });
}

KnowledgeResult<LegacySourceRead<ImportedProject>> LegacyMetadataImporter::readProjects(
    const std::string& path) {
  const ArchiveDeadline runDeadlineAt = deadline();
  return readDatabaseSource<ImportedProject>(
      path, temporaryDirectory_, "projects",
      [&](ReadOnlyArchiveDatabase& database,
          const std::string& digest) -> KnowledgeResult<std::vector<ImportedProject>> {
        // Project and folder tables are recognised by their columns, so their names do not matter,
        // but two tables with the same set of columns refuse the source.
        KnowledgeResult<LegacyTable> projectTable = uniqueTable(database, kProjectTable);
        if (!projectTable) return projectTable.error();
        KnowledgeResult<LegacyTable> folderTable = uniqueTable(database, kFolderTable);
        if (!folderTable) return folderTable.error();
        SourceBudget budget;
        // Folders are read first so that they can be grouped before the projects are walked. Both
        // reads use the same budget.
        KnowledgeResult<LegacyRows> folders =
            readTable(database, folderTable.value(), kFolderTable, budget, runDeadlineAt,
                      kMaximumSourceRecordBytes);
        if (!folders) return folders.error();
        // The groups hold pointers into the rows of `folders`, which must therefore not be moved
        // or changed until the records are built.
        std::map<std::string, std::vector<const ArchiveTypedRow*>> groups;
        for (const ArchiveTypedRow& row : folders.value().rows) {
          // Ids are compared as strings on both sides, here and in the lookup below.
          groups[folders.value().text(row, "project_id")].push_back(&row);
        }
        KnowledgeResult<LegacyRows> projects =
            readTable(database, projectTable.value(), kProjectTable, budget, runDeadlineAt,
                      kMaximumSourceRecordBytes);
        if (!projects) return projects.error();
        const LegacyRows& p = projects.value();
        const LegacyRows& f = folders.value();
        std::vector<ImportedProject> records;
        for (const ArchiveTypedRow& row : p.rows) {
          const std::string id = p.text(row, "id");
          // Stands in for the folder of a project that has none, so that the project still gives
          // one record. The values follow the order of kFolderTable: project_id, folder_path,
          // folder_type, added_at. The payload then shows empty strings for the folder, not null.
          ArchiveTypedRow placeholder;
          placeholder.values = {SQLiteColumn{id}, SQLiteColumn{std::string()},
                                SQLiteColumn{std::string()}, SQLiteColumn{std::string()}};
          std::vector<const ArchiveTypedRow*> group;
          if (const auto found = groups.find(id); found != groups.end()) {
            group = found->second;
          } else {
            group.push_back(&placeholder);
          }
          // Makes one record for each pair of project and folder: a project with three folders
          // gives three records that differ in their folder fields. Folder rows whose project_id
          // matches no project give none.
          for (const ArchiveTypedRow* folder : group) {
            // A project id repeated on many rows multiplies its folders; stop at the run's
            // record limit instead of building past it.
            if (static_cast<std::int64_t>(records.size()) >= kMaximumRunRows) {
              return KnowledgeError{codes::kLegacyMetadataTooLarge,
                                    "legacy metadata exceeds invocation-wide limits"};
            }
            Json payload = Json::object();
            // The metadata column is left out of this list because it gets its own treatment
            // below.
            for (const char* key : {"id", "name", "description", "created_at", "last_active",
                                    "is_active", "status", "archived_at"}) {
              payload[key] = cellJson(p.cell(row, key));
            }
            const SQLiteColumn& metadata = p.cell(row, "metadata");
            payload["metadata"] = cellJson(metadata);
            // Metadata text that holds a JSON object or array is stored as that structure instead
            // of as a quoted string: {"a":1} becomes an object. Text such as 7 or broken JSON
            // stays the string it was, so nothing is lost or refused.
            if (const auto* text = std::get_if<std::string>(&metadata.value)) {
              Result<Json> parsed = parseJsonDocument(*text);
              if (parsed && (parsed.value().is_object() || parsed.value().is_array())) {
                payload["metadata"] = std::move(parsed).value();
              }
            }
            // The folder's project_id is not copied, as it equals the project's id. Its added_at
            // is renamed so that it cannot be taken for a time of the project.
            payload["folder_path"] = cellJson(f.cell(*folder, "folder_path"));
            payload["folder_type"] = cellJson(f.cell(*folder, "folder_type"));
            payload["folder_added_at"] = cellJson(f.cell(*folder, "added_at"));
            ImportedProject record;
            record.hash = recordHash("project", payload);
            record.projectID = id;
            record.name = p.text(row, "name");
            record.path = f.text(*folder, "folder_path");
            record.status = p.text(row, "status");
            record.payloadJSON = CanonicalJSON::payload(payload);
            // The record's time is the project's last activity; created_at remains in the payload.
            record.recordedAt = p.text(row, "last_active");
            record.sourceDigest = digest;
            records.push_back(std::move(record));
          }
        }
        return records;
      });
}

KnowledgeResult<LegacySourceRead<ImportedWorkRecord>> LegacyMetadataImporter::readWork(
    const std::string& path) {
  const ArchiveDeadline runDeadlineAt = deadline();
  return readDatabaseSource<ImportedWorkRecord>(
      path, temporaryDirectory_, "work_summaries",
      [&](ReadOnlyArchiveDatabase& database,
          const std::string& digest) -> KnowledgeResult<std::vector<ImportedWorkRecord>> {
        // The table has a fixed name here, so it is looked up directly, unlike the project tables.
        KnowledgeResult<LegacyTable> table =
            requireExactColumns(database, "summary_entries", kSummaryEntries);
        if (!table) return table.error();
        SourceBudget budget;
        KnowledgeResult<LegacyRows> rows =
            readTable(database, table.value(), kSummaryEntries, budget, runDeadlineAt,
                      kMaximumSourceRecordBytes);
        if (!rows) return rows.error();
        const LegacyRows& read = rows.value();
        std::vector<ImportedWorkRecord> records;
        for (const ArchiveTypedRow& row : read.rows) {
          const std::string entryType = read.text(row, "entry_type");
          // An unknown entry type refuses the whole source instead of skipping the row, so an
          // import cannot be silently incomplete.
          if (entryType != "summary" && entryType != "template") {
            return unsupported("work summary entry_type is unsupported");
          }
          const Json payload = read.payload(row);
          ImportedWorkRecord record;
          record.hash = recordHash("work", payload);
          // The id comes from the hash of the row, so importing an unchanged row again gives the
          // same id. The legacy id is kept in the payload.
          record.workID = "legacy-work-" + record.hash;
          record.projectPath = read.text(row, "source_path");
          record.title = read.text(row, "title");
          record.body = read.text(row, "content");
          // The check above lets just two types through, so anything that is not a summary is a
          // template here.
          record.status = entryType == "summary" ? "complete" : "template";
          record.payloadJSON = CanonicalJSON::payload(payload);
          record.createdAt = read.text(row, "created_at");
          record.updatedAt = read.text(row, "updated_at");
          record.sourceDigest = digest;
          records.push_back(std::move(record));
        }
        return records;
      });
}

KnowledgeResult<LegacySourceRead<ImportedWorkDiff>> LegacyMetadataImporter::readWorkDiffs(
    const std::string& path) {
  const ArchiveDeadline runDeadlineAt = deadline();
  // Copied because the shared list is const. The rows point to this copy, which lives long enough,
  // since readDatabaseSource() runs the body before it returns.
  std::vector<LegacyColumn> columns = kFileDiffs;
  for (LegacyColumn& column : columns) {
    // Replaces the limit of one column. The limit for a whole row stays at
    // kMaximumDiffRecordBytes, whatever the constructor was given.
    if (std::string(column.name) == "diff_content") column.policy = T::text(maximumDiffBytes_);
  }
  return readDatabaseSource<ImportedWorkDiff>(
      path, temporaryDirectory_, "work_diffs",
      [&](ReadOnlyArchiveDatabase& database,
          const std::string& digest) -> KnowledgeResult<std::vector<ImportedWorkDiff>> {
        KnowledgeResult<LegacyTable> table = requireExactColumns(database, "file_diffs", columns);
        if (!table) return table.error();
        SourceBudget budget;
        KnowledgeResult<LegacyRows> rows = readTable(database, table.value(), columns, budget,
                                                     runDeadlineAt, kMaximumDiffRecordBytes);
        if (!rows) return rows.error();
        const LegacyRows& read = rows.value();
        std::vector<ImportedWorkDiff> records;
        for (const ArchiveTypedRow& row : read.rows) {
          const Json payload = read.payload(row);
          ImportedWorkDiff record;
          record.hash = recordHash("work_diff", payload);
          record.diffID = read.text(row, "id");
          record.repositoryPath = read.text(row, "git_repo_path");
          record.absolutePath = read.text(row, "abs_path");
          record.relativePath = read.text(row, "rel_path");
          record.sessionID = read.text(row, "ai_session_id");
          record.content = read.text(row, "diff_content");
          record.payloadJSON = CanonicalJSON::payload(payload);
          const std::string ts = read.text(row, "ts");
          // Falls back to created_at for rows without a ts, so recordedAt is empty only when both
          // are.
          record.recordedAt = ts.empty() ? read.text(row, "created_at") : ts;
          record.sourceDigest = digest;
          records.push_back(std::move(record));
        }
        return records;
      });
}

KnowledgeResult<LegacySourceRead<ImportedSessionOrder>> LegacyMetadataImporter::readSessionOrder(
    const std::string& root) {
  // With a depth of 4 a file may lie at most three directories below the root, as in
  // "a/b/c/gauge.json".
  KnowledgeResult<std::unique_ptr<LegacyJSONTree>> tree = LegacyJSONTree::bind(root, 4);
  if (!tree) return tree.error();
  // This read also sets the tree's digest and baseline, which the records and the check below
  // depend on.
  KnowledgeResult<std::vector<LegacyJSONTree::FileRecord>> files =
      tree.value()->read({"gauge.json", "finish.json", "audit-report.json"}, 10000,
                         kMaximumOrderFileBytes, kMaximumOrderTotalBytes, deadline());
  if (!files) return files.error();
  LegacySourceRead<ImportedSessionOrder> read;
  std::vector<std::string> hashes;
  for (const LegacyJSONTree::FileRecord& file : files.value()) {
    KnowledgeResult<ImportedSessionOrder> record =
        sessionOrderRecord(file.name, file.data, tree.value()->sourceDigest());
    // One file that does not fit its schema refuses the whole tree; the records built so far are
    // dropped.
    if (!record) return record.error();
    hashes.push_back(record.value().hash);
    read.records.push_back(std::move(record).value());
  }
  // Rescans after all files have been parsed. The rescan has a 30-second limit of its own,
  // separate from the run's, and run() tests the run's limit again before storing.
  if (KnowledgeStatus unchanged = tree.value()->verifyUnchanged(clock_); !unchanged) {
    return unchanged.error();
  }
  read.source = {tree.value()->sourceDigest(), aggregate(std::move(hashes)), "session_order",
                 static_cast<std::int64_t>(read.records.size())};
  return read;
}

KnowledgeResult<LegacyMetadataImportReceipt> LegacyMetadataImporter::run(
    const LegacyMetadataImportOptions& options, SQLiteDatabase& database) {
  // A run without any source is an error and not an empty import, so a forgotten option is
  // noticed.
  if (!options.sessionMetadataSQLite && !options.sessionOrderRoot && !options.projectSQLite &&
      !options.workSQLite && !options.workDiffSQLite) {
    return legacyImportWithoutSource();
  }
  LegacyMetadataBatch batch;
  // Takes over one reader's result: passes its error on, charges its size, then moves the records
  // into the batch. `retainedBytes` tells how many bytes a record of that type counts for.
  auto take = [&](auto read, auto& list, auto retainedBytes) -> KnowledgeStatus {
    if (!read) return read.error();
    std::int64_t bytes = 0;
    for (const auto& record : read.value().records) bytes += retainedBytes(record);
    // Charged before anything is moved, so a source that exceeds the run's limits adds nothing to
    // the batch.
    if (KnowledgeStatus reserved =
            reserve(static_cast<std::int64_t>(read.value().records.size()), bytes);
        !reserved) {
      return reserved.error();
    }
    for (auto& record : read.value().records) list.push_back(std::move(record));
    batch.sources.push_back(read.value().source);
    return {};
  };
  // The sources are taken in a fixed order, and the first failure returns before anything is
  // stored. The byte count adds the larger text fields to the payload, because that text is held
  // in both places.
  if (options.sessionMetadataSQLite) {
    if (KnowledgeStatus taken =
            take(readSessionMetadata(*options.sessionMetadataSQLite), batch.sessionMetadata,
                 [](const ImportedSessionMetadata& r) {
                   return static_cast<std::int64_t>(r.title.size() + r.value.size() +
                                                    r.payloadJSON.size());
                 });
        !taken) {
      return taken.error();
    }
  }
  if (options.sessionOrderRoot) {
    if (KnowledgeStatus taken =
            take(readSessionOrder(*options.sessionOrderRoot), batch.sessionOrder,
                 [](const ImportedSessionOrder& r) {
                   return static_cast<std::int64_t>(r.payloadJSON.size());
                 });
        !taken) {
      return taken.error();
    }
  }
  // Name and path count once for each folder of a project, as each record has its own copy.
  if (options.projectSQLite) {
    if (KnowledgeStatus taken = take(readProjects(*options.projectSQLite), batch.projects,
                                     [](const ImportedProject& r) {
                                       return static_cast<std::int64_t>(
                                           r.name.size() + r.path.size() + r.payloadJSON.size());
                                     });
        !taken) {
      return taken.error();
    }
  }
  if (options.workSQLite) {
    if (KnowledgeStatus taken = take(readWork(*options.workSQLite), batch.workRecords,
                                     [](const ImportedWorkRecord& r) {
                                       return static_cast<std::int64_t>(
                                           r.title.size() + r.body.size() + r.payloadJSON.size());
                                     });
        !taken) {
      return taken.error();
    }
  }
  // The diff text is held twice, as `content` and inside the payload, so a 10 MiB diff uses at
  // least 20 MiB of the run's 256 MiB.
  if (options.workDiffSQLite) {
    if (KnowledgeStatus taken =
            take(readWorkDiffs(*options.workDiffSQLite), batch.workDiffs,
                 [](const ImportedWorkDiff& r) {
                   return static_cast<std::int64_t>(r.content.size() + r.payloadJSON.size());
                 });
        !taken) {
      return taken.error();
    }
  }
  // The last test of the time limit; from here on the import is carried through without another
  // check in this method.
  if (deadlinePassed()) return legacyMetadataDeadline();
  // Comes after the limits were charged, so repeated records count against them even though they
  // are dropped here.
  batch.sessionMetadata = deduplicate(std::move(batch.sessionMetadata));
  batch.sessionOrder = deduplicate(std::move(batch.sessionOrder));
  batch.projects = deduplicate(std::move(batch.projects));
  batch.workRecords = deduplicate(std::move(batch.workRecords));
  batch.workDiffs = deduplicate(std::move(batch.workDiffs));
  // The one call that hands data to the store, with all sources in a single batch.
  KnowledgeResult<LegacyMetadataCommitResult> commit =
      LegacyMetadataStore(database).importLegacyMetadata(batch);
  if (!commit) return commit.error();
  // The batch may be moved now because the store call has returned. The receipt needs it for the
  // counts and digests in json().
  return LegacyMetadataImportReceipt{std::move(batch), commit.value()};
}

}  // namespace orvanel::knowledge
