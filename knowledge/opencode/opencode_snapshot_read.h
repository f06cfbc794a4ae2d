// The frame of every read of an OpenCode database: its file set bound and its identity
// checked, a read-only connection (an immutable one for a write-ahead-log database without
// log files), one read transaction around the body, and the identity checked again after.
#pragma once

#include <string>
#include <utility>

#include "knowledge/model/knowledge_error.h"
#include "knowledge/opencode/opencode_bound_files.h"
#include "knowledge/opencode/opencode_read_checks.h"
#include "knowledge/opencode/opencode_read_limits.h"
#include "knowledge/opencode/read_only_sqlite.h"

namespace orvanel::knowledge::opencode_read {

// Runs `body(connection, bound)` (returning a KnowledgeResult) inside one read transaction
// of the database at `database`. The checkpoint runs first and between the connection's
// steps; binding, identity, open and transaction errors end the read.
template <typename Body>
auto withSnapshot(const std::string& database, const OpenCodeReadLimits& limits,
                  const Checkpoint& checkpoint, Body&& body)
    -> decltype(body(std::declval<ReadOnlySQLite&>(), std::declval<const OpenCodeBoundFiles&>())) {
  using Result =
      decltype(body(std::declval<ReadOnlySQLite&>(), std::declval<const OpenCodeBoundFiles&>()));
  KnowledgeResult<OpenCodeBoundFiles> bound =
      OpenCodeBoundFiles::bind(database, limits.maximumDatabaseBytes);
  if (!bound) return bound.error();
  if (KnowledgeStatus passed = pass(checkpoint); !passed) return passed.error();
  if (KnowledgeStatus same = bound.value().validateIdentity(); !same) return same.error();
  const ReadOnlySQLite::OpenMode mode = bound.value().walModeWithoutLog()
                                            ? ReadOnlySQLite::OpenMode::kImmutable
                                            : ReadOnlySQLite::OpenMode::kReadOnly;
  Result result = [&]() -> Result {
    // The connection closes before the bound descriptors: closing a descriptor of a file
    // drops every POSIX lock this process holds on it, SQLite's included.
    KnowledgeResult<ReadOnlySQLite> connection =
        ReadOnlySQLite::open(bound.value().path(), limits, checkpoint, mode);
    if (!connection) return connection.error();
    return connection.value().readTransaction(
        [&] { return body(connection.value(), bound.value()); });
  }();
  if (!result) return result;
  // After the transaction too: a writer that started at its very end is seen here.
  if (KnowledgeStatus same = bound.value().validateIdentity(); !same) return same.error();
  return result;
}

}  // namespace orvanel::knowledge::opencode_read
