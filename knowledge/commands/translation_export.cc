// Streaming a translated session into a private directory published in one rename.
#include "knowledge/commands/translation_export.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/entry_removal.h"
#include "base/json_members.h"
#include "base/random_uuid.h"
#include "knowledge/commands/translation_round_trip.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/model/canonical_round_trip.h"
#include "knowledge/model/shared_errors.h"
#include "knowledge/readers/regular_file.h"
#include "knowledge/readers/session_translation.h"
#include "knowledge/sources/source_record_store.h"
#include "knowledge/store/canonical_messages.h"
#include "knowledge/store/private_streaming_writer.h"
#include "knowledge/store/session_queries.h"

namespace orvanel::knowledge::TranslationExporter {
namespace {

// This is 1 MiB, handed to forEachAuthenticatedChunk as the chunk size, so that a record reaches
// its copy piece by piece through the writer callback.
constexpr std::int64_t kSourceRecordChunkBytes = 1048576;
// One name serves the folder made on disk, the paths put into localized messages and the manifest
// entries. These must stay equal, or the references in an export would point at files that are not
// there.
constexpr const char* kSourceRecordsFolder = "source-records";

// Used where well-formed output fails to give back the stored data. Output that has the wrong
// shape or cannot be serialized goes through invalidTranslation instead, so the two error codes
// tell the cases apart.
KnowledgeError roundTripFailed(const char* message) {
  return {codes::kTranslationRoundTripFailed, message};
}

KnowledgeError invalidTranslation(const char* message) {
  return {codes::kTranslationInvalid, message};
}

// The staging folder, removed with its content unless it was published.
class Staging final {
 public:
  Staging(std::string parent, std::string name) : parent_(std::move(parent)), name_(std::move(name)) {}
  // A copy would be a second owner of the same folder: its destructor could remove the staging
  // while the first guard still stands for it.
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  // Cleanup runs on every early return of exportSession after the guard exists, so the error paths
  // need no removal code of their own. The folder is removed by name relative to an opened parent,
  // and O_NOFOLLOW refuses a parent whose last component is a symbolic link.
  ~Staging() {
    if (published_) return;
    UniqueFd parent(::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (parent.valid()) removeEntryTree(parent.get(), name_);
  }
  std::string path() const { return parent_ + "/" + name_; }
  // Call this only once the staging name has been renamed away or may have been, because from then
  // on the destructor does nothing.
  void markPublished() { published_ = true; }

 private:
  std::string parent_;
  std::string name_;
  bool published_ = false;
};

// Syncing a directory makes its entries durable, which syncing the files inside it does not
// promise. The callback follows fsync's convention, 0 for success. An open failure reports
// bindMessage and a sync failure persistMessage, both under the same error code.
KnowledgeStatus flushFolder(const std::string& path, const PrivateStoreFiles::DirectorySync& sync,
                            const char* bindMessage, const char* persistMessage) {
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return KnowledgeError{codes::kTranslationWriteFailed, bindMessage};
  if (sync(folder.get()) != 0) {
    return KnowledgeError{codes::kTranslationWriteFailed, persistMessage};
  }
  return {};
}

// Copies every distinct source record the exported messages reference into
// source-records/, once per digest, authenticating each reference as it goes.
class SourceCollector final {
 public:
  // Takes over the descriptor of the source-records folder, through which the copies are created.
  // The path is kept as well because finish() opens the folder anew to sync it.
  SourceCollector(UniqueFd directory, std::string path)
      : directory_(std::move(directory)), path_(std::move(path)) {}

