// The line reader: which lines reach the handler, what counts as skipped, where a scan
// ends, large-record references and the failures of bad ranges, files and lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/sha256.h"
#include "knowledge/readers/transcript_parser.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

using testing::jsonLine;
using testing::TempFolder;
using testing::writeFile;

// The first value bounds the bytes of one scan, as the case with a limit of 2 further down shows.
// At 1 GiB it is out of reach for the files here, even the one just over 64 MiB, so other failures
// are not masked by it.
constexpr TranscriptParseLimits kLimits{1 << 30, 1000, 1 << 30};

// What a scan handed on. The two vectors grow together, so the same index gives a record and its
// reference, which is empty when the record came without one. Scans append and never clear, which
// lets one Seen collect the records of consecutive ranges.
struct Seen {
  std::vector<Json> records;
  std::vector<std::optional<SourceRecordReference>> references;
};

// Scans without a checkpoint and with a handler that never fails, so any error a test gets from
// here comes from the reader itself. The record is copied into `seen`, which therefore stays
// usable after the scan has returned.
KnowledgeResult<TranscriptParser::ScanResult> scan(const std::string& file, Provider provider,
                                                   std::int64_t start, std::int64_t end, Seen& seen,
                                                   bool externalize = true) {
  return TranscriptParser::forEachRelevantJSONLine(
      file, provider, start, end, kLimits, externalize, nullptr,
      [&](const Json& record, const std::optional<SourceRecordReference>& reference) {
        seen.records.push_back(record);
        seen.references.push_back(reference);
        return KnowledgeStatus();
      });
}

// Offsets and limits in the reader are signed 64-bit values; the cast keeps the comparisons below
// free of mixed signedness.
std::int64_t sizeOf(const std::string& bytes) { return static_cast<std::int64_t>(bytes.size()); }

// Three outcomes are kept apart. A relevant object is handed on, a line that is no valid JSON
// object counts as skipped, and an empty line or an irrelevant object is passed over without being
// counted. The consumed offset moves past all of these, but never into a line that has no newline
// yet.
TEST(TranscriptLineReader, CountsHandsOnAndStopsAtLineBoundaries) {
  const std::string user = jsonLine({{"type", "user"}, {"message", {{"content", "hi"}}}});
  const std::string summary = jsonLine({{"type", "summary"}, {"summary", "s"}});
  struct Case {
    std::string name;
    std::string bytes;
    std::int64_t handed;
    std::int64_t skipped;
    std::int64_t consumed;
  };
  const Case cases[] = {
      {"plain words", "not json at all\n", 0, 1, 16},
      {"a JSON array and a lone text", "[1,2]\n\"text\"\n", 0, 2, 13},
      {"an empty line", "\n", 0, 0, 1},
      {"a summary record is neither handed on nor skipped", summary, 0, 0, sizeOf(summary)},
      {"an unterminated last line", user + "{\"type\":\"user\"", 1, 0, sizeOf(user)},
      {"a carriage return before the newline", user.substr(0, user.size() - 1) + "\r\n", 1, 0,
       sizeOf(user) + 1},
      {"invalid UTF-8 inside a string", "{\"type\":\"user\",\"x\":\"\xff\"}\n", 0, 1, 24},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder / "t.jsonl";
    writeFile(file, c.bytes);
    Seen seen;
    KnowledgeResult<TranscriptParser::ScanResult> result =
        scan(file, Provider::kClaude, 0, sizeOf(c.bytes), seen);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(static_cast<std::int64_t>(seen.records.size()), c.handed);
    EXPECT_EQ(result.value().skippedRecords, c.skipped);
    EXPECT_EQ(result.value().consumedOffset, c.consumed);
  }
}

// Follows a transcript that is still being written: a scan stops at the last whole line, and the
// next one starts from the offset it returned.
TEST(TranscriptLineReader, ContinuesInConsecutiveRangesAndCallsTheCheckpointOnEmptyRanges) {
  TempFolder folder;
  const std::string first = jsonLine({{"type", "user"}, {"n", 1}});
  const std::string second = jsonLine({{"type", "assistant"}, {"n", 2}});
  const std::string file = folder / "t.jsonl";
  // Only 5 bytes of the second record are on disk yet. The scan must not consume them: if it did,
  // the next range would start in the middle of the record and the record would be lost.
  writeFile(file, first + second.substr(0, 5));
  Seen seen;
  KnowledgeResult<TranscriptParser::ScanResult> partial =
      scan(file, Provider::kClaude, 0, sizeOf(first) + 5, seen);
  ASSERT_TRUE(partial.ok());
  EXPECT_EQ(partial.value().consumedOffset, sizeOf(first));
  writeFile(file, first + second);
  KnowledgeResult<TranscriptParser::ScanResult> rest =
      scan(file, Provider::kClaude, partial.value().consumedOffset, sizeOf(first + second), seen);
  ASSERT_TRUE(rest.ok());
  // Two records in all, one from each scan, as both append to the same `seen`. The first was not
  // handed on twice.
  ASSERT_EQ(seen.records.size(), 2u);
  EXPECT_EQ(seen.records[1]["n"], 2);

  // A range from 7 to 7 holds no bytes, yet the checkpoint must run once, so that a caller whose
  // time is up learns it even when there is nothing to read. The offset comes back unchanged; that
  // 7 lies inside a line does not matter.
  int checks = 0;
  KnowledgeResult<TranscriptParser::ScanResult> empty = TranscriptParser::forEachRelevantJSONLine(
      file, Provider::kClaude, 7, 7, kLimits, true,
      [&] {
        ++checks;
        return KnowledgeStatus();
      },
      [](const Json&, const std::optional<SourceRecordReference>&) { return KnowledgeStatus(); });
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(empty.value().consumedOffset, 7);
  EXPECT_EQ(empty.value().skippedRecords, 0);
}

