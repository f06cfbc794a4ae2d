// The text of "type", "paste" and "clipboard-write" taken from standard input, so that a
// program that starts the engine never has to put a password or other secret text on a
// command line, where every local user can read it (/proc/PID/cmdline).
#pragma once

#include <cstddef>
#include <optional>

#include "base/json.h"
#include "engine/protocol/argument_readers.h"

namespace orvanel::engine {

// The most text read from standard input: the service's request limit.
inline constexpr std::size_t kMaximumStandardInputText = 1'048'576;

// When word 0 of `words` is "type", "paste" or "clipboard-write" and word 1 is exactly
// "--stdin", replaces word 1 by everything `fd` gives until its end, unchanged (a last line
// feed included), with invalid UTF-8 replaced as on the command line. Other words are left
// alone. Fails with "invalid_request" when the input cannot be read or exceeds
// kMaximumStandardInputText bytes; `words` is then unchanged.
std::optional<Json> takeTextFromStandardInput(Words& words, int fd);

}  // namespace orvanel::engine