  // Call this before localizing the same message: localize is given paths(), which lists a record
  // only after it has been copied here. An error ends the export, so a half-written copy goes away
  // with the staging folder.
  KnowledgeStatus capture(const Json& message) {
    for (const SourceRecordReference& reference : SourceRecordStore::references(message)) {
      // The NUL separators keep the fields apart. Without them path "a1" with offset 2 and path
      // "a" with offset 12 would both begin "a12", and one of two different references could be
      // skipped without being authenticated.
      const std::string identity = reference.path + '\0' + std::to_string(reference.offset) +
                                   '\0' + std::to_string(reference.length) + '\0' +
                                   reference.sha256;
      // The very same reference seen again, in this message or an earlier one, was already
      // authenticated, so it is not read a second time.
      if (!identities_.insert(identity).second) continue;
      const std::string leaf = reference.sha256 + ".jsonl";
      const auto known = records_.find(reference.sha256);
      // Stays empty when the digest already has a copy. Creating the leaf again would clash with
      // the existing file, yet this new location still has to be authenticated below.
      std::optional<PrivateStreamingWriter> writer;
      if (known == records_.end()) {
        KnowledgeResult<PrivateStreamingWriter> created =
            PrivateStreamingWriter::createAt(directory_.get(), leaf);
        if (!created) return created.error();
        writer.emplace(std::move(created).value());
      }
      // The read runs with or without a writer. Suppose two references share a digest and a length
      // of 500 but have different offsets: the first is written, the second is only checked, and
      // the totals stay at one record and 500 bytes.
      KnowledgeStatus copied = SourceRecordStore::forEachAuthenticatedChunk(
          reference, kSourceRecordChunkBytes, [&](std::string_view chunk) -> KnowledgeStatus {
            return writer ? writer->write(chunk) : KnowledgeStatus{};
          });
      if (!copied) return copied;
      // The copy is finished before it enters records_, so paths() and the manifest list completed
      // files only.
      if (writer) {
        if (KnowledgeStatus finished = writer->finish(); !finished) return finished;
      }
      if (known != records_.end()) {
        // The file is named by digest alone, so one digest can stand for one length only. A second
        // length under the same digest is reported as a collision rather than mapped to the
        // existing copy.
        if (known->second.first != reference.length) {
          return sourceRecordCollision();
        }
        continue;
      }
      records_.emplace(reference.sha256, std::make_pair(reference.length, leaf));
      bytes_ += reference.length;
    }
    return {};
  }

  // SHA-256 to the output-relative path of every record copied so far.
  std::map<std::string, std::string> paths() const {
    std::map<std::string, std::string> paths;
    for (const auto& [digest, record] : records_) {
      paths.emplace(digest, std::string(kSourceRecordsFolder) + "/" + record.second);
    }
    return paths;
  }

  // The map is ordered by digest, so the manifest lists records in digest order, whatever order
  // the messages referred to them in.
  Json manifestRecords() const {
    Json list = Json::array();
    for (const auto& [digest, record] : records_) {
      list.push_back(Json{{"sha256", digest},
                          {"length", record.first},
                          {"file", std::string(kSourceRecordsFolder) + "/" + record.second}});
    }
    return list;
  }

  // Call this after the last capture(): the sync covers the directory entries that exist at that
  // time, and a copy created later would not be included.
  KnowledgeStatus finish(const PrivateStoreFiles::DirectorySync& sync) const {
    return flushFolder(path_, sync, "Could not bind translated source records",
                       "Could not persist translated source records");
  }

  // Counts distinct digests, not references, and bytes() likewise adds each digest's length once.
  std::int64_t count() const { return static_cast<std::int64_t>(records_.size()); }
  std::int64_t bytes() const { return bytes_; }

