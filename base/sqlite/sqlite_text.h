// Text in and out of SQLite statements by byte length: every text is bound with its size
// and copied by SQLite, every text cell is read with sqlite3_column_bytes, so texts that
// hold U+0000 survive whole.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel {

// Binds `text` to parameter `index`. Returns SQLite's result code.
inline int bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

inline int bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  return bindText(statement, index, std::string_view(text));
}

// Absent binds NULL.
inline int bindText(sqlite3_stmt* statement, int index, const std::optional<std::string>& text) {
  if (!text) return sqlite3_bind_null(statement, index);
  return bindText(statement, index, std::string_view(*text));
}

// The text of cell `column` of the current row; NULL reads as absent.
inline std::optional<std::string> columnText(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  const int size = sqlite3_column_bytes(statement, column);
  if (bytes == nullptr) return std::string();
  return std::string(bytes, static_cast<std::size_t>(size));
}

// As columnText, with NULL read as the empty text.
inline std::string columnTextOrEmpty(sqlite3_stmt* statement, int column) {
  return columnText(statement, column).value_or("");
}

}  // namespace orvanel
