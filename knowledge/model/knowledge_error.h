// KnowledgeError: the one failure value of the knowledge module, and KnowledgeResult<T>,
// the value-or-error every knowledge operation returns instead of throwing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/json.h"

namespace orvanel::knowledge {

struct KnowledgeError {
  std::string code;     // snake_case, such as "store_file_unsafe"
  std::string message;  // one English sentence

  // The error document: {"ok": false, "protocol", "remote": false, "error": {"code",
  // "message"}}; a code ending in "_commit_unknown" adds "commit_dispatched" = true,
  // "retry_safe" = false and "exactly_once" = null.
  Json payload() const;
};

template <typename T>
class [[nodiscard]] KnowledgeResult {
 public:
  KnowledgeResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  KnowledgeResult(KnowledgeError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Precondition: ok().
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  // Precondition: !ok().
  const KnowledgeError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, KnowledgeError> state_;
};

// Success without a value, or a KnowledgeError.
template <>
class [[nodiscard]] KnowledgeResult<void> {
 public:
  KnowledgeResult() = default;
  KnowledgeResult(KnowledgeError error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Precondition: !ok().
  const KnowledgeError& error() const { return *error_; }

 private:
  std::optional<KnowledgeError> error_;
};

using KnowledgeStatus = KnowledgeResult<void>;

}  // namespace orvanel::knowledge
