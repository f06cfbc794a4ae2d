// OpenCodeReadLimits and OpenCodeReadBudget: how much one read of an OpenCode database (or
// of a translated OpenCode document) may hold, and the running count of one read.
#pragma once

#include <cstdint>

#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge {

struct OpenCodeReadLimits {
  std::int64_t maximumDatabaseBytes = 0;  // the database file and its journals together
  std::int64_t maximumRows = 0;           // result rows over all queries of one read
  std::int64_t maximumResultBytes = 0;    // cell bytes over all queries of one read
  std::int64_t maximumCellBytes = 0;      // one cell

  // 2 GiB of files, 500,000 rows, 128 MiB of cells, 64 MiB per cell: what every caller
  // passes.
  static OpenCodeReadLimits standard();
};

// The rows and cell bytes counted so far in one read; it only grows.
class OpenCodeReadBudget final {
 public:
  explicit OpenCodeReadBudget(OpenCodeReadLimits limits) : limits_(limits) {}

  // Counts one more row. opencode_result_too_large "OpenCode queries exceeded the aggregate
  // row limit" when maximumRows rows are already counted (nothing counted then).
  KnowledgeStatus countRow();
  // Counts a cell of `size` bytes. opencode_result_too_large "OpenCode queries exceeded the
  // aggregate byte limit" when the cell alone exceeds maximumCellBytes or the total would
  // exceed maximumResultBytes (nothing counted then).
  KnowledgeStatus countCell(std::int64_t size);

  const OpenCodeReadLimits& limits() const { return limits_; }
  std::int64_t rows() const { return rows_; }
  std::int64_t bytes() const { return bytes_; }

 private:
  OpenCodeReadLimits limits_;
  std::int64_t rows_ = 0;
  std::int64_t bytes_ = 0;
};

}  // namespace orvanel::knowledge
