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

constexpr std::int64_t kSourceRecordChunkBytes = 1048576;
constexpr const char* kSourceRecordsFolder = "source-records";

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
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    if (published_) return;
    UniqueFd parent(::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (parent.valid()) removeEntryTree(parent.get(), name_);
  }
  std::string path() const { return parent_ + "/" + name_; }
  void markPublished() { published_ = true; }

 private:
  std::string parent_;
  std::string name_;
  bool published_ = false;
};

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
  SourceCollector(UniqueFd directory, std::string path)
      : directory_(std::move(directory)), path_(std::move(path)) {}

  KnowledgeStatus capture(const Json& message) {
    for (const SourceRecordReference& reference : SourceRecordStore::references(message)) {
      const std::string identity = reference.path + '\0' + std::to_string(reference.offset) +
                                   '\0' + std::to_string(reference.length) + '\0' +
                                   reference.sha256;
      if (!identities_.insert(identity).second) continue;
      const std::string leaf = reference.sha256 + ".jsonl";
      const auto known = records_.find(reference.sha256);
      std::optional<PrivateStreamingWriter> writer;
      if (known == records_.end()) {
        KnowledgeResult<PrivateStreamingWriter> created =
            PrivateStreamingWriter::createAt(directory_.get(), leaf);
        if (!created) return created.error();
        writer.emplace(std::move(created).value());
      }
      KnowledgeStatus copied = SourceRecordStore::forEachAuthenticatedChunk(
          reference, kSourceRecordChunkBytes, [&](std::string_view chunk) -> KnowledgeStatus {
            return writer ? writer->write(chunk) : KnowledgeStatus{};
          });
      if (!copied) return copied;
      if (writer) {
        if (KnowledgeStatus finished = writer->finish(); !finished) return finished;
      }
      if (known != records_.end()) {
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

  Json manifestRecords() const {
    Json list = Json::array();
    for (const auto& [digest, record] : records_) {
      list.push_back(Json{{"sha256", digest},
                          {"length", record.first},
                          {"file", std::string(kSourceRecordsFolder) + "/" + record.second}});
    }
    return list;
  }

  KnowledgeStatus finish(const PrivateStoreFiles::DirectorySync& sync) const {
    return flushFolder(path_, sync, "Could not bind translated source records",
                       "Could not persist translated source records");
  }

  std::int64_t count() const { return static_cast<std::int64_t>(records_.size()); }
  std::int64_t bytes() const { return bytes_; }

 private:
  UniqueFd directory_;
  std::string path_;
  std::set<std::string> identities_;
  std::map<std::string, std::pair<std::int64_t, std::string>> records_;
  std::int64_t bytes_ = 0;
};

bool isArrayOfObjects(const Json& value) {
  if (!value.is_array()) return false;
  for (const Json& item : value) {
    if (!item.is_object()) return false;
  }
  return true;
}

// The running state of one export.
struct Stream {
  std::int64_t messages = 0;
  std::int64_t lastOrdinal = std::numeric_limits<std::int64_t>::min();
  std::int64_t records = 0;
  bool firstRecord = true;
  std::int64_t pages = 0;
  bool metadataVerified = false;
  CanonicalRoundTrip::DigestAccumulator exported;
  CanonicalRoundTrip::DigestAccumulator recovered;
};

KnowledgeStatus writeCanonical(PrivateStreamingWriter& writer, const Json& value,
                               std::string_view after = {}) {
  std::string text = CanonicalJSON::payload(value);
  if (text.empty()) return invalidTranslation("Translated record is not valid JSON");
  text += after;
  return writer.write(text);
}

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
    Json record = records.value().front();
    record.erase("messages");
    std::string text = CanonicalJSON::payload(record);
    if (text.size() < 2 || text.back() != '}') {
      return invalidTranslation("Could not serialize canonical metadata");
    }
    text.pop_back();
    return writer.write("[" + text + ",\"messages\":[");
  }
  if (format == "opencode") {
    KnowledgeResult<Json> document = encode(empty, lineage);
    if (!document) return document.error();
    const Json* info = jsonMember(document.value(), "info");
    const std::string text = info != nullptr ? CanonicalJSON::payload(*info) : "";
    if (text.empty()) return invalidTranslation("Could not serialize OpenCode metadata");
    return writer.write("{\"info\":" + text + ",\"messages\":[");
  }
  if (format == "codex") {
    KnowledgeResult<Json> records = encode(empty, lineage);
    if (!records) return records.error();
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

KnowledgeStatus writeSuffix(const std::string& format, PrivateStreamingWriter& writer) {
  if (format == "canonical") return writer.write("]}]\n");
  if (format == "opencode") return writer.write("]}\n");
  return {};
}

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
  KnowledgeResult<bool> matches = metadataMatches(format, target.value(), expectedMetadata);
  if (!matches) return matches.error();
  if (!matches.value()) {
    return roundTripFailed("The target format did not preserve session and lineage metadata");
  }
  stream.metadataVerified = true;
  KnowledgeResult<std::optional<Json>> recovered =
      CanonicalRoundTrip::recover(format, target.value(), temporaryDirectory);
  if (!recovered) return recovered.error();
  if (!recovered.value() || recovered.value()->size() != localized.size()) {
    return roundTripFailed("A target parser rejected a translation page");
  }
  for (std::size_t i = 0; i < localized.size(); ++i) {
    KnowledgeResult<std::int64_t> ordinal = ordinalOf(localized[i]);
    if (!ordinal) return ordinal.error();
    const std::int64_t expected = stream.messages + static_cast<std::int64_t>(i);
    if (format != "canonical" && ordinal.value() != expected) {
      return roundTripFailed("The target format cannot preserve a non-contiguous message ordinal");
    }
    if (KnowledgeStatus appended = stream.exported.append(localized[i]); !appended) {
      return appended;
    }
    Json back = (*recovered.value())[i];
    if (format != "canonical") back["ordinal"] = expected;
    if (KnowledgeStatus appended = stream.recovered.append(back); !appended) return appended;
  }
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
  KnowledgeResult<PrivateStreamingWriter> manifestFile =
      PrivateStreamingWriter::createAt(stagingFolder, "manifest.json");
  if (!manifestFile) return manifestFile.error();
  if (KnowledgeStatus written = writeCanonical(manifestFile.value(), manifest, "\n"); !written) {
    return written;
  }
  return manifestFile.value().finish();
}

}  // namespace

