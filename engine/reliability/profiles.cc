// Local profiles.
#include "engine/reliability/profiles.h"

#include <dirent.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/user_folders.h"
#include "base/bounded_owner_file.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/folder_refusal.h"
#include "base/private_directory.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "engine/protocol/result_envelope.h"
#include "engine/reliability/trajectory.h"

namespace orvanel::engine {
namespace {

constexpr std::size_t kProfileFileLimit = 2'097'152;
constexpr std::size_t kMaximumProfileNameClusters = 128;
constexpr std::string_view kProfileSuffix = ".json";

bool isProfileNameCluster(std::string_view cluster) {
  if (cluster == "." || cluster == "-" || cluster == "_") return true;
  if (cluster.empty()) return false;
  UChar32 first = 0;
  std::int32_t offset = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(cluster.data()), offset,
          static_cast<std::int32_t>(cluster.size()), first);
  if (first < 0) return false;
  return u_hasBinaryProperty(first, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

Json profileUnavailable() {
  return failure("profile_not_found", "the requested local profile is unavailable");
}

// The profile's top-level value, or nothing when the folder is not owner-only or the file
// cannot be read or parsed.
std::optional<Json> readProfile(const OperationContext& context, const std::string& name) {
  const std::string root = profileRoot(context.environment, context.folders);
  if (checkPrivateDirectory(root)) return std::nullopt;
  const Result<std::string, int> bytes =
      readReliabilityFile(root + "/" + name + std::string(kProfileSuffix), kProfileFileLimit);
  if (!bytes.ok()) return std::nullopt;
  Result<Json> parsed = parseJsonDocument(bytes.value());
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string profileRoot(const Environment& environment, const ProgramFolders& folders) {
  const std::optional<std::string> configured = lookup(environment, "ORVANEL_PROFILE_HOME");
  if (configured && !configured->empty() && configured->front() == '/')
    return lexicallyNormalPath(*configured);
  return folders.data.below("profiles").path();
}

std::optional<std::string> safeProfileName(const Json& request) {
  std::optional<std::string> name = jsonString(request, "name");
  if (!name || name->empty() || !isValidUtf8(*name)) return std::nullopt;
  const std::vector<std::string_view> clusters = graphemeClusters(*name);
  if (clusters.empty() || clusters.size() > kMaximumProfileNameClusters ||
      !std::all_of(clusters.begin(), clusters.end(), isProfileNameCluster)) {
    return std::nullopt;
  }
  return name;
}

Json profileList(OperationContext& context, const Json& /*request*/) {
  const std::string root = profileRoot(context.environment, context.folders);
  const Json unavailable = failure("profile_list_failed", "local profiles are unavailable");
  if (const std::error_code refused = ensurePrivateDirectory(root)) {
    return failure("profile_list_failed", "local profiles are unavailable: " + privateDirectoryFailure(root, refused));
  }
  std::unique_ptr<DIR, DirCloser> dir(::opendir(root.c_str()));
  if (!dir) return unavailable;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name.size() >= kProfileSuffix.size() && name.ends_with(kProfileSuffix))
      names.emplace_back(name.substr(0, name.size() - kProfileSuffix.size()));
  }
  // Byte order of UTF-8 is the order of the code points.
  std::sort(names.begin(), names.end());
  return ok({{"operation", "profile_list"},
             {"profiles", names},
             {"count", names.size()},
             {"registry", "local_files_only"},
             {"online_registry", false}});
}

Json profileShow(OperationContext& context, const Json& request) {
  const std::optional<std::string> name = safeProfileName(request);
  if (!name) {
    return failure("invalid_profile_name",
                   "profile name must contain only letters, digits, dot, dash, or underscore");
  }
  std::optional<Json> profile = readProfile(context, *name);
  if (!profile || !profile->is_object()) return profileUnavailable();
  return ok({{"operation", "profile_show"}, {"name", *name}, {"profile", std::move(*profile)}});
}

Json profileRun(OperationContext& context, const Json& request) {
  const std::optional<std::string> name = safeProfileName(request);
  if (!name) {
    return failure("invalid_profile_name",
                   "profile name must contain only letters, digits, dot, dash, or underscore");
  }
  const std::optional<Json> profile = readProfile(context, *name);
  if (!profile) return profileUnavailable();
  const Json* steps = jsonMemberOfType(*profile, "steps", Json::value_t::array);
  if (steps == nullptr || !std::all_of(steps->begin(), steps->end(),
                                       [](const Json& step) { return step.is_object(); })) {
    return failure("invalid_profile", "local profile must contain a steps array");
  }
  return replayTrajectory(context, {{"op", "trajectory_replay"},
                                    {"steps", *steps},
                                    {"dry_run", jsonIsTrue(request, "dry_run")}});
}

}  // namespace orvanel::engine
