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

// The extraction scripts, each a function the engine calls at once with its arguments.
// (selector, limit): content elements as {index, tag, text, href, title, aria}.
extern const std::string_view webHarvestFunction;
// (limit): media sources as {tag, src, type, poster, alt}, those without a source dropped.
extern const std::string_view webMediaFunction;
// (queries): one member per query name with the first match's value or all of them.
extern const std::string_view webBatchFunction;
// (count): the last resource timeline entries.
extern const std::string_view webResourceTimelineFunction;
// (count, bodyMaxBytes), asynchronous: the same entries with same-origin bodies fetched again.
extern const std::string_view webResourceRefetchFunction;

}  // namespace orvanel::engine
