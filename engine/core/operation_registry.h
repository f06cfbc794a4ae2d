// OperationRegistry: the engine's operations, as the feature folders contribute them, and
// every list derived from them (the doctor's capability list, the verbs, the namespace
// words, the plan steps, the recordable operations, the undo kinds, the caller-named-file
// writers). Fixed after construction; any thread may read it.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "engine/core/operation.h"

namespace orvanel::engine {

class OperationRegistry {
 public:
  // The rows of every family, in the order given. Names and verbs are unique.
  explicit OperationRegistry(std::initializer_list<std::span<const Operation>> families);

  std::span<const Operation> operations() const { return rows_; }

  // The row of an operation name, or nullptr.
  const Operation* find(std::string_view name) const;

  // The row whose command-line verb is `verb`, or nullptr; never a service-only row.
  const Operation* forVerb(std::string_view verb) const;

  // The verb a namespace word stands for ("browser", "tabs" → "web-targets"), or nothing.
  std::optional<std::string> verbForNamespaceWord(std::string_view space,
                                                  std::string_view word) const;

  // Every listed operation name by its doctor position: all but "ping" and "doctor".
  Json doctorCapabilities() const;

  // Whether `name` is an operation an input plan may run as a step.
  bool isPlanStep(std::string_view name) const;

  // Whether `name` is an operation a trajectory records and replays and an effect trace
  // accepts.
  bool isRecordable(std::string_view name) const;

  // What undo keeps of a successful run of `name`; kNone for an unknown name.
  UndoKind undoKind(std::string_view name) const;

  // The rows that write a file their caller names, in registry order.
  std::vector<const Operation*> callerNamedFileWriters() const;

 private:
  std::vector<Operation> rows_;
};

// The command-line verb of a row: its own, else its name with every "_" turned into "-".
std::string verbOf(const Operation& row);

// True when the request is a mutation: its row is mutating and, for a row that mutates
// only with a named text, the request holds that key as a text.
bool isMutation(const Operation& row, const Json& request);

// True when a reply lost on its way back may hide an effect: a mutation (isMutation) that is
// not a dry run ("dry_run" the boolean true) and, for one whose effect is optional, whose
// allowing boolean is true.
bool mayHaveEffect(const Operation& row, const Json& request);

}  // namespace orvanel::engine
