// Locations computed from the bundle, the environment and the home folder; only
// isSourceCheckout looks at the file system.
#include "app/core/paths/runtime_paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/private_directory.h"

namespace orvanel::app {
namespace {

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". The root is its
// own parent, so climbing too far stays at "/" instead of failing.
std::string parentFolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A path ending in a slash has an empty last component, so callers pass normalised paths.
std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string_view trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

RuntimePaths RuntimePaths::make(const std::string& bundleLocation, const Environment& environment,
                                const UserFolder& data,
                                const std::function<bool(const std::string&)>& isCheckout) {
  // The name checks below compare single components, which works only once "." and ".." parts and
  // doubled slashes are gone.
  const std::string bundle = lexicallyNormalPath(bundleLocation);
  RuntimePaths paths;
  paths.resources = bundle + "/Contents/Resources";
  paths.helpers = bundle + "/Contents/Helpers";
  paths.bundle = bundle;
  paths.dataFolder = data;
  paths.data = paths.dataFolder.path();
  if (auto repo = lookup(environment, "CORVANTIS_REPO"); repo && !repo->empty()) {
    std::string path = *repo;
    if (path[0] != '/') {
      // A relative repository is taken from the current folder, as a file URL would be.
      char folder[PATH_MAX];
      // If the current folder cannot be determined, the path stays relative and is normalised as
      // it is.
      if (::getcwd(folder, sizeof folder) != nullptr) path = std::string(folder) + "/" + path;
    }
    paths.repository = lexicallyNormalPath(path);
    return paths;
  }
  const std::string a = parentFolderOf(bundle);
  const std::string b = parentFolderOf(a);
  const std::string c = parentFolderOf(b);
  // For /r/packages/mac/build/App.app, a is /r/packages/mac/build, b is /r/packages/mac and c is
  // /r/packages, so the repository is /r. The names alone decide; the disk is not consulted.
  if (a != "/" && b != "/" && c != "/" && lastComponent(a) == "build" && lastComponent(b) == "mac" &&
      lastComponent(c) == "packages") {
    paths.repository = parentFolderOf(c);
    return paths;
  }
  // A program built in a checkout runs from R/build/bin (or R/build-release/bin).
  if (isCheckout && a != "/" && lastComponent(bundle) == "bin" &&
      (lastComponent(a) == "build" || lastComponent(a) == "build-release") && isCheckout(b)) {
    paths.repository = b;
  }
  return paths;
}

std::string RuntimePaths::hands() const {
  if (repository) return *repository + (*repository == "/" ? "" : "/") + ".venv/bin/corvantis";
  return resources + "/python/bin/corvantis";
}

std::string RuntimePaths::orvanel(const Environment& environment, const std::string& home,
                                  const std::function<bool(const std::string&)>& isExecutable) const {
  if (isRelease()) return helpers + "/orvanel";
  if (auto bin = lookup(environment, "ORVANEL_BIN")) return *bin;
  const std::string installed = lexicallyNormalPath(home + "/.local/bin/orvanel");
  if (!isExecutable || isExecutable(installed)) return installed;
  // A build that nothing installed runs the launcher it built beside itself.
  const std::string built = (bundle == "/" ? std::string() : bundle) + "/orvanel";
  return isExecutable(built) ? built : installed;
}

Environment RuntimePaths::readEnvironment(
    const std::function<std::optional<std::string>(const std::string&)>& reader) const {
  // This check also guards the dereference of repository in the next statement, since a release
  // build has none.
  if (isRelease()) return {};
  const std::optional<std::string> text = reader(*repository + (*repository == "/" ? "" : "/") + ".env");
  if (!text) return {};
  return parseDotEnv(*text);
}

// A line such as NAME = "a b" gives NAME the value a b, and X=a=b gives X the value a=b, because
// only the first equals sign divides. A "#" starts a comment only at the beginning of a line;
// after a value it is part of the value. Quotes are stripped without any escape handling.
Environment parseDotEnv(std::string_view text) {
  Environment values;
  std::size_t start = 0;
  // The comparison admits start == size, which yields one last empty line that is skipped. Setting
  // start past the end then stops the loop, also for an empty text.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // CRLF files read like LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimBlanks(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimBlanks(line.substr(0, equals));
    std::string_view value = trimBlanks(line.substr(equals + 1));
    // The length check keeps a lone quote, which is both first and last character, from being
    // taken for a pair; size() - 2 would wrap around for it.
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'')) {
      value = value.substr(1, value.size() - 2);
    }
    values[std::string(key)] = std::string(value);
  }
  return values;
}

std::string bundleOfExecutable(const std::string& realPath) {
  const std::string folder = parentFolderOf(realPath);
  if (lastComponent(realPath) == "OrvanelCorvantis" && lastComponent(folder) == "MacOS" &&
      lastComponent(parentFolderOf(folder)) == "Contents") {
    return parentFolderOf(parentFolderOf(folder));
  }
  return folder;
}

bool isExecutableProgram(const std::string& path) {
  struct stat status {};
  // The regular-file test is needed because X_OK on a directory means it may be searched, so a
  // folder would otherwise pass as a program.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isSourceCheckout(const std::string& folder) {
  struct stat status {};
  const std::string script = (folder == "/" ? std::string() : folder) + "/orvanel.sh";
  return ::stat(script.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace orvanel::app
