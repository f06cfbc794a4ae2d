// The JSON form of a source record reference.
#include "knowledge/model/source_record_reference.h"

namespace orvanel::knowledge {

Json SourceRecordReference::json() const {
  return Json{{"path", path}, {"offset", offset}, {"length", length}, {"sha256", sha256}};
}

}  // namespace orvanel::knowledge