// A relevant record whose line is `length` bytes long, padded with its text.
std::string claudeLineOfLength(std::int64_t length) {
  // Measures the record with an empty text, then fills the text up to the wanted length. Each 'x'
  // needs no escaping in JSON and so adds exactly one byte. `length` must be at least the size of
  // the empty record, as a negative difference would turn into a huge unsigned count. The result
  // has no newline; callers add it.
  Json record{{"type", "user"}, {"message", {{"content", ""}}}};
  const std::int64_t base = sizeOf(writeJson(record).value());
  record["message"]["content"] = std::string(static_cast<std::size_t>(length - base), 'x');
  return writeJson(record).value();
}

TEST(TranscriptLineReader, ReferencesOnlyRelevantRecordsLongerThanTheThreshold) {
  TempFolder folder;
  const std::string lead = jsonLine({{"type", "user"}, {"message", {{"content", "a"}}}});
  struct Case {
    std::int64_t length;
    bool externalize;
    bool referenced;
  };
  // The threshold is 131072 bytes (128 KiB), and a record must be longer than that to get a
  // reference. The newline does not count: the middle case takes 131073 bytes in the file with its
  // newline and still gets none. The last case shows that the size alone is not enough when
  // externalizing is off.
  for (const Case& c :
       {Case{131073, true, true}, Case{131072, true, false}, Case{131073, false, false}}) {
    SCOPED_TRACE(std::to_string(c.length) + (c.externalize ? " on" : " off"));
    const std::string big = claudeLineOfLength(c.length);
    const std::string file = folder / "t.jsonl";
    writeFile(file, lead + big + "\n");
    Seen seen;
    ASSERT_TRUE(scan(file, Provider::kClaude, 0, sizeOf(lead + big) + 1, seen, c.externalize).ok());
    // The large record is handed to the handler in every case; a reference comes in addition to
    // it.
    ASSERT_EQ(seen.references.size(), 2u);
    EXPECT_FALSE(seen.references[0].has_value());
    ASSERT_EQ(seen.references[1].has_value(), c.referenced);
    if (c.referenced) {
      EXPECT_EQ(seen.references[1]->path, file);
      // The short lead line puts the large record at an offset other than zero, so a reference
      // that ignored the position would be noticed. Length and hash cover the record alone,
      // without its newline.
      EXPECT_EQ(seen.references[1]->offset, sizeOf(lead));
      EXPECT_EQ(seen.references[1]->length, c.length);
      EXPECT_EQ(seen.references[1]->sha256, sha256(big));
    }
  }
}

TEST(TranscriptLineReader, HandsOnARecordThatSpansABlockBoundaryWithItsTrueOffset) {
  TempFolder folder;
  // The filler line is kBlockBytes - 10 bytes plus a newline, so the second record starts 9 bytes
  // before the end of the first block and finishes in the next one. The reader has to join the two
  // pieces and still report where the record began, not where the second block did.
  const std::string filler = claudeLineOfLength(TranscriptParser::kBlockBytes - 10) + "\n";
  const std::string spanning = jsonLine({{"type", "assistant"}, {"marker", "across"}});
  const std::string file = folder / "t.jsonl";
  writeFile(file, filler + spanning);
  std::vector<std::int64_t> offsets;
  KnowledgeResult<TranscriptParser::ScanResult> result = TranscriptParser::scanRelevantRecords(
      file, Provider::kClaude, 0, sizeOf(filler + spanning), kLimits, true, nullptr,
      [&](const Json&, const std::optional<SourceRecordReference>&,
          std::int64_t offset) -> KnowledgeResult<bool> {
        // Returning true lets the scan go on to the next record.
        offsets.push_back(offset);
        return true;
      });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, sizeOf(filler)}));
  EXPECT_EQ(result.value().consumedOffset, sizeOf(filler + spanning));
}

