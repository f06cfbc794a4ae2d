// The chat text inside a zip export, read with /usr/bin/unzip under the bounded runner. unzip
// takes both the zip's name and a member's as wildcard patterns: neither reaches it as the
// caller wrote it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/result.h"

namespace orvanel::engine {

// The member names of `listing` (unzip -Z1 output, decoded with invalid bytes replaced) that
// can be the chat: ending in ".txt" in any case, not absolute, no ".." component.
std::vector<std::string> chatMemberCandidates(std::string_view listing);

// The member name as unzip's extraction reads it, matching only that member: a backslash
// before every "\", "[", "]", "*" and "?", and before a leading "-".
std::string unzipLiteralName(std::string_view name);

// The environment unzip runs with: `environment` without UNZIP and UNZIPOPT, whose default
// options would otherwise change what is extracted.
Environment unzipEnvironment(Environment environment);

// The path unzip is given for the zip open at `zipFd` in this process: its /proc entry,
// which holds no wildcard character and opens that very file, whatever is later renamed
// over the path the zip was opened by.
std::string unzipArchivePath(int zipFd);

// The bytes of the one chat member of the zip open at `zipFd` (which must stay open until the
// call returns). Fails with "not a zip archive" when unzip cannot list it, "the zip holds no
// chat text (.txt)" or "the zip holds more than one .txt file" when not exactly one candidate
// member exists, the platform's text for EINVAL when the listing times out or passes its cap
// or the extraction fails; a launch failure passes on its own text.
Result<std::string> extractChatMember(int zipFd, const Environment& environment);

}  // namespace orvanel::engine
