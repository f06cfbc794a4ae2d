#include "app/selftest/teaching_fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/core/files/bounded_file.h"
#include "base/json_reader.h"
#include "base/unicode_text.h"
#include "base/utf8_prefix.h"

namespace orvanel::app::selftest {
namespace {

constexpr std::size_t kMaxSkillBytes = 4 * kMiB;
constexpr std::size_t kMaxEventLogBytes = 64 * kMiB;
constexpr std::size_t kLoggedCharacters = 600;

// The creation time in nanoseconds, or nothing when the file system does not keep one.
std::optional<long long> creationTime(const std::string& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0)
    return std::nullopt;
  if ((info.stx_mask & STATX_BTIME) == 0) return std::nullopt;
  return static_cast<long long>(info.stx_btime.tv_sec) * 1000000000LL + info.stx_btime.tv_nsec;
}

std::vector<std::string> entryNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string skillsDirectory(const Environment& environment, const UserFolder& data) {
  if (const auto set = environment.find("CORVANTIS_SKILLS_DIR");
      set != environment.end() && !set->second.empty()) {
    return set->second;
  }
  return data.below("skills").path();
}

bool learnedSkillHasInput(const std::string& skillsFolder, const Trace& trace) {
  std::optional<std::string> newest;
  std::optional<long long> newestTime;
  for (const std::string& name : entryNames(skillsFolder)) {
    if (name.find('.') != std::string::npos) continue;
    const std::optional<long long> created = creationTime(skillsFolder + "/" + name);
    if (!newest || created.value_or(-1) > newestTime.value_or(-1)) {
      newest = name;
      newestTime = created;
    }
  }
  if (!newest) return false;
  const std::optional<std::string> text =
      readBoundedFile(skillsFolder + "/" + *newest + "/skill.json", kMaxSkillBytes);
  if (!text) return false;
  trace("selftest learned: " + firstCodePoints(*text, kLoggedCharacters));
  Result<Json> document = parseJsonDocument(*text);
  if (!document.ok() || !document.value().is_object()) return false;
  const auto inputs = document.value().find("inputs");
  if (inputs == document.value().end() || !inputs->is_array()) return false;
  for (const Json& input : *inputs) {
    if (!input.is_object()) return false;
  }
  return std::any_of(inputs->begin(), inputs->end(), [](const Json& input) {
    const auto example = input.find("example");
    return example != input.end() && example->is_string() &&
           lowercased(example->get<std::string>()).find("hello") != std::string::npos;
  });
}

std::size_t sampledFrames(const std::string& teachFolder) {
  const std::vector<std::string> names = entryNames(teachFolder);
  if (names.empty()) return 0;
  const std::optional<std::string> log =
      readBoundedFile(teachFolder + "/" + names.back() + "/events.jsonl", kMaxEventLogBytes);
  if (!log) return 0;
  std::size_t count = 0;
  std::size_t start = 0;
  while (start <= log->size()) {
    const std::size_t end = std::min(log->find('\n', start), log->size());
    if (std::string_view(*log).substr(start, end - start).find("\"source\":\"sample\"") !=
        std::string_view::npos)
      ++count;
    start = end + 1;
  }
  return count;
}

bool skillUpdatedInPlace(const std::string& skillsFolder, const Trace& trace) {
  const std::vector<std::string> names = entryNames(skillsFolder);
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  trace("selftest skills after re-teach: " + list);
  std::size_t skills = 0;
  bool revision = false;
  for (const std::string& name : names) {
    if (name.find('.') != std::string::npos) {
      revision = true;
    } else if (name.rfind("selftest-", 0) != 0) {
      ++skills;
    }
  }
  return skills == 1 && revision;
}

}  // namespace orvanel::app::selftest