KnowledgeResult<TranslationExportResult> exportSession(
    SQLiteDatabase& database, const std::string& key, const std::string& format,
    const std::string& outputPath, std::int64_t pageSize, const PageCheckpoint& pageCheckpoint,
    const Encode& encode, const std::string& temporaryDirectory,
    const PrivateStoreFiles::DirectorySync& syncDirectory) {
  const PrivateStoreFiles::DirectorySync sync =
      syncDirectory ? syncDirectory : [](int fd) { return ::fsync(fd); };
  if (outputPath.empty() || outputPath.front() != '/') {
    return KnowledgeError{codes::kInvalidPath, "Translation output must be an absolute directory"};
  }
  if (pageSize < 1 || pageSize > 256) {
    return KnowledgeError{codes::kInvalidTranslationPage, "Translation page size is invalid"};
  }
  const std::string standardized = PrivateStoreFiles::normalizedSecurityPath(outputPath);
  const std::string leaf = standardized == "/" ? "" : lastComponent(standardized);
  if (KnowledgeStatus prepared = PrivateStoreFiles::prepareUserDirectory(parentPath(standardized));
      !prepared) {
    return prepared.error();
  }
  KnowledgeResult<std::string> parent =
      PrivateStoreFiles::componentSafePath(parentPath(standardized), false);
  if (!parent) return parent.error();
  const std::string destination =
      parent.value() == "/" ? "/" + leaf : parent.value() + "/" + leaf;
  if (leaf.empty() || PrivateStoreFiles::lstatValue(destination)) {
    return KnowledgeError{codes::kTranslationOutputExists,
                          "Refusing to overwrite translation output"};
  }

  const KnowledgeError stageFailed{codes::kTranslationWriteFailed,
                                   "Could not stage translation output"};
  const std::optional<std::string> uuid = randomUuid(UuidLetters::upper);
  if (!uuid) return stageFailed;
  const std::string stagingName = ".orvanel-translation-" + *uuid;
  const std::string stagingPath =
      parent.value() == "/" ? "/" + stagingName : parent.value() + "/" + stagingName;
  if (::mkdir(stagingPath.c_str(), 0700) != 0) return stageFailed;
  Staging staging(parent.value(), stagingName);
  UniqueFd stagingFolder(::open(stagingPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!stagingFolder.valid() || ::fchmod(stagingFolder.get(), 0700) != 0) return stageFailed;

  const std::string recordsName = isLineFormat(format) ? "records.jsonl" : "records.json";
  KnowledgeResult<PrivateStreamingWriter> records =
      PrivateStreamingWriter::createAt(stagingFolder.get(), recordsName);
  if (!records) return records.error();
  PrivateStreamingWriter& writer = records.value();
  const KnowledgeError sourceFolderFailed{codes::kTranslationWriteFailed,
                                          "Could not create source-record output"};
  if (::mkdirat(stagingFolder.get(), kSourceRecordsFolder, 0700) != 0) return sourceFolderFailed;
  UniqueFd sourceFolder(::openat(stagingFolder.get(), kSourceRecordsFolder,
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sourceFolder.valid() || ::fchmod(sourceFolder.get(), 0700) != 0) return sourceFolderFailed;
  SourceCollector collector(std::move(sourceFolder), stagingPath + "/" + kSourceRecordsFolder);
  Stream stream;
  std::string expectedMetadata;
  std::string sessionID;

  KnowledgeStatus streamed = database.readTransaction([&]() -> KnowledgeStatus {
    SessionQueries queries(database);
    KnowledgeResult<Json> header = queries.sessionHeader(key);
    if (!header) return header.error();
    KnowledgeResult<Json> lineage = queries.lineageHeader(key);
    if (!lineage) return lineage.error();
    KnowledgeResult<std::string> digest = SessionTranslation::metadataDigest(
        SessionTranslation::metadataEnvelope(header.value(), lineage.value()));
    if (!digest) return digest.error();
    expectedMetadata = digest.value();
    if (const Json* id = jsonMember(header.value(), "id"); id != nullptr && id->is_string()) {
      sessionID = id->get<std::string>();
    }
    if (KnowledgeStatus written =
            writePrefix(format, header.value(), lineage.value(), encode, writer, stream);
        !written) {
      return written;
    }
    if (format == "canonical" || format == "codex" || format == "opencode") {
      Json empty = header.value();
      empty["messages"] = Json::array();
      KnowledgeResult<Json> encoded = encode(empty, lineage.value());
      if (!encoded) return encoded.error();
      KnowledgeResult<bool> matches = metadataMatches(format, encoded.value(), expectedMetadata);
      if (!matches) return matches.error();
      stream.metadataVerified = matches.value();
    }
    CanonicalMessages messages(database);
    for (;;) {
      KnowledgeResult<std::vector<Json>> page =
          messages.canonicalMessagePage(key, stream.lastOrdinal, pageSize);
      if (!page) return page.error();
      if (page.value().empty()) break;
      if (KnowledgeStatus exported =
              exportPage(format, header.value(), lineage.value(), page.value(), encode,
                         expectedMetadata, temporaryDirectory, collector, writer, stream);
          !exported) {
        return exported;
      }
      stream.pages += 1;
      if (pageCheckpoint) {
        if (KnowledgeStatus checked = pageCheckpoint(stream.pages); !checked) return checked;
      }
    }
    if (KnowledgeStatus written = writeSuffix(format, writer); !written) return written;
    if (KnowledgeStatus finished = writer.finish(); !finished) return finished;
    if (KnowledgeStatus finished = collector.finish(sync); !finished) return finished;
    if (!stream.metadataVerified || stream.exported.count() != stream.recovered.count() ||
        stream.exported.finalized() != stream.recovered.finalized()) {
      return roundTripFailed("The streamed target digest does not match canonical data");
    }
    return {};
  });
  if (!streamed) return streamed.error();

  TranslationExportResult result;
  result.outputPath = destination;
  result.recordsPath = destination + "/" + recordsName;
  result.messageCount = stream.messages;
  result.recordCount = stream.records;
  result.externalRecordCount = collector.count();
  result.externalRecordBytes = collector.bytes();
  result.canonicalSHA256 = stream.exported.finalized();
  result.metadataSHA256 = expectedMetadata;
  if (KnowledgeStatus written = writeManifest(stagingFolder.get(), format, sessionID, recordsName,
                                              writer, collector, result);
      !written) {
    return written.error();
  }
  if (KnowledgeStatus flushed = flushFolder(stagingPath, sync, "Could not bind translation output",
                                            "Could not persist translation output");
      !flushed) {
    return flushed.error();
  }
  KnowledgeStatus published = PrivateStoreFiles::publishDirectoryExclusive(
      stagingPath, destination, parent.value(), codes::kTranslationWriteFailed,
      "translation output", sync);
  if (!published) {
    // Once renamed, the output stands under its final name; only its durability is unknown.
    if (published.error().code == codes::kPublicationCommitUnknown) staging.markPublished();
    return published.error();
  }
  staging.markPublished();
  return result;
}

}  // namespace orvanel::knowledge::TranslationExporter
