// The engine's page scripts. Their texts live in engine/browser/scripts/ and are embedded
// by the build, so benchmarks can load the very same files. The descriptor and the act
// function both get the label and role rules of scripts/label_rules.js as a prelude, so the
// act step recomputes exactly the label and role the snapshot gave.
#pragma once

#include <string_view>

namespace orvanel::engine {

// An expression: the first 1000 visible interactive elements of the top document, as an
// array (a remote object when evaluated by reference).
extern const std::string_view webSnapshotCollectorScript;

// A function declaration called on that array: one descriptor {"selector", "label",
// "role", "enabled", "frame"} per element, in array order.
extern const std::string_view webElementDescriptorFunction;

// A function declaration called on one element with (selector, expected label, expected
// role, verb, value, perform): validates the element and, when perform is true, clicks it
// or sets its value.
extern const std::string_view webActFunction;

}  // namespace orvanel::engine
