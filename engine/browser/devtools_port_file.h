// The port file "DevToolsActivePort" a Chromium-family browser writes into its profile:
// the DevTools port on the first non-empty line, the browser's WebSocket path on the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/browser/cdp_error.h"

namespace orvanel::engine {

inline constexpr std::size_t kPortFileMaxBytes = 4096;

// Reads the file without following a symbolic link in its last component. It must be a
// regular file of the effective user holding at most 4096 bytes of UTF-8; else
// Orvanel.CDP 14 with the sentence naming what failed.
CDPResult<std::string> readDevToolsActivePort(const std::string& path);

// The port of the first non-empty line (lines end at LF, VT, FF, CR, CRLF, U+0085, U+2028
// or U+2029): an optional sign, then decimal digits only, in 1...65535. Nothing otherwise.
std::optional<std::uint16_t> devToolsPortFromText(std::string_view text);

// The non-empty lines of the text, split at the same line breaks.
std::vector<std::string_view> devToolsPortFileLines(std::string_view text);

}  // namespace orvanel::engine
