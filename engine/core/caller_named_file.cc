// The path is compared with the engine's own files twice: as written, and with the links
// of its existing folders resolved, so that a linked folder cannot lead a write in.
#include "engine/core/caller_named_file.h"

#include <stdlib.h>

#include <memory>

#include "base/exclusive_file.h"
#include "base/private_directory.h"
#include "engine/audit/audit_log.h"
#include "knowledge/runtime/knowledge_configuration.h"

namespace orvanel::engine {
namespace {

// `path` (absolute, normalised) with the links of its deepest existing folder resolved;
// the part that does not exist yet is kept as written.
std::string resolvedExistingPart(const std::string& path) {
  std::string head = path;
  std::string tail;
  while (!head.empty() && head != "/") {
    std::unique_ptr<char, decltype(&::free)> real(::realpath(head.c_str(), nullptr), ::free);
    if (real) return lexicallyNormalPath(std::string(real.get()) + tail);
    const std::size_t slash = head.rfind('/');
    tail = head.substr(slash) + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
  return path;
}

bool touchesAny(const std::string& path, const std::vector<std::string>& roots) {
  const std::string resolved = resolvedExistingPart(path);
  for (const std::string& root : roots) {
    const std::string resolvedRoot = resolvedExistingPart(root);
    for (const std::string* candidate : {&path, &resolved}) {
      if (isPathOnOrBelow(*candidate, root) || isPathOnOrBelow(*candidate, resolvedRoot)) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> enginePrivatePaths(const Environment& environment) {
  const std::string log = AuditLog::path(environment);
  std::vector<std::string> paths = {log, log + ".lock", log + ".1", log + ".2", log + ".3"};
  const auto knowledge = knowledge::KnowledgeConfiguration::fromEnvironment(environment);
  if (knowledge.ok()) paths.push_back(lexicallyNormalPath(knowledge.value().storeDirectory));
  return paths;
}

Result<std::string, CallerNamedFileError> writeCallerNamedFile(const std::string& path,
                                                               std::string_view bytes,
                                                               std::string_view what,
                                                               std::string_view writeFailedCode,
                                                               const Environment& environment) {
  if (path.empty() || path.front() != '/')
    return CallerNamedFileError{"invalid_path", std::string(what) + " must be an absolute path"};
  const std::string normal = lexicallyNormalPath(path);
  if (touchesAny(normal, enginePrivatePaths(environment))) {
    return CallerNamedFileError{"invalid_path",
                                std::string(what) + " may not be one of the engine's own files"};
  }
  const Status<FileCreateError> created = createFileExclusively(normal, bytes);
  if (!created.ok())
    return CallerNamedFileError{std::string(writeFailedCode), created.error().message};
  return normal;
}

}  // namespace orvanel::engine
