// Result<T, E>: a value or an error, the way failures cross module boundaries without
// exceptions. Status<E> is the same for a step that yields nothing. Each domain keeps its
// own error struct (KnowledgeError, CDPError, SocketError, LocalToolError) and names its
// results as aliases of this one template.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvanel {

// The error of a plain Result<T>: one message, "context: text".
struct Error {
  std::string message;
};

// A value of type T or an error of type E. With the default E (a message), errors are made
// from Error{"..."} so that Result<std::string> stays unambiguous; error() then returns the
// message itself.
template <typename T, typename E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error)
    requires std::is_same_v<E, std::string>
      : state_(std::in_place_index<1>, std::move(error.message)) {}
  Result(E error)
    requires(!std::is_same_v<E, std::string> && !std::is_same_v<E, T>)
      : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Precondition: ok().
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  // Precondition: !ok().
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// Success without a value, or an error of type E.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(Error error)
    requires std::is_same_v<E, std::string>
      : error_(std::move(error.message)) {}
  Result(E error)
    requires(!std::is_same_v<E, std::string>)
      : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Precondition: !ok().
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

template <typename E = std::string>
using Status = Result<void, E>;

}  // namespace orvanel
