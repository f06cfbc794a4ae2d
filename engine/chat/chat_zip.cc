// unzip reads a member name on its command line as a wildcard pattern and a leading "-" as
// an option; the escaping below makes the listed name match itself alone. The zip itself is
// named by its open descriptor, never by the caller's path.
#include "engine/chat/chat_zip.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "engine/chat/chat_text.h"
#include "base/bounded_process.h"

namespace orvanel::engine {
namespace {

constexpr const char* kUnzip = "/usr/bin/unzip";

bool endsWithTxt(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return tail == ".txt";
}

// Whole components are compared, so "a..b/chat.txt" passes while "../chat.txt" and "a/../chat.txt"
// do not.
bool climbs(std::string_view name) {
  std::size_t start = 0;
  // With `<=`, a name ending in "/" has its empty last component looked at too, and an empty name
  // ends the loop normally.
  while (start <= name.size()) {
    const std::size_t slash = name.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? name.size() : slash;
    if (name.substr(start, end - start) == "..") return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

bool succeeded(const BoundedProcessResult& run) { return run.status == 0 && !run.timedOut && !run.exceeded; }

Error invalidArgument() { return Error{std::strerror(EINVAL)}; }

}  // namespace

std::vector<std::string> chatMemberCandidates(std::string_view listing) {
  // The lines are views into this string, so it needs a name that outlives the loop, and the names
  // kept are copied out of it.
  const std::string text = validUtf8(listing);
  std::vector<std::string> names;
  for (const std::string_view line : splitLines(text, false)) {
    if (endsWithTxt(line) && !line.starts_with("/") && !climbs(line)) names.emplace_back(line);
  }
  return names;
}

std::string unzipLiteralName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // A "-" counts as an option only in first place: "-[1].txt" becomes "\-\[1\].txt", while
    // "a-b.txt" stays as it is.
    if (c == '\\' || c == '[' || c == ']' || c == '*' || c == '?' || (i == 0 && c == '-')) out += '\\';
    out += c;
  }
  return out;
}

Environment unzipEnvironment(Environment environment) {
  environment.erase("UNZIP");
  environment.erase("UNZIPOPT");
  return environment;
}

std::string unzipArchivePath(int zipFd) {
  // unzip is a child: /proc/self would be its own table, not this one.
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(zipFd);
}

Result<std::string> extractChatMember(int zipFd, const Environment& environment) {
  const std::string path = unzipArchivePath(zipFd);
  // Both runs share this environment, so the listing and the extraction work under the same
  // options.
  const Environment childEnvironment = unzipEnvironment(environment);
  Result<BoundedProcessResult> listing =
      BoundedProcess::run(kUnzip, {"-Z1", path}, childEnvironment, 10'000, 1'048'576);
  if (!listing) return Error{listing.error()};
  // Must come before the `succeeded` test, which is false for these two as well and would report a
  // slow or very long listing as "not a zip archive".
  if (listing.value().timedOut || listing.value().exceeded) return invalidArgument();
  if (!succeeded(listing.value())) return Error{"not a zip archive"};
  const std::vector<std::string> names = chatMemberCandidates(listing.value().output);
  if (names.empty()) return Error{"the zip holds no chat text (.txt)"};
  if (names.size() > 1) return Error{"the zip holds more than one .txt file"};
  // The last argument caps the text that comes out, not the zip: a small archive that unpacks past
  // 134'217'728 bytes sets `exceeded` and fails below. Exactly one candidate is left here, so
  // `front()` exists.
  Result<BoundedProcessResult> member = BoundedProcess::run(
      kUnzip, {"-p", path, unzipLiteralName(names.front())}, childEnvironment, 30'000, 134'217'728);
  if (!member) return Error{member.error()};
  if (!succeeded(member.value())) return invalidArgument();
  // Returned as raw bytes; nothing here decodes the member or looks for messages in it.
  return std::move(member.value().output);
}

}  // namespace orvanel::engine
