// KnowledgeError: the one failure value of the knowledge module, and KnowledgeResult<T>,
// the value-or-error every knowledge operation returns instead of throwing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/json.h"
#include "base/result.h"
#include "knowledge/model/codes/knowledge_error_codes.h"

namespace orvanel::knowledge {

struct KnowledgeError {
  std::string code;     // one of codes:: (codes/knowledge_error_codes.h)
  std::string message;  // one English sentence
  // The errno of the failed system call the error stands for, when one does and it was
  // kept; 0 otherwise. Never printed: it lets a caller tell a passing want of the process
  // (lackedDescriptors) from a verdict on the store.
  int systemError = 0;

  // The error document: {"ok": false, "protocol", "remote": false, "error": {"code",
  // "message"}}; a code ending in "_commit_unknown" adds "commit_dispatched" = true,
  // "retry_safe" = false and "exactly_once" = null.
  Json payload() const;
};

// `error` with `systemError` set to `number` (an errno value).
KnowledgeError withSystemError(KnowledgeError error, int number);

// True when the error stands for a system call that failed for want of a file descriptor:
// EMFILE (the process has none left) or ENFILE (the system has none). It says nothing
// about the file that was being opened.
bool lackedDescriptors(const KnowledgeError& error);

// True for the failures that end an index run as a whole instead of counting against one
// source file: the run's deadline (index_timeout), a store that cannot be written, and a
// want of file descriptors (lackedDescriptors), which is no fault of the file.
bool endsIndexRun(const KnowledgeError& error);

// A value, or the KnowledgeError that prevented it; KnowledgeResult<void> for a step
// without a value.
template <typename T>
using KnowledgeResult = Result<T, KnowledgeError>;

using KnowledgeStatus = KnowledgeResult<void>;

}  // namespace orvanel::knowledge
