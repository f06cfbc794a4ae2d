// Typed access to result cells; no accessor converts text to numbers or back.
#include "base/sqlite/sqlite_row.h"

namespace orvanel {

// Scans in column order, so a later column with a repeated name is reachable only through
// values(). The pointer aims into `columns` and is good only until that vector changes.
const SQLiteColumn* SQLiteRow::find(std::string_view name) const {
  for (const auto& [columnName, column] : columns) {
    if (columnName == name) return &column;
  }
  return nullptr;
}

std::string SQLiteRow::string(std::string_view name) const {
  const SQLiteColumn* column = find(name);
  if (column == nullptr) return "";
  const std::string* text = std::get_if<std::string>(&column->value);
  return text ? *text : std::string();
}

std::int64_t SQLiteRow::int64(std::string_view name) const {
  const SQLiteColumn* column = find(name);
  if (column == nullptr) return 0;
  // A real is not truncated: a cell holding 2.0 gives 0, the same answer as a stored 0 or a
  // missing column.
  const std::int64_t* number = std::get_if<std::int64_t>(&column->value);
  return number ? *number : 0;
}

double SQLiteRow::doubleValue(std::string_view name) const {
  const SQLiteColumn* column = find(name);
  if (column == nullptr) return 0.0;
  if (const double* real = std::get_if<double>(&column->value)) return *real;
  // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
  if (const std::int64_t* number = std::get_if<std::int64_t>(&column->value)) {
    return static_cast<double>(*number);
  }
  return 0.0;
}

bool SQLiteRow::isNull(std::string_view name) const {
  const SQLiteColumn* column = find(name);
  return column != nullptr && std::holds_alternative<std::nullptr_t>(column->value);
}

// The cells are copies, so they stay usable after the row is gone.
std::vector<SQLiteColumn> SQLiteRow::values() const {
  std::vector<SQLiteColumn> cells;
  cells.reserve(columns.size());
  for (const auto& entry : columns) cells.push_back(entry.second);
  return cells;
}

}  // namespace orvanel
