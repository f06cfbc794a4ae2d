// The body of the four JSON-lines transcript harnesses (Codex, Claude, Grok, Antigravity):
// the input is a transcript file. Each line goes through the line reader and the
// provider's mapper; the whole file through the session reader; and the file read in two
// windows split at a line break must give the messages of one whole read, as the
// incremental index relies on. A Codex file's first line also goes through the metadata
// reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "knowledge/model/provider.h"
#include "knowledge/readers/transcript_parser.h"
#include "tests/fuzz/fuzz_support.h"

namespace orvanel::fuzz {

inline void readEachLine(std::string_view input, const std::string& file,
                         knowledge::Provider provider) {
  using namespace knowledge;
  std::int64_t offset = 0;
  std::int64_t ordinal = 0;
  for (const std::string& line : split(input, '\n')) {
    (void)TranscriptParser::consumeLine(
        line, file, offset, provider, true,
        [&](const Json& record, const std::optional<SourceRecordReference>&) -> KnowledgeStatus {
          (void)TranscriptParser::message(provider, record, ordinal++,
                                          TranscriptParser::recordTimestamp(record, provider));
          return {};
        });
    offset += static_cast<std::int64_t>(line.size()) + 1;
  }
}

inline bool sameMessage(const knowledge::TranscriptMessage& a,
                        const knowledge::TranscriptMessage& b) {
  return a.id == b.id && a.parentID == b.parentID && a.ordinal == b.ordinal &&
         a.timestamp == b.timestamp && a.role == b.role && a.model == b.model &&
         a.text() == b.text();
}

// Reads the file whole, then as [0, split) and [split, end) with `split` just after the
// first line break, and checks that the two windows hold the whole read's messages. As
// the windowed readers do, every read takes a final line without a newline and shares the
// Codex event roles decided for the whole file.
inline void readWholeAndInWindows(std::string_view input, const std::string& file,
                                  knowledge::Provider provider) {
  using namespace knowledge;
  constexpr TranscriptParseLimits kLimits{1 << 26, 100000, 1 << 28};
  constexpr auto kFail = TranscriptParser::RetainedByteOverflow::kFail;
  const auto end = static_cast<std::int64_t>(input.size());
  TranscriptParser::ParseOptions options;
  options.takeFinalLine = true;
  if (provider == Provider::kCodex) {
    KnowledgeResult<TranscriptParser::CodexMessageOffsets> offsets =
        TranscriptParser::codexMessageOffsets(file, end, {});
    if (!offsets) return;
    options.codexEventRoles = offsets.value().eventRolesBefore(end);
  }
  KnowledgeResult<ParsedSession> whole =
      TranscriptParser::parse(file, provider, end, kLimits, true, {}, kFail, options);
  if (!whole) return;
  require(whole.value().consumedBytes <= end, "a read consumed more than the file");

  const std::size_t feed = input.find('\n');
  if (feed == std::string_view::npos) return;
  const auto split = static_cast<std::int64_t>(feed + 1);
  require(TranscriptParser::canAppend(file, split), "no append after a line break");
  KnowledgeResult<ParsedSession> head =
      TranscriptParser::parse(file, provider, split, kLimits, true, {}, kFail, options);
  // A first window whose records are all in no known form is no transcript yet: the reader
  // says so, and the index reads the file from its start once it has grown.
  if (!head.ok() && provider == Provider::kCodex && head.error().code == "transcript_unrecognized") return;
  require(head.ok(), "the first window fails where the whole file reads");
  const auto headCount = static_cast<std::int64_t>(head.value().messages.size());
  KnowledgeResult<TranscriptParser::AppendResult> tail =
      TranscriptParser::parseAppend(file, provider, split, end, headCount, kLimits, true, {},
                                    kFail, options);
  require(tail.ok(), "the second window fails where the whole file reads");

  const std::vector<TranscriptMessage>& all = whole.value().messages;
  require(all.size() == head.value().messages.size() + tail.value().messages.size(),
          "the windows hold another number of messages than the whole read");
  for (std::size_t i = 0; i < all.size(); ++i) {
    const TranscriptMessage& part = i < head.value().messages.size()
                                        ? head.value().messages[i]
                                        : tail.value().messages[i - head.value().messages.size()];
    require(sameMessage(all[i], part), "a window's message differs from the whole read's");
  }
}

// Writes the input as the provider's transcript at `relativePath` in the scratch folder
// and runs every check.
inline int fuzzTranscript(const std::uint8_t* data, std::size_t size, knowledge::Provider provider,
                          std::string_view relativePath) {
  const std::string_view input = text(data, size);
  const std::string file = scratchFile(relativePath, input);
  readEachLine(input, file, provider);
  // The metadata reader reads in 1 MiB blocks, which costs more than the rest of a run: it
  // runs only where it has something to find, a "session_meta" record on the first line.
  if (provider == knowledge::Provider::kCodex && input.find("session_meta") < input.find('\n')) {
    (void)knowledge::TranscriptParser::authoritativeCodexMetadata(file, {});
  }
  readWholeAndInWindows(input, file, provider);
  return 0;
}

}  // namespace orvanel::fuzz