 private:
  UniqueFd directory_;
  std::string path_;
  // Holds full reference identities, while records_ is keyed by digest alone. Several identities
  // may lead to one record, so this set can be the larger of the two.
  std::set<std::string> identities_;
  std::map<std::string, std::pair<std::int64_t, std::string>> records_;
  std::int64_t bytes_ = 0;
};

// An empty array passes, so callers that go on to read the first element must test for emptiness
// themselves.
bool isArrayOfObjects(const Json& value) {
  if (!value.is_array()) return false;
  for (const Json& item : value) {
    if (!item.is_object()) return false;
  }
  return true;
}

// The running state of one export.
struct Stream {
  // Doubles as the ordinal expected for the first message of the next page, so it may advance only
  // when a page is complete.
  std::int64_t messages = 0;
  // The paging cursor handed to canonicalMessagePage. It begins at the smallest 64-bit value
  // because stored canonical ordinals need not begin at 0.
  std::int64_t lastOrdinal = std::numeric_limits<std::int64_t>::min();
  // Counts the objects written, not the messages. Codex adds its session record, and in the line
  // formats one message may become more or fewer than one line.
  std::int64_t records = 0;
  // Decides whether a comma goes before the next array element. It lives here and not in
  // writeTarget because the array runs on across pages.
  bool firstRecord = true;
  std::int64_t pages = 0;
  // finishRecords requires this to be true. It is set from the empty session for canonical, Codex
  // and OpenCode, and by each exported page for every format. Another format with no messages
  // therefore leaves it false, and the export ends in a round-trip error.
  bool metadataVerified = false;
  // Both accumulators must receive the same messages in the same order, since finishRecords
  // compares their counts and final digests.
  CanonicalRoundTrip::DigestAccumulator exported;
  CanonicalRoundTrip::DigestAccumulator recovered;
};

// An empty payload is taken as failed serialization. The text in after, such as the newline of a
// line format, joins the record before the write, so both go out in one call.
KnowledgeStatus writeCanonical(PrivateStreamingWriter& writer, const Json& value,
                               std::string_view after = {}) {
  std::string text = CanonicalJSON::payload(value);
  if (text.empty()) return invalidTranslation("Translated record is not valid JSON");
  text += after;
  return writer.write(text);
}

// Every name other than these two counts as a line format, including one this file does not know;
// nothing here rejects an unknown format.
bool isLineFormat(const std::string& format) {
  return format != "canonical" && format != "opencode";
}

// What opens the records file: the canonical header, the OpenCode info, or the Codex
// session record, which does not depend on the messages and is written exactly once, so
// that even a session without messages keeps its header and lineage.
KnowledgeStatus writePrefix(const std::string& format, const Json& header, const Json& lineage,
                            const Encode& encode, PrivateStreamingWriter& writer, Stream& stream) {
  Json empty = header;
  empty["messages"] = Json::array();
  if (format == "canonical") {
    KnowledgeResult<Json> records = encode(header, lineage);
    if (!records) return records.error();
    if (!records.value().is_array() || records.value().empty() ||
        !records.value().front().is_object()) {
      return invalidTranslation("Could not serialize canonical metadata");
    }
    // The first object carries the session metadata. Its messages member is dropped because the
    // prefix opens that array itself and the pages fill it.
    Json record = records.value().front();
    record.erase("messages");
    std::string text = CanonicalJSON::payload(record);
    if (text.size() < 2 || text.back() != '}') {
      return invalidTranslation("Could not serialize canonical metadata");
    }
    // Taking off the closing brace leaves the object open for one more member. From {"id":"s"} the
    // file begins [{"id":"s","messages":[ and writeSuffix later closes the array, the object and
    // the outer array with ]}].
    text.pop_back();
    return writer.write("[" + text + ",\"messages\":[");
  }
  if (format == "opencode") {
    KnowledgeResult<Json> document = encode(empty, lineage);
    if (!document) return document.error();
    // Only info is taken from the encoded document. The messages array is opened by hand, so its
    // elements can be streamed, and writeSuffix closes it together with the object.
    const Json* info = jsonMember(document.value(), "info");
    const std::string text = info != nullptr ? CanonicalJSON::payload(*info) : "";
    if (text.empty()) return invalidTranslation("Could not serialize OpenCode metadata");
    return writer.write("{\"info\":" + text + ",\"messages\":[");
  }
  if (format == "codex") {
    KnowledgeResult<Json> records = encode(empty, lineage);
    if (!records) return records.error();
    // The record must be first and of type session_meta, since writeTarget recognizes the repeated
    // one on each page by the same position and type.
    if (!isArrayOfObjects(records.value()) || records.value().empty() ||
        records.value().front().value("type", "") != "session_meta") {
      return invalidTranslation("Could not serialize Codex metadata");
    }
    if (KnowledgeStatus written = writeCanonical(writer, records.value().front(), "\n"); !written) {
      return written;
    }
    stream.records += 1;
  }
  return {};
}

KnowledgeStatus writeTarget(const std::string& format, const Json& target,
                            PrivateStreamingWriter& writer, Stream& stream) {
  // Shared by the two formats that keep messages in one JSON array. With pages of two and one
  // messages the output is m1,m2 and then ,m3, because firstRecord is already false when the
  // second page starts.
  const auto writeObjects = [&](const Json& objects) -> KnowledgeStatus {
    for (const Json& object : objects) {
      if (!stream.firstRecord) {
        if (KnowledgeStatus written = writer.write(","); !written) return written;
      }
      if (KnowledgeStatus written = writeCanonical(writer, object); !written) return written;
      stream.firstRecord = false;
      stream.records += 1;
    }
    return {};
  };
  if (format == "canonical") {
    // A canonical target is an array whose first element is the session, so the page's messages
    // sit inside that element; an empty array is treated as malformed.
    const Json* messages =
        target.is_array() && !target.empty() ? jsonMember(target.front(), "messages") : nullptr;
    if (messages == nullptr || !isArrayOfObjects(*messages)) {
      return invalidTranslation("Canonical page is malformed");
    }
    return writeObjects(*messages);
  }
  if (format == "opencode") {
    const Json* messages = jsonMember(target, "messages");
    if (messages == nullptr || !isArrayOfObjects(*messages)) {
      return invalidTranslation("OpenCode page is malformed");
    }
    return writeObjects(*messages);
  }
  if (!isArrayOfObjects(target)) return invalidTranslation("Target translation page is malformed");
  std::size_t first = 0;
  // Every Codex page opens with the session record, already written once by the prefix.
  if (format == "codex" && !target.empty() && target.front().value("type", "") == "session_meta") {
    first = 1;
  }
  for (std::size_t i = first; i < target.size(); ++i) {
    if (KnowledgeStatus written = writeCanonical(writer, target[i], "\n"); !written) return written;
    stream.records += 1;
  }
  stream.firstRecord = false;
  return {};
}

// Must mirror writePrefix: each bracket opened there is closed here. Line formats open nothing, so
// they need no ending.
KnowledgeStatus writeSuffix(const std::string& format, PrivateStreamingWriter& writer) {
  if (format == "canonical") return writer.write("]}]\n");
  if (format == "opencode") return writer.write("]}\n");
  return {};
}

// A missing envelope gives false, a plain mismatch, while a failure to compute the digest is an
// error of its own. Callers must test the result first and its value second.
KnowledgeResult<bool> metadataMatches(const std::string& format, const Json& records,
                                      const std::string& expected) {
  std::optional<Json> envelope = SessionTranslation::metadataEnvelope(format, records);
  if (!envelope) return false;
  KnowledgeResult<std::string> digest = SessionTranslation::metadataDigest(*envelope);
  if (!digest) return digest.error();
  return digest.value() == expected;
}

KnowledgeResult<std::int64_t> ordinalOf(const Json& message) {
  const std::optional<std::int64_t> ordinal = jsonTruncatedInteger(jsonMember(message, "ordinal"));
  if (!ordinal) return invalidTranslation("A canonical message has no ordinal");
  return *ordinal;
}

// One page of canonical messages: its source records captured, the page encoded in the
// target format, checked to read back as it was, written, and added to the stream.
KnowledgeStatus exportPage(const std::string& format, const Json& header, const Json& lineage,
                           const std::vector<Json>& page, const Encode& encode,
                           const std::string& expectedMetadata,
                           const std::string& temporaryDirectory, SourceCollector& collector,
                           PrivateStreamingWriter& writer, Stream& stream) {
  // From here on the page works on the localized messages: they are what is encoded, digested and
  // compared, so the rewritten source paths are part of the round trip too.
  Json localized = Json::array();
  for (const Json& message : page) {
    if (KnowledgeStatus captured = collector.capture(message); !captured) return captured;
    KnowledgeResult<Json> local = SourceRecordStore::localize(message, collector.paths());
    if (!local) return local.error();
    localized.push_back(std::move(local).value());
  }
  Json pageSession = header;
  pageSession["messages"] = localized;
  KnowledgeResult<Json> target = encode(pageSession, lineage);
  if (!target) return target.error();
  // The session header is encoded with every page, so its metadata can be verified on each one and
  // a page that loses it stops the export before any of its records are written.
  KnowledgeResult<bool> matches = metadataMatches(format, target.value(), expectedMetadata);
  if (!matches) return matches.error();
  if (!matches.value()) {
    return roundTripFailed("The target format did not preserve session and lineage metadata");
  }
  stream.metadataVerified = true;
  KnowledgeResult<std::optional<Json>> recovered =
      CanonicalRoundTrip::recover(format, target.value(), temporaryDirectory);
  if (!recovered) return recovered.error();
  // The sizes must agree before the loop below, which reads both lists with the same index.
  if (!recovered.value() || recovered.value()->size() != localized.size()) {
    return roundTripFailed("A target parser rejected a translation page");
  }
  for (std::size_t i = 0; i < localized.size(); ++i) {
    KnowledgeResult<std::int64_t> ordinal = ordinalOf(localized[i]);
    if (!ordinal) return ordinal.error();
    // Ordinals must run 0, 1, 2 and so on across pages in every format but canonical. With two
    // messages exported, the next page's first must have ordinal 2; a stored 3 is refused, since
    // position is all that is used to restore it.
    const std::int64_t expected = stream.messages + static_cast<std::int64_t>(i);
    if (format != "canonical" && ordinal.value() != expected) {
      return roundTripFailed("The target format cannot preserve a non-contiguous message ordinal");
    }
    if (KnowledgeStatus appended = stream.exported.append(localized[i]); !appended) {
      return appended;
    }
    Json back = (*recovered.value())[i];
    // The check above has shown that the stored ordinal equals expected, so filling it in makes
    // the recovered message comparable without hiding a difference.
    if (format != "canonical") back["ordinal"] = expected;
    // Differing content is not reported here. It shows up when finishRecords compares the digests,
    // possibly many pages later.
    if (KnowledgeStatus appended = stream.recovered.append(back); !appended) return appended;
  }
  // Writing has to come before the native check, which moves the target away and changes it; the
  // target must not be used after that.
  if (KnowledgeStatus written = writeTarget(format, target.value(), writer, stream); !written) {
    return written;
  }
  // The page is written (to staging, removed on failure): its records are read as the
  // target program would, their orvanel keys taken out in place.
  if (const std::optional<Json> native =
          CanonicalRoundTrip::nativeConversation(format, std::move(target).value());
      native && *native != CanonicalRoundTrip::conversation(localized)) {
    return roundTripFailed("The target program would read a translation page differently");
  }
  stream.messages += static_cast<std::int64_t>(localized.size());
  // The page must not be empty, or back() would have no element to return; streamPages stops on an
  // empty page before calling. The ordinal read here becomes the cursor for the next page.
  KnowledgeResult<std::int64_t> last = ordinalOf(localized.back());
  if (!last) return last.error();
  stream.lastOrdinal = last.value();
  return {};
}

// The manifest that describes a finished export, written into its staging folder.
KnowledgeStatus writeManifest(int stagingFolder, const std::string& format,
                              const std::string& sessionID, const std::string& recordsName,
                              const PrivateStreamingWriter& writer,
                              const SourceCollector& collector,
                              const TranslationExportResult& result) {
  const Json manifest{{"schema", "orvanel.translation.export.v1"},
                      {"format", format},
                      {"session_id", sessionID},
                      {"message_count", result.messageCount},
                      {"record_count", result.recordCount},
                      {"records_file", recordsName},
                      {"records_bytes", writer.bytesWritten()},
                      {"records_sha256", writer.finalizedDigest().value_or("")},
                      {"canonical_sha256", result.canonicalSHA256},
                      {"round_trip", "target_parser_pages"},
                      {"metadata_sha256", result.metadataSHA256},
                      {"lossless_scope", "session_header_lineage_messages"},
                      {"round_trip_verified", true},
                      {"external_record_count", result.externalRecordCount},
                      {"external_record_bytes", result.externalRecordBytes},
                      {"external_records", collector.manifestRecords()}};
  // Created through the descriptor of the staging folder, so the manifest appears under the final
  // name together with the records when the folder is renamed.
  KnowledgeResult<PrivateStreamingWriter> manifestFile =
      PrivateStreamingWriter::createAt(stagingFolder, "manifest.json");
  if (!manifestFile) return manifestFile.error();
  if (KnowledgeStatus written = writeCanonical(manifestFile.value(), manifest, "\n"); !written) {
    return written;
  }
  return manifestFile.value().finish();
}

// Where an export is published: the parent folder as the checks resolved it, the final
// name in it, and the full path.
struct Destination {
  std::string parent;
  std::string leaf;
  std::string path;
};

// `path` joined under `parent`, without doubling the root's slash.
std::string below(const std::string& parent, const std::string& name) {
  return parent == "/" ? "/" + name : parent + "/" + name;
}

// The checks before anything is staged: an absolute output, a page size of 1 to 256, a
// parent folder that exists (made 0700 when missing) and nothing yet at the output path.
KnowledgeResult<Destination> checkedDestination(const std::string& outputPath,
                                                std::int64_t pageSize) {
  if (outputPath.empty() || outputPath.front() != '/') {
    return KnowledgeError{codes::kInvalidPath, "Translation output must be an absolute directory"};
  }
  if (pageSize < 1 || pageSize > 256) {
    return KnowledgeError{codes::kInvalidTranslationPage, "Translation page size is invalid"};
  }
  const std::string standardized = PrivateStoreFiles::normalizedSecurityPath(outputPath);
  // The root has no last component, so its leaf is left empty and the test further down refuses it
  // as an output that already exists.
  const std::string leaf = standardized == "/" ? "" : lastComponent(standardized);
  if (KnowledgeStatus prepared = PrivateStoreFiles::prepareUserDirectory(parentPath(standardized));
      !prepared) {
    return prepared.error();
  }
  KnowledgeResult<std::string> parent =
      PrivateStoreFiles::componentSafePath(parentPath(standardized), false);
  if (!parent) return parent.error();
  Destination destination{parent.value(), leaf, below(parent.value(), leaf)};
  // This test spares the work of an export that could not be published. It does not reserve the
  // name, so the exclusive publication at the end still decides if something appears there
  // meanwhile.
  if (leaf.empty() || PrivateStoreFiles::lstatValue(destination.path)) {
    return KnowledgeError{codes::kTranslationOutputExists,
                          "Refusing to overwrite translation output"};
  }
  return destination;
}

KnowledgeError stagingFailed() {
  return {codes::kTranslationWriteFailed, "Could not stage translation output"};
}

// Makes a fresh staging folder in `parent` and gives its name.
KnowledgeResult<std::string> makeStagingFolder(const std::string& parent) {
  const std::optional<std::string> uuid = randomUuid(UuidLetters::upper);
  if (!uuid) return stagingFailed();
  std::string name = ".orvanel-translation-" + *uuid;
  if (::mkdir(below(parent, name).c_str(), 0700) != 0) return stagingFailed();
  return name;
}

// The staging folder's open files: the records file and the source-record copies.
struct StagedFiles {
  UniqueFd folder;
  std::string recordsName;
  PrivateStreamingWriter writer;
  SourceCollector collector;
};

// Opens the staging folder at `path` (0700), creates its records file for `format` and its
// source-records folder.
KnowledgeResult<StagedFiles> openStagedFiles(const std::string& path, const std::string& format) {
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The mode given to mkdir is narrowed by the process umask; fchmod sets exactly 0700 whatever
  // the umask is. The same holds for the source-records folder below.
  if (!folder.valid() || ::fchmod(folder.get(), 0700) != 0) return stagingFailed();
  std::string recordsName = isLineFormat(format) ? "records.jsonl" : "records.json";
  KnowledgeResult<PrivateStreamingWriter> records =
      PrivateStreamingWriter::createAt(folder.get(), recordsName);
  if (!records) return records.error();
  const KnowledgeError sourceFolderFailed{codes::kTranslationWriteFailed,
                                          "Could not create source-record output"};
  if (::mkdirat(folder.get(), kSourceRecordsFolder, 0700) != 0) return sourceFolderFailed;
  UniqueFd sourceFolder(
      ::openat(folder.get(), kSourceRecordsFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sourceFolder.valid() || ::fchmod(sourceFolder.get(), 0700) != 0) return sourceFolderFailed;
  SourceCollector collector(std::move(sourceFolder), path + "/" + kSourceRecordsFolder);
  return StagedFiles{std::move(folder), std::move(recordsName), std::move(records).value(),
                     std::move(collector)};
}

// What one export reads and how it encodes and checks it.
struct ExportJob {
  SQLiteDatabase& database;
  const std::string& key;
  const std::string& format;
  std::int64_t pageSize;
  const PageCheckpoint& pageCheckpoint;
  const Encode& encode;
  const std::string& temporaryDirectory;
  const PrivateStoreFiles::DirectorySync& sync;
};

// The session's header and lineage, the digest of their metadata envelope and the
// session's id ("" when it has none as text).
struct SessionFrame {
  Json header;
  Json lineage;
  std::string metadataSHA256;
  std::string sessionID;
};

KnowledgeResult<SessionFrame> readSessionFrame(SQLiteDatabase& database, const std::string& key) {
  SessionQueries queries(database);
  KnowledgeResult<Json> header = queries.sessionHeader(key);
  if (!header) return header.error();
  KnowledgeResult<Json> lineage = queries.lineageHeader(key);
  if (!lineage) return lineage.error();
  // Computed from the stored header and lineage, not from encoded output. This is the value that
  // the empty session and every page are compared with, and it also goes into the manifest.
  KnowledgeResult<std::string> digest = SessionTranslation::metadataDigest(
      SessionTranslation::metadataEnvelope(header.value(), lineage.value()));
  if (!digest) return digest.error();
  SessionFrame frame{std::move(header).value(), std::move(lineage).value(), digest.value(), ""};
  if (const Json* id = jsonMember(frame.header, "id"); id != nullptr && id->is_string()) {
    frame.sessionID = id->get<std::string>();
  }
  return frame;
}

// Opens the records with the format's prefix; a format whose metadata sits outside the
// messages (canonical, Codex, OpenCode) is checked here already on the empty session.
KnowledgeStatus beginRecords(const ExportJob& job, const SessionFrame& frame,
                             PrivateStreamingWriter& writer, Stream& stream) {
  if (KnowledgeStatus written =
          writePrefix(job.format, frame.header, frame.lineage, job.encode, writer, stream);
      !written) {
    return written;
  }
  if (job.format == "canonical" || job.format == "codex" || job.format == "opencode") {
    Json empty = frame.header;
    empty["messages"] = Json::array();
    KnowledgeResult<Json> encoded = job.encode(empty, frame.lineage);
    if (!encoded) return encoded.error();
    KnowledgeResult<bool> matches =
        metadataMatches(job.format, encoded.value(), frame.metadataSHA256);
    if (!matches) return matches.error();
    // A mismatch does not fail at this point. A following page either verifies the metadata or
    // returns the error itself, and with no pages finishRecords refuses the false value.
    stream.metadataVerified = matches.value();
  }
  return {};
}

// Exports the session's messages page after page, calling the page checkpoint after each.
KnowledgeStatus streamPages(const ExportJob& job, const SessionFrame& frame, StagedFiles& files,
                            Stream& stream) {
  CanonicalMessages messages(job.database);
  // Ends on the first empty page. If the query fills its pages, five messages with a page size of
  // 2 come as 2, 2 and 1, the checkpoint receives 1, 2 and 3, and a fourth read returns nothing.
  for (;;) {
    KnowledgeResult<std::vector<Json>> page =
        messages.canonicalMessagePage(job.key, stream.lastOrdinal, job.pageSize);
    if (!page) return page.error();
    if (page.value().empty()) return {};
    if (KnowledgeStatus exported = exportPage(
            job.format, frame.header, frame.lineage, page.value(), job.encode,
            frame.metadataSHA256, job.temporaryDirectory, files.collector, files.writer, stream);
        !exported) {
      return exported;
    }
    stream.pages += 1;
    // The checkpoint is optional, and calling an empty std::function would throw, so it is tested
    // first. An error from it abandons the export even though the page is already written.
    if (job.pageCheckpoint) {
      if (KnowledgeStatus checked = job.pageCheckpoint(stream.pages); !checked) return checked;
    }
  }
}

// Closes the records and the source-record copies, and holds the whole stream to the
// stored messages: the metadata was verified and the exported and recovered digests agree.
KnowledgeStatus finishRecords(const ExportJob& job, StagedFiles& files, const Stream& stream) {
  // The suffix must precede finish(), which closes off the records file and fixes the size and
  // digest that the manifest reports.
  if (KnowledgeStatus written = writeSuffix(job.format, files.writer); !written) return written;
  if (KnowledgeStatus finished = files.writer.finish(); !finished) return finished;
  if (KnowledgeStatus finished = files.collector.finish(job.sync); !finished) return finished;
  // This is the last gate before the manifest: a content difference that the page checks let
  // through is caught here, while the output is still in staging.
  if (!stream.metadataVerified || stream.exported.count() != stream.recovered.count() ||
      stream.exported.finalized() != stream.recovered.finalized()) {
    return roundTripFailed("The streamed target digest does not match canonical data");
  }
  return {};
}

// Reads the session in one read transaction and streams it into the staged files.
KnowledgeResult<SessionFrame> streamSession(const ExportJob& job, StagedFiles& files,
                                            Stream& stream) {
  SessionFrame frame;
  // One transaction covers the header, the lineage and all pages, so a concurrent write cannot mix
  // two states of the session. Encoding, file writes and the checkpoint also run inside it, so a
  // slow callback keeps the transaction open.
  KnowledgeStatus streamed = job.database.readTransaction([&]() -> KnowledgeStatus {
    KnowledgeResult<SessionFrame> read = readSessionFrame(job.database, job.key);
    if (!read) return read.error();
    frame = std::move(read).value();
    if (KnowledgeStatus begun = beginRecords(job, frame, files.writer, stream); !begun) return begun;
    if (KnowledgeStatus pages = streamPages(job, frame, files, stream); !pages) return pages;
    return finishRecords(job, files, stream);
  });
  if (!streamed) return streamed.error();
  return frame;
}

// Makes the staged export durable and publishes it under its final name; once renamed the
// staging is no longer removed, even when only the rename's durability is unknown.
KnowledgeStatus publishExport(const std::string& stagingPath, const Destination& destination,
                              const PrivateStoreFiles::DirectorySync& sync, Staging& staging) {
  // The staging folder's own entries are synced before the rename, so that the final name does not
  // become durable ahead of the records and manifest it should contain.
  if (KnowledgeStatus flushed = flushFolder(stagingPath, sync, "Could not bind translation output",
                                            "Could not persist translation output");
      !flushed) {
    return flushed;
  }
  KnowledgeStatus published = PrivateStoreFiles::publishDirectoryExclusive(
      stagingPath, destination.path, destination.parent, codes::kTranslationWriteFailed,
      "translation output", sync);
  if (!published) {
    // With this code the rename has happened and only its durability is in doubt, so the caller
    // gets the error while the published folder is left in place. Any other error leaves the guard
    // armed.
    if (published.error().code == codes::kPublicationCommitUnknown) staging.markPublished();
    return published;
  }
  staging.markPublished();
  return {};
}

}  // namespace

// The export, step by step: check the destination; stage a folder with its files; stream
// the session into them; write the manifest; publish the folder.
KnowledgeResult<TranslationExportResult> exportSession(
    SQLiteDatabase& database, const std::string& key, const std::string& format,
    const std::string& outputPath, std::int64_t pageSize, const PageCheckpoint& pageCheckpoint,
    const Encode& encode, const std::string& temporaryDirectory,
    const PrivateStoreFiles::DirectorySync& syncDirectory) {
  // An empty callback selects fsync. The choice is stored in a local because the job keeps a
  // reference to it.
  const PrivateStoreFiles::DirectorySync sync =
      syncDirectory ? syncDirectory : [](int fd) { return ::fsync(fd); };
  KnowledgeResult<Destination> destination = checkedDestination(outputPath, pageSize);
  if (!destination) return destination.error();

  KnowledgeResult<std::string> stagingName = makeStagingFolder(destination.value().parent);
  if (!stagingName) return stagingName.error();
  // The guard is set up right after the folder is made, so each later return cleans up. It is also
  // declared before the files: locals are destroyed in reverse order, so the descriptors close
  // before the folder is removed.
  Staging staging(destination.value().parent, stagingName.value());
  const std::string stagingPath = below(destination.value().parent, stagingName.value());
  KnowledgeResult<StagedFiles> files = openStagedFiles(stagingPath, format);
  if (!files) return files.error();

  const ExportJob job{database,           key, format, pageSize, pageCheckpoint, encode,
                      temporaryDirectory, sync};
  Stream stream;
  KnowledgeResult<SessionFrame> frame = streamSession(job, files.value(), stream);
  if (!frame) return frame.error();

  TranslationExportResult result;
  result.outputPath = destination.value().path;
  // The paths name the final place although the files are still in staging; the result is returned
  // only after publication succeeds.
  result.recordsPath = destination.value().path + "/" + files.value().recordsName;
  result.messageCount = stream.messages;
  result.recordCount = stream.records;
  result.externalRecordCount = files.value().collector.count();
  result.externalRecordBytes = files.value().collector.bytes();
  // Equal to the digest of the recovered messages, because streamSession fails when the two
  // differ.
  result.canonicalSHA256 = stream.exported.finalized();
  result.metadataSHA256 = frame.value().metadataSHA256;
  if (KnowledgeStatus written =
          writeManifest(files.value().folder.get(), format, frame.value().sessionID,
                        files.value().recordsName, files.value().writer, files.value().collector,
                        result);
      !written) {
    return written.error();
  }
  if (KnowledgeStatus published = publishExport(stagingPath, destination.value(), sync, staging);
      !published) {
    return published.error();
  }
  return result;
}

}  // namespace orvanel::knowledge::TranslationExporter
