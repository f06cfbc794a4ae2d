// Which running applications a user's application text names.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace orvanel::engine {

// The applications, in the given order, whose appSearchKey of the name, or else of the
// bundle identifier, equals `key` (already an appSearchKey) under canonical equivalence;
// only when none does, those whose key of the name or of the bundle identifier contains
// `key`. A missing name or identifier counts as empty text; the empty key contains nothing
// (it still equals an empty name). Never fails.
std::vector<platform::RunningApplication> matchingApplications(
    const std::vector<platform::RunningApplication>& applications, const std::string& key);

}  // namespace orvanel::engine
