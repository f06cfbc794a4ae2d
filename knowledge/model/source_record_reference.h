// SourceRecordReference: where the full raw record of an externalized block lives.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

namespace orvanel::knowledge {

struct SourceRecordReference {
  std::string path;         // the file holding the record
  std::int64_t offset = 0;  // byte offset of the record in that file
  std::int64_t length = 0;  // the record's length in bytes
  std::string sha256;       // lowercase hexadecimal SHA-256 of the record's bytes

  // {"path", "offset", "length", "sha256"}.
  Json json() const;
};

}  // namespace orvanel::knowledge