TEST(TranscriptLineReader, RelevanceFollowsEachProvidersRule) {
  struct Case {
    Provider provider;
    Json record;
    bool relevant;
  };
  // Type names are case-sensitive ("User" is not "user"). For Grok a role field outweighs the
  // type: "narrator" makes a user record irrelevant, and "developer" makes a note relevant. An
  // Antigravity record goes by its source, so VIEW_FILE from MODEL counts while CHECKPOINT from
  // SYSTEM does not, unless a role field says otherwise. A Codex event_msg depends on the type
  // inside its payload. For OpenCode even a plain user record is irrelevant.
  const Case cases[] = {
      {Provider::kCodex, {{"type", "session_meta"}}, true},
      {Provider::kCodex, {{"type", "turn_context"}}, false},
      {Provider::kClaude, {{"type", "assistant"}}, true},
      {Provider::kClaude, {{"type", "User"}}, false},
      {Provider::kGrok, {{"type", "tool"}}, true},
      {Provider::kGrok, {{"type", "user"}, {"orvanel_role", "narrator"}}, false},
      {Provider::kGrok, {{"type", "note"}, {"x_role", "developer"}}, true},
      {Provider::kAntigravity, {{"source", "MODEL"}}, true},
      {Provider::kAntigravity, {{"source", "SYSTEM"}}, false},
      {Provider::kAntigravity, {{"source", "USER_EXPLICIT"}, {"type", "USER_INPUT"}}, true},
      {Provider::kAntigravity, {{"source", "MODEL"}, {"type", "VIEW_FILE"}}, true},
      {Provider::kAntigravity, {{"source", "SYSTEM"}, {"type", "CHECKPOINT"}}, false},
      {Provider::kCodex, {{"type", "event_msg"}, {"payload", {{"type", "user_message"}}}}, true},
      {Provider::kCodex, {{"type", "event_msg"}, {"payload", {{"type", "token_count"}}}}, false},
      {Provider::kGrok, {{"type", "tool_result"}}, true},
      {Provider::kGrok, {{"type", "reasoning"}}, true},
      {Provider::kAntigravity, {{"source", "SYSTEM"}, {"orvanel_role", "system"}}, true},
      {Provider::kOpencode, {{"type", "user"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.provider)) + " " + writeJson(c.record).value());
    EXPECT_EQ(TranscriptParser::isRelevant(c.record, c.provider), c.relevant);
  }
}

