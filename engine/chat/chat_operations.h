// The chat archive operations: local chat-export archives, reached as "orvanel chat ...".
#pragma once

#include <span>

#include "engine/core/operation.h"

namespace orvanel::engine {

std::span<const Operation> chatOperations();

}  // namespace orvanel::engine
