// The row and byte budget of one OpenCode read.
#include "knowledge/opencode/opencode_read_limits.h"

namespace orvanel::knowledge {

OpenCodeReadLimits OpenCodeReadLimits::standard() {
  return OpenCodeReadLimits{2147483648, 500000, 134217728, 67108864};
}

KnowledgeStatus OpenCodeReadBudget::countRow() {
  if (rows_ >= limits_.maximumRows) {
    return KnowledgeError{codes::kOpencodeResultTooLarge,
                          "OpenCode queries exceeded the aggregate row limit"};
  }
  ++rows_;
  return {};
}

KnowledgeStatus OpenCodeReadBudget::countCell(std::int64_t size) {
  // Written as a difference so that no sum can overflow.
  if (size > limits_.maximumCellBytes || bytes_ > limits_.maximumResultBytes ||
      limits_.maximumResultBytes - bytes_ < size) {
    return KnowledgeError{codes::kOpencodeResultTooLarge,
                          "OpenCode queries exceeded the aggregate byte limit"};
  }
  bytes_ += size;
  return {};
}

}  // namespace orvanel::knowledge
