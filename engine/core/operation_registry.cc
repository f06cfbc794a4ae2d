// The registry keeps the rows in one vector; lookups are linear because the lists are short
// and read once per request.
#include "engine/core/operation_registry.h"

#include <algorithm>

#include "base/json_members.h"

namespace orvanel::engine {
// Copies each family's rows into one vector, in the order given, and answers questions about
// operations by scanning it from the front, so of two rows that both fit, the first wins. The
// lookups by name build on find, and both verb lookups go through verbOf, so a row without a verb
// of its own is treated alike in each. Row pointers handed out point into that vector and must not
// outlive the registry. The two closing functions judge one row against one request and need no
// registry.
OperationRegistry::OperationRegistry(std::initializer_list<std::span<const Operation>> families) {
  for (std::span<const Operation> family : families)
    rows_.insert(rows_.end(), family.begin(), family.end());
}

const Operation* OperationRegistry::find(std::string_view name) const {
  for (const Operation& row : rows_) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

const Operation* OperationRegistry::forVerb(std::string_view verb) const {
  for (const Operation& row : rows_) {
    // A service-only row is passed over even when its verb fits, and the scan goes on.
    if (!row.serviceOnly && verbOf(row) == verb) return &row;
  }
  return nullptr;
}

std::optional<std::string> OperationRegistry::verbForNamespaceWord(std::string_view space,
                                                                   std::string_view word) const {
  for (const Operation& row : rows_) {
    for (const NamespaceWord& alias : row.aliases) {
      // An alias with an empty space is skipped, since it would otherwise match a caller's empty
      // space.
      if (!alias.space.empty() && alias.space == space && alias.word == word) return verbOf(row);
    }
  }
  return std::nullopt;
}

Json OperationRegistry::doctorCapabilities() const {
  std::vector<const Operation*> listed;
  for (const Operation& row : rows_) {
    // A position of 0 or less keeps a row out of the list.
    if (row.doctorPosition > 0 && !row.serviceOnly) listed.push_back(&row);
  }
  // std::sort is not stable, so rows that share a position may come out in either order.
  std::sort(listed.begin(), listed.end(), [](const Operation* a, const Operation* b) {
    return a->doctorPosition < b->doctorPosition;
  });
  Json names = Json::array();
  for (const Operation* row : listed) names.push_back(std::string(row->name));
  return names;
}

bool OperationRegistry::isPlanStep(std::string_view name) const {
  const Operation* row = find(name);
  return row != nullptr && row->planStep;
}

bool OperationRegistry::isRecordable(std::string_view name) const {
  const Operation* row = find(name);
  return row != nullptr && row->recordable;
}

UndoKind OperationRegistry::undoKind(std::string_view name) const {
  const Operation* row = find(name);
  return row != nullptr ? row->undo : UndoKind::kNone;
}

std::vector<const Operation*> OperationRegistry::callerNamedFileWriters() const {
  std::vector<const Operation*> writers;
  for (const Operation& row : rows_) {
    if (row.writesCallerNamedFile) writers.push_back(&row);
  }
  return writers;
}

std::string verbOf(const Operation& row) {
  if (!row.verb.empty()) return std::string(row.verb);
  std::string verb(row.name);
  std::replace(verb.begin(), verb.end(), '_', '-');
  return verb;
}

bool isMutation(const Operation& row, const Json& request) {
  if (!row.mutating) return false;
  if (row.mutatingOnlyWith.empty()) return true;
  // A null or a number under the key does not count, so such a request is no mutation.
  const Json* named = jsonMember(request, row.mutatingOnlyWith);
  return named != nullptr && named->is_string();
}

bool mayHaveEffect(const Operation& row, const Json& request) {
  if (!isMutation(row, request) || jsonIsTrue(request, "dry_run")) return false;
  return row.effectOnlyWith.empty() || jsonIsTrue(request, row.effectOnlyWith);
}

}  // namespace orvanel::engine
