// The values that go into and come out of an SQLite database: SQLiteValue (one bound
// parameter), SQLiteColumn (one result cell) and SQLiteRow (one result row with typed,
// non-converting accessors).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvanel {

// The value bound to one "?" parameter. Text is bound with its byte length, so text that
// holds NUL characters is stored whole.
class SQLiteValue {
 public:
  using Variant = std::variant<std::string, std::int64_t, double, std::nullptr_t>;

  SQLiteValue(std::string text) : value_(std::move(text)) {}
  SQLiteValue(const char* text) : value_(std::string(text)) {}
  // Each alternative is constructed in place: a temporary variant moved into the member
  // makes GCC 12 warn about the string alternative of a number.
  static SQLiteValue text(std::string value) {
    return SQLiteValue(std::in_place_type<std::string>, std::move(value));
  }
  static SQLiteValue integer(std::int64_t value) {
    return SQLiteValue(std::in_place_type<std::int64_t>, value);
  }
  static SQLiteValue real(double value) { return SQLiteValue(std::in_place_type<double>, value); }
  static SQLiteValue null() { return SQLiteValue(std::in_place_type<std::nullptr_t>, nullptr); }

  const Variant& value() const { return value_; }

 private:
  template <typename T, typename V>
  SQLiteValue(std::in_place_type_t<T> type, V&& value) : value_(type, std::forward<V>(value)) {}
  Variant value_;
};

// One result cell: null (distinct from every string and number), an integer, a real or
// a text.
struct SQLiteColumn {
  std::variant<std::nullptr_t, std::int64_t, double, std::string> value;
};

// One result row: (column name, cell) pairs in the statement's column order, names as
// SQLite reports them. Names need not be unique; lookups take the first match.
struct SQLiteRow {
  std::vector<std::pair<std::string, SQLiteColumn>> columns;

  // The text of the named column; "" when it is missing or not text (no conversion).
  std::string string(std::string_view name) const;
  // The integer of the named column; 0 when missing or not an integer (no conversion).
  std::int64_t int64(std::string_view name) const;
  // The real of the named column, an integer converted; 0.0 when missing, text or null.
  double doubleValue(std::string_view name) const;
  // True only when the column exists and holds null.
  bool isNull(std::string_view name) const;
  // The cells in order, without their names.
  std::vector<SQLiteColumn> values() const;

 private:
  const SQLiteColumn* find(std::string_view name) const;
};

}  // namespace orvanel
