// Dispatching a format name to its provider row's encoder.
#include "knowledge/readers/session_translation_by_format.h"

#include <optional>

#include "knowledge/readers/provider_rows.h"
#include "knowledge/readers/session_translation.h"

namespace orvanel::knowledge::SessionTranslation {

KnowledgeResult<Json> translate(const std::string& format, const Json& session,
                                const Json& lineage) {
  if (format == "canonical") return translateToCanonical(session, lineage);
  if (const std::optional<Provider> provider = providerFromRawValue(format)) {
    return providerRow(*provider).translate(session, lineage);
  }
  return KnowledgeError{codes::kUnsupportedFormat, "Unsupported translation format"};
}

}  // namespace orvanel::knowledge::SessionTranslation
