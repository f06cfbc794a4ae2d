// The inputs of a taught skill as the model hands them over ("inputs_json"), and the brief
// that names a running skill.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace orvanel::app {

// The members of `inputsJson` when it is a JSON object, each value made text: a string
// stays as it is; numbers, true, false, null, arrays and objects become their compact JSON
// text from the shared writer (`40`, `2.5`, `true`, `null`, `[1,2]`). Anything that is not
// an object gives no inputs.
std::map<std::string, std::string> skillInputs(std::string_view inputsJson);

// "skill " + name + " " + the inputs as a map: `["amount": "40", "month": "May"]`, entries
// in byte order of their keys joined by ", ", key and value each written as a JSON string
// by the shared writer; `[:]` without inputs.
std::string skillBrief(const std::string& name, const std::map<std::string, std::string>& inputs);

}  // namespace orvanel::app
