// Summaries kept per archive file. The archive's own bytes stay the truth: a summary is
// used only for the very file it was made from.
#include "engine/chat/chat_list_summary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/private_file.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "engine/chat/chat_archive.h"

namespace orvanel::engine {
namespace {

// A summary holds four short texts and a number: anything larger is no summary of ours.
constexpr std::uint64_t kSummaryLimit = 1'048'576;

// What tells one archive file from any other and from itself after a change.
Json identityOf(const struct stat& info) {
  const auto nanoseconds = [](const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  return Json{{"device", static_cast<std::uint64_t>(info.st_dev)},
              {"inode", static_cast<std::uint64_t>(info.st_ino)},
              {"size", static_cast<std::int64_t>(info.st_size)},
              {"modified_ns", nanoseconds(info.st_mtim)},
              {"changed_ns", nanoseconds(info.st_ctim)}};
}

// Exactly `size` bytes from the start of `fd`; nothing on a read error or a shorter file.
std::optional<std::string> readExactly(int fd, std::uint64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + filled, bytes.size() - filled,
                                static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

// The summary of an archive's bytes, as a whole load of them finds it.
std::optional<Json> summaryOfBytes(const std::string& bytes) {
  Result<Json> archive = parseJsonDocument(bytes);
  if (!archive || !archive.value().is_object()) return std::nullopt;
  const Json* messages = jsonMember(archive.value(), "messages");
  if (messages == nullptr || !messages->is_array() ||
      !std::all_of(messages->begin(), messages->end(), [](const Json& item) { return item.is_object(); })) {
    return std::nullopt;
  }
  return Json{{"id", jsonStringOr(archive.value(), "id", "")},
              {"name", jsonStringOr(archive.value(), "name", "")},
              {"messages", messages->size()},
              {"ingested_at", jsonStringOr(archive.value(), "ingested_at", "")},
              {"source_name", jsonStringOr(archive.value(), "source_name", "")}};
}

// The kept summary when it was made from the file of `identity`: the summary object, or
// null for a file found unlisted. Nothing when none is kept for that file.
std::optional<Json> keptSummary(const std::string& path, const Json& identity) {
  Result<std::string> bytes = ChatArchive::readOwnedRegularFile(path, kSummaryLimit);
  if (!bytes) return std::nullopt;
  Result<Json> kept = parseJsonDocument(bytes.value());
  if (!kept || !kept.value().is_object()) return std::nullopt;
  const Json* file = jsonMember(kept.value(), "file");
  const Json* summary = jsonMember(kept.value(), "summary");
  if (file == nullptr || *file != identity || summary == nullptr) return std::nullopt;
  if (summary->is_null()) return Json();
  if (!summary->is_object()) return std::nullopt;
  for (const char* key : {"id", "name", "ingested_at", "source_name"}) {
    const Json* text = jsonMember(*summary, key);
    if (text == nullptr || !text->is_string()) return std::nullopt;
  }
  const Json* messages = jsonMember(*summary, "messages");
  if (messages == nullptr || !messages->is_number_unsigned()) return std::nullopt;
  return *summary;
}

}  // namespace

std::optional<Json> chatListSummary(const std::string& folder, const std::string& name) {
  Result<UniqueFd> archive = ChatArchive::openOwnedRegularFile(folder + "/" + name, kChatFileLimit);
  if (!archive) return std::nullopt;
  struct stat before {};
  if (::fstat(archive.value().get(), &before) != 0) return std::nullopt;
  const Json identity = identityOf(before);
  const std::string summaryPath = folder + "/." + name + ".summary";
  if (std::optional<Json> kept = keptSummary(summaryPath, identity)) {
    if (kept->is_null()) return std::nullopt;
    return kept;
  }
  const std::optional<std::string> bytes =
      readExactly(archive.value().get(), static_cast<std::uint64_t>(before.st_size));
  if (!bytes) return std::nullopt;
  std::optional<Json> summary = summaryOfBytes(*bytes);
  // Kept only when the file did not change while it was read: the summary is of these bytes.
  struct stat after {};
  if (::fstat(archive.value().get(), &after) == 0 && identityOf(after) == identity) {
    const Json record{{"file", identity}, {"summary", summary ? *summary : Json()}};
    if (Result<std::string> text = writeJson(record); text && text.value().size() <= kSummaryLimit) {
      // Ignoring a failure on purpose: without a kept summary the next listing reads the file.
      (void)replaceFileDurably(summaryPath, text.value());
    }
  }
  return summary;
}

}  // namespace orvanel::engine