TEST(TranscriptLineReader, TakesAFinalLineWithoutANewlineOnlyWhenAskedAndWhole) {
  TempFolder folder;
  const std::string first = jsonLine({{"type", "user"}, {"n", 1}});
  struct Case {
    std::string name;
    std::string tail;
    bool take;
    std::int64_t end;  // -1: the file's end
    std::size_t handed;
    bool consumedAll;
  };
  // `handed` includes the complete first line, so 2 means the tail was taken as well. The tail
  // `{"type":"user","n":2}` is 21 bytes long; the last case ends the range after 10 of them, and
  // the reader must judge by the range, not by what the file holds beyond it.
  const Case cases[] = {
      {"a whole object, asked", R"({"type":"user","n":2})", true, -1, 2, true},
      {"a whole object, not asked", R"({"type":"user","n":2})", false, -1, 1, false},
      {"an irrelevant object is consumed, not handed on", R"({"type":"summary"})", true, -1, 1,
       true},
      {"half a record", R"({"type":"user","n")", true, -1, 1, false},
      {"not an object", "[1,2]", true, -1, 1, false},
      {"a range that ends inside the record", R"({"type":"user","n":2})", true, 10, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder / "t.jsonl";
    writeFile(file, first + c.tail);
    // A non-negative `end` counts bytes into the tail, so the first line's size is added to get an
    // offset in the file.
    const std::int64_t end = c.end < 0 ? sizeOf(first + c.tail) : sizeOf(first) + c.end;
    std::size_t handed = 0;
    KnowledgeResult<TranscriptParser::ScanResult> result = TranscriptParser::scanRelevantRecords(
        file, Provider::kClaude, 0, end, kLimits, true, nullptr,
        [&](const Json&, const std::optional<SourceRecordReference>&,
            std::int64_t) -> KnowledgeResult<bool> {
          ++handed;
          return true;
        },
        c.take);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(handed, c.handed);
    // A tail that cannot be used is not counted as skipped, even "[1,2]", which would count if a
    // newline followed. Its bytes stay unconsumed, so a later scan can judge the line once it is
    // complete.
    EXPECT_EQ(result.value().skippedRecords, 0);
    EXPECT_EQ(result.value().consumedOffset, c.consumedAll ? end : sizeOf(first));
  }
}

TEST(TranscriptLineReader, FailsOnBadRangesFilesAndOverlongLines) {
  TempFolder folder;
  const std::string file = folder / "t.jsonl";
  writeFile(file, "{}\n");
  // Nothing ever writes to this FIFO. An ordinary blocking open for reading would wait for a
  // writer, and the test would hang instead of failing.
  ASSERT_EQ(::mkfifo((folder / "fifo.jsonl").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string file;
    std::int64_t start;
    std::int64_t end;
    TranscriptParseLimits limits;
    std::string code;
    std::string message;
  };
  // The file is 3 bytes long, so the last case asks for the range 0 to 3 against an input limit of
  // 2. The limit applies to the size of the requested range.
  const Case cases[] = {
      {"missing file", folder / "none.jsonl", 0, 1, kLimits, "source_open_failed",
       "Could not open " + folder / "none.jsonl"},
      {"a FIFO is never waited on", folder / "fifo.jsonl", 0, 1, kLimits, "source_open_failed",
       "Could not open " + folder / "fifo.jsonl"},
      {"negative start", file, -1, 1, kLimits, "invalid_source_bounds",
       "Transcript scan bounds are invalid"},
      {"end before start", file, 2, 1, kLimits, "invalid_source_bounds",
       "Transcript scan bounds are invalid"},
      {"range over the input limit",
       file,
       0,
       3,
       {2, 10, 10},
       "transcript_input_too_large",
       "Transcript scan exceeds the aggregate input byte limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<TranscriptParser::ScanResult> result =
        TranscriptParser::forEachRelevantJSONLine(
            c.file, Provider::kClaude, c.start, c.end, c.limits, true, nullptr,
            [](const Json&, const std::optional<SourceRecordReference>&) {
              return KnowledgeStatus();
            });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, c.message);
  }

  // One byte over 64 MiB, unterminated at the end of the range.
  const std::string huge = folder / "huge.jsonl";
  // An unterminated tail is normally left for a later scan without an error. This one must fail at
  // once: it is already over the limit for a record, and no newline to come could make it shorter.
  writeFile(huge,
            std::string(static_cast<std::size_t>(TranscriptParser::kRecordLimitBytes) + 1, 'x'));
  Seen seen;
  KnowledgeResult<TranscriptParser::ScanResult> result =
      scan(huge, Provider::kClaude, 0, TranscriptParser::kRecordLimitBytes + 1, seen);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "source_record_too_large");
  EXPECT_EQ(result.error().message, "A transcript JSONL record exceeds the 64 MiB safety limit");
}

TEST(TranscriptLineReader, PassesOnTheCheckpointsAndTheHandlersErrors) {
  TempFolder folder;
  const std::string file = folder / "t.jsonl";
  const std::string bytes = jsonLine({{"type", "user"}}) + jsonLine({{"type", "user"}});
  writeFile(file, bytes);
  int handled = 0;
  KnowledgeResult<TranscriptParser::ScanResult> stopped = TranscriptParser::forEachRelevantJSONLine(
      file, Provider::kClaude, 0, sizeOf(bytes), kLimits, true, nullptr,
      [&](const Json&, const std::optional<SourceRecordReference>&) -> KnowledgeStatus {
        // Fails on the first of two relevant records. The count staying at 1 shows that the scan
        // ended there and did not go on to the second, and the handler's own code reaches the
        // caller unchanged.
        if (++handled == 1) return KnowledgeError{"handler_failed", "stop"};
        return {};
      });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, "handler_failed");
  EXPECT_EQ(handled, 1);
  // The same file with a handler that succeeds, so the error can only come from the checkpoint.
  KnowledgeResult<TranscriptParser::ScanResult> timedOut =
      TranscriptParser::forEachRelevantJSONLine(
          file, Provider::kClaude, 0, sizeOf(bytes), kLimits, true,
          [] {
            return KnowledgeStatus(KnowledgeError{"index_timeout", "late"});
          },
          [](const Json&, const std::optional<SourceRecordReference>&) {
            return KnowledgeStatus();
          });
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.error().code, "index_timeout");
}

TEST(TranscriptLineReader, HandsNothingOnForOpenCode) {
  TempFolder folder;
  const std::string file = folder / "t.jsonl";
  // Under Claude the first line would be handed on and the second counted as skipped. For OpenCode
  // neither happens, and the scan still succeeds.
  const std::string bytes = jsonLine({{"type", "user"}}) + "not json\n";
  writeFile(file, bytes);
  Seen seen;
  KnowledgeResult<TranscriptParser::ScanResult> result =
      scan(file, Provider::kOpencode, 0, sizeOf(bytes), seen);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(seen.records.empty());
  EXPECT_EQ(result.value().skippedRecords, 0);
}

}  // namespace
}  // namespace orvanel::knowledge
