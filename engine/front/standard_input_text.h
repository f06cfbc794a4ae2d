// The text of "type", "paste" and "clipboard-write" taken from standard input, so that a
// program that starts the engine never has to put a password or other secret text on a
// command line, where every local user can read it (/proc/PID/cmdline).
#pragma once

#include <cstddef>
#include <optional>

#include "base/json.h"
#include "engine/protocol/argument_readers.h"

namespace orvanel::engine {

// The most text read from standard input: the service's request limit. No longer text can
// fit the request line once the request's other keys are added.
inline constexpr std::size_t kMaximumStandardInputText = 1'048'576;

// Whether `words` ask for the text of "type", "paste" or "clipboard-write" from standard
// input: word 0 is one of those verbs and word 1 is exactly "--stdin".
bool takesTextFromStandardInput(const Words& words);

// When takesTextFromStandardInput(words), replaces word 1 by everything `fd` gives until
// its end, unchanged (a last line feed included), with invalid UTF-8 replaced as on the
// command line. Other words are left alone. Fails with "invalid_request" when the input
// cannot be read or exceeds kMaximumStandardInputText bytes (then with the message of
// standardInputRequestTooLong); `words` is then unchanged.
std::optional<Json> takeTextFromStandardInput(Words& words, int fd);

// One limit for text from standard input, whether a service runs or not: the request that
// carries it must fit the service's request line (LocalSocket::kMaximumRequestBytes before
// the line feed) once encoded, where every line feed and quote takes two bytes and every
// other control character six. Nothing when `request` fits; otherwise the
// "invalid_request" failure that says the text is too long, before anything is sent.
std::optional<Json> standardInputRequestTooLong(const Json& request);

}  // namespace orvanel::engine
