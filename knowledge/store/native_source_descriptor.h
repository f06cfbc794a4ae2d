// NativeSourceDescriptor: where the native transcript of an indexed session lies.
#pragma once

#include <string>

#include "knowledge/model/provider.h"

namespace orvanel::knowledge {

struct NativeSourceDescriptor {
  // The transcript file's path (for an OpenCode session, the provider's database file).
  std::string url;
  // The provider whose native format the file has.
  Provider provider = Provider::kCodex;
  // The session's public id.
  std::string sessionID;
};

}  // namespace orvanel::knowledge
