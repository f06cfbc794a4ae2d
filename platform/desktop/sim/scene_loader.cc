// Scene validation: one pass over the document that checks every key and type and then
// builds the model; element ids that effects refer to are checked once all are known.
#include "platform/desktop/sim/scene_loader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <utility>

#include "base/base64.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/private_directory.h"
#include "base/regular_file.h"
#include "base/unicode_text.h"
#include "platform/desktop/key_chords.h"
#include "platform/desktop/sim/user_input_effect.h"

namespace orvanel::platform::sim {
namespace {

// Thrown only inside this file and turned into an Error by parseScene.
struct SceneProblem {
  // Holds the place and the problem in one text; parseScene puts the scene's path in front of it.
  std::string message;
};

// Joins the two with a space, so a problem is worded as the rest of a sentence:
// fail("apps[0].pid", "is required") reads "apps[0].pid is required". It leaves by throwing, which
// is why callers go straight on to use a value after the check without an else.
[[noreturn]] void fail(const std::string& place, const std::string& problem) {
  throw SceneProblem{place + " " + problem};
}

// The empty place stands for the scene itself, so member("", "apps") is "apps" and not ".apps",
// while member("apps[0]", "pid") is "apps[0].pid".
std::string member(const std::string& place, const std::string& key) {
  return place.empty() ? key : place + "." + key;
}

// Indexes count from zero, as in the JSON list: the second child of the first application is at
// "apps[0].children[1]".
std::string item(const std::string& place, std::size_t index) {
  return place + "[" + std::to_string(index) + "]";
}

// A path of the scene, absolute and lexically standardized; a relative one counts from the
// scene file's folder.
std::string sceneRelativePath(const std::string& text, const std::string& scenePath) {
  // Works on the text alone and asks the file system nothing, so the path need not exist. For a
  // scene at /s/desk.json, "pics/../a.png" becomes "/s/a.png" and "/b/c.png" stays as it is.
  std::filesystem::path value = text;
  if (value.is_relative()) value = std::filesystem::path(scenePath).parent_path() / value;
  // Normalizing keeps a trailing slash, so "/s/pics/" and "/s/pics" would still be two different
  // texts; the loop below makes them one. It stops at one character so that the root "/" does not
  // become empty.
  std::string standard = value.lexically_normal().string();
  while (standard.size() > 1 && standard.back() == '/') standard.pop_back();
  return standard;
}

// Run before an object's members are looked up, so that a wrong type is reported with its place.
// Otherwise the JSON library's own exception would end the parse, with a message that does not
// know where in the scene it happened.
void requireObject(const Json& value, const std::string& place) {
  if (!value.is_object()) fail(place, "must be an object");
}

// Run before a value is walked by index. The size of an object counts its members too, so a loop
// over size() would not notice the wrong type by itself.
void requireList(const Json& value, const std::string& place) {
  if (!value.is_array()) fail(place, "must be a list");
}

// Refuses misspelled keys instead of passing over them: "frontmots" in the first application gives
// "apps[0].frontmots is not a known key". It says nothing about keys that are absent, and an empty
// object passes, so callers check required keys themselves. It includes the object check, which
// callers therefore need not repeat.
void requireKeys(const Json& object, const std::string& place,
                 std::initializer_list<std::string_view> allowed) {
  requireObject(object, place);
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (std::string_view name : allowed) known = known || name == key;
    if (!known) fail(member(place, key), "is not a known key");
  }
}

// Takes JSON true and false alone; 0, 1, null and the text "true" are refused.
bool requireBool(const Json& value, const std::string& place) {
  if (!value.is_boolean()) fail(place, "must be a boolean");
  return value.get<bool>();
}

// Takes a number the JSON library holds as an integer, so 3.0, which it holds as a floating point
// number, is refused.
std::int64_t requireInteger(const Json& value, const std::string& place) {
  if (!value.is_number_integer()) fail(place, "must be an integer");
  // The library can hold a positive integer as unsigned, above what the signed result can carry.
  // 9223372036854775807 passes; one more is refused here, since the conversion below would turn it
  // into a negative number.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    fail(place, "is out of range");
  }
  return value.get<std::int64_t>();
}

// For counts, delays and flags, where 0 is a valid value.
std::int64_t requireNonNegative(const Json& value, const std::string& place) {
  const std::int64_t number = requireInteger(value, place);
  if (number < 0) fail(place, "must not be negative");
  return number;
}

// The range is checked on the 64-bit number before it is narrowed, so a number that is too large
// is refused and cannot turn into some other valid process id. Zero is refused as well; it is the
// value a RunningApplication has before its pid is set.
ProcessId requirePid(const Json& value, const std::string& place) {
  const std::int64_t number = requireInteger(value, place);
  if (number < 1 || number > std::numeric_limits<ProcessId>::max()) {
    fail(place, "must be a process id from 1 to 2147483647");
  }
  return static_cast<ProcessId>(number);
}

// Integers are taken too and become doubles. Neither sign nor size is checked, so a caller that
// needs a positive number, such as a display's scale or a snap grid, tests for it afterwards.
double requireNumber(const Json& value, const std::string& place) {
  if (!value.is_number()) fail(place, "must be a number");
  return value.get<double>();
}

// The empty text passes; where it has no meaning, as for an element's id, the caller refuses it.
std::string requireText(const Json& value, const std::string& place) {
  if (!value.is_string()) fail(place, "must be a text");
  return value.get<std::string>();
}

// A wrong entry is reported by its own index, for example "apps[0].refuse_notifications[1] must be
// a text". An empty list is valid and gives an empty result.
std::vector<std::string> requireTexts(const Json& value, const std::string& place) {
  requireList(value, place);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < value.size(); ++i)
    texts.push_back(requireText(value[i], item(place, i)));
  return texts;
}

// Takes any code that fits the type, 0 included; it does not check that the code is one the
// accessibility interface defines. The comparison is made in 64 bits, before the cast could cut
// the number.
AXError requireAXError(const Json& value, const std::string& place) {
  const std::int64_t code = requireInteger(value, place);
  if (code < std::numeric_limits<AXError>::min() || code > std::numeric_limits<AXError>::max()) {
    fail(place, "is out of range");
  }
  return static_cast<AXError>(code);
}

// All four members are required, and the sign of width and height is not checked.
Rect requireRect(const Json& value, const std::string& place) {
  requireKeys(value, place, {"x", "y", "width", "height"});
  Rect rect;
  // The two arrays run in parallel: index i picks both the key and the field it fills, so an entry
  // moved in one must move in the other. Index 2, for instance, reads "width" into rect.width.
  const char* names[] = {"x", "y", "width", "height"};
  double* fields[] = {&rect.x, &rect.y, &rect.width, &rect.height};
  for (int i = 0; i < 4; ++i) {
    const auto it = value.find(names[i]);
    if (it == value.end()) fail(member(place, names[i]), "is required");
    *fields[i] = requireNumber(*it, member(place, names[i]));
  }
  return rect;
}

// Only checks; the colour stays in the scene's JSON as it was written, in upper or lower case.
void requireColor(const Json& value, const std::string& place) {
  const std::string text = requireText(value, place);
  // "#1a2B3c" has seven characters and passes this step, while the short form "#fff" has four and
  // is refused. The size is tested first, so text[0] is not read from an empty text.
  bool good = text.size() == 7 && text[0] == '#';
  // Starts behind the "#" and ends at the first character that is no hexadecimal digit. The cast
  // to unsigned char is needed because isxdigit is undefined for negative values, which the bytes
  // of non-ASCII text can be where char is signed.
  for (std::size_t i = 1; good && i < text.size(); ++i)
    good = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
  if (!good) fail(place, "must be a colour written #rrggbb");
}

// Everything that is checked once the whole document has been read.
struct Pending {
  // Being a set, it takes an id again without complaint; repeats are refused through the separate
  // uniqueIds set, which elements of "add" effects do not go through.
  std::set<std::string> knownIds;  // ids of the scene and of every added element
  std::vector<std::pair<std::string, std::string>> references;  // (place, id)
  // From "frontmost" effects. They may name a launchable application as well as a running one,
  // since both put their process ids into SceneIds::pids.
  std::vector<std::pair<std::string, ProcessId>> pidReferences;
  std::vector<std::pair<std::string, std::int64_t>> windowReferences;  // (place, window id)
};

// Declared ahead because the checks call each other in a circle: an effect list may hold an "add"
// effect with an element, and that element may hold reactions that are effect lists again. The
// depth of the recursion follows the nesting of the document.
void validateEffects(const Json& effects, const std::string& place, Pending& pending);
void validatePasteboardItems(const Json& items, const std::string& place);
Point requirePoint(const Json& value, const std::string& place);
void validateElement(const Json& element, const std::string& place, Pending& pending,
                     std::set<std::string>* uniqueIds);

// A value an attribute may hold: text, number, boolean, {"element": id}, or a list of texts
// or of element references.
void validateAttributeValue(const Json& value, const std::string& place, Pending& pending,
                            bool allowList = true) {
  // These three need no further check. Null is none of them, nor an object or a list, so it falls
  // through to the last line and is refused.
  if (value.is_string() || value.is_number() || value.is_boolean()) return;
  if (value.is_object()) {
    requireKeys(value, place, {"element"});
    const auto it = value.find("element");
    if (it == value.end()) fail(member(place, "element"), "is required");
    // The id is noted and not looked up, because the element may be defined further down in the
    // scene. The place goes with it so that checkReferences can still say where the unknown id
    // stands.
    pending.references.emplace_back(member(place, "element"),
                                    requireText(*it, member(place, "element")));
    return;
  }
  if (value.is_array() && allowList) {
    // Both start true and each entry can clear them, so an empty list passes as either kind. ["a",
    // {"element": "b"}] clears both and is refused; so is [1, 2], although each number would be a
    // valid value by itself.
    bool texts = true;
    bool elements = true;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // The false refuses a list inside a list: the entry then skips this branch and reaches the
      // last fail, under its own place such as "value[0]".
      validateAttributeValue(value[i], item(place, i), pending, false);
      texts = texts && value[i].is_string();
      elements = elements && value[i].is_object();
    }
    if (!texts && !elements) fail(place, "must be a list of texts or a list of elements");
    return;
  }
  fail(place, "must be a text, number, boolean, {\"element\": id} or a list of texts or elements");
}

// Shared by the "draw" effect and the framebuffer's lists. The key "text" alone decides the shape:
// with it the object is a text entry that needs x, y and size; without it, a rectangle that needs
// x, y, width and height. A "width" beside a "text" is thus an unknown key. The colour may be left
// out in both.
void validateDraw(const Json& value, const std::string& place) {
  requireObject(value, place);
  if (value.contains("text")) {
    requireKeys(value, place, {"x", "y", "text", "size", "color"});
    for (const char* key : {"x", "y", "size"}) {
      if (!value.contains(key)) fail(member(place, key), "is required");
      requireNumber(value[key], member(place, key));
    }
    requireText(value["text"], member(place, "text"));
  } else {
    requireKeys(value, place, {"x", "y", "width", "height", "color"});
    for (const char* key : {"x", "y", "width", "height"}) {
      if (!value.contains(key)) fail(member(place, key), "is required");
      requireNumber(value[key], member(place, key));
    }
  }
  if (value.contains("color")) requireColor(value["color"], member(place, "color"));
}

// An effect is an object whose single key names it and whose value holds its arguments, such as
// {"focus": "field"}. The value is only checked here; the callers keep the effects as JSON, so the
// results of the require functions are dropped or noted in `pending`.
void validateEffect(const Json& effect, const std::string& place, Pending& pending) {
  requireObject(effect, place);
  // Tested before the rule of one key, because a delayed group has two: {"after_ms": 50,
  // "effects": [...]}. Its effects go through the same check, so groups can be nested.
  if (effect.contains("after_ms")) {
    requireKeys(effect, place, {"after_ms", "effects"});
    requireNonNegative(effect["after_ms"], member(place, "after_ms"));
    if (!effect.contains("effects")) fail(member(place, "effects"), "is required");
    validateEffects(effect["effects"], member(place, "effects"), pending);
    return;
  }
  // This also refuses the empty object, without which begin() below would have no member to point
  // to.
  if (effect.size() != 1) fail(place, "must hold exactly one effect");
  const std::string name = effect.begin().key();
  const Json& value = effect.begin().value();
  const std::string at = member(place, name);
  if (name == "set") {
    requireKeys(value, at, {"element", "attribute", "value"});
    for (const char* key : {"element", "attribute", "value"}) {
      if (!value.contains(key)) fail(member(at, key), "is required");
    }
    pending.references.emplace_back(member(at, "element"),
                                    requireText(value["element"], member(at, "element")));
    requireText(value["attribute"], member(at, "attribute"));
    // The value may itself name an element, so a single "set" can note two references: its target
    // and its value.
    validateAttributeValue(value["value"], member(at, "value"), pending);
  } else if (name == "focus" || name == "focus_window" || name == "remove") {
    // Here the value is the element's id itself. "focus_window" takes an element id too, unlike
    // "window_closed", which takes a number from the scene's window list.
    pending.references.emplace_back(at, requireText(value, at));
  } else if (name == "frontmost") {
    pending.pidReferences.emplace_back(at, requirePid(value, at));
  } else if (name == "window_closed") {
    // Kept as a 64-bit number to match WindowEntry::windowId. No range is checked, as
    // checkReferences accepts only ids that the window list has.
    pending.windowReferences.emplace_back(at, requireInteger(value, at));
  } else if (name == "add") {
    requireKeys(value, at, {"parent", "element"});
    if (!value.contains("parent")) fail(member(at, "parent"), "is required");
    if (!value.contains("element")) fail(member(at, "element"), "is required");
    pending.references.emplace_back(member(at, "parent"),
                                    requireText(value["parent"], member(at, "parent")));
    // The null set switches off the check for repeated ids, so an effect may add an element whose
    // id the scene already uses, for example after a "remove" of it. The id still joins knownIds,
    // and other effects may refer to it.
    validateElement(value["element"], member(at, "element"), pending, nullptr);
  } else if (name == "notify") {
    requireKeys(value, at, {"element", "notification"});
    if (!value.contains("element")) fail(member(at, "element"), "is required");
    if (!value.contains("notification")) fail(member(at, "notification"), "is required");
    pending.references.emplace_back(member(at, "element"),
                                    requireText(value["element"], member(at, "element")));
    requireText(value["notification"], member(at, "notification"));
  } else if (name == "draw") {
    validateDraw(value, at);
  } else if (name == "fail") {
    requireAXError(value, at);
  } else if (name == "pasteboard") {
    requireKeys(value, at, {"items"});
    if (!value.contains("items")) fail(member(at, "items"), "is required");
    validatePasteboardItems(value["items"], member(at, "items"));
  } else if (name == "pointer") {
    // Called for its checks; the point it returns is not used.
    requirePoint(value, at);
  } else if (name == "user_click") {
    requireKeys(value, at, {"x", "y", "button"});
    for (const char* key : {"x", "y"}) {
      if (!value.contains(key)) fail(member(at, key), "is required");
      requireNumber(value[key], member(at, key));
    }
    if (value.contains("button")) {
      const std::string button = requireText(value["button"], member(at, "button"));
      if (button != "left" && button != "right" && button != "other")
        fail(member(at, "button"), "must be \"left\", \"right\" or \"other\"");
    }
  } else if (name == "user_scroll") {
    requireKeys(value, at, {"x", "y"});
    for (const char* key : {"x", "y"}) {
      if (!value.contains(key)) fail(member(at, key), "is required");
      requireNumber(value[key], member(at, key));
    }
  } else if (name == "screen_locked" || name == "displays_asleep" || name == "system_asleep") {
    requireBool(value, at);
  } else if (name == "user_key") {
    requireKeys(value, at, {"key_code", "flags", "text"});
    if (!value.contains("key_code")) fail(member(at, "key_code"), "is required");
    // The code has to fit 16 bits: 65535 passes and 65536 does not.
    if (requireNonNegative(value["key_code"], member(at, "key_code")) > 0xffff)
      fail(member(at, "key_code"), "is out of range");
    if (value.contains("flags")) requireNonNegative(value["flags"], member(at, "flags"));
    if (value.contains("text") &&
        utf16Units(requireText(value["text"], member(at, "text"))).size() > 8) {
      // The limit counts UTF-16 units and not characters. A character outside the basic plane, as
      // many emoji are, takes two units, so four of them fill the eight.
      fail(member(at, "text"), "must hold at most 8 UTF-16 units");
    }
  } else if (name == "user_type" || name == "keyboard_holder") {
    requireText(value, at);
  } else if (name == "user_chord") {
    // The chord is parsed only to find out whether it can be; the parsed form is dropped and the
    // scene keeps the text.
    const auto chord = parseKeyChord(requireText(value, at));
    if (const auto* problem = std::get_if<KeyChordProblem>(&chord)) fail(at, problem->message);
  } else if (name == "tap_disabled") {
    // The effect has no off form, so false is refused instead of being taken as an effect that
    // does nothing.
    if (!requireBool(value, at)) fail(at, "must be true");
  } else if (name == "stream_stop") {
    requireText(value, at);
  } else if (name == "user") {
    const Result<UserInputEffect> user = readUserInputEffect(value, at);
    // The reader was given the place, so its error is thrown as it stands; fail would put the
    // place in front of it.
    if (!user.ok()) throw SceneProblem{user.error()};
  } else {
    fail(at, "is not a known effect");
  }
}

// An empty list is valid: a reaction, key or timeline entry may do nothing. Each effect gets its
// index in its place, for example "timeline[0].effects[2]".
void validateEffects(const Json& effects, const std::string& place, Pending& pending) {
  requireList(effects, place);
  for (std::size_t i = 0; i < effects.size(); ++i)
    validateEffect(effects[i], item(place, i), pending);
}

// The reactions of one element: each key says what triggers it and each value is the effect list
// that follows.
void validateReactions(const Json& on, const std::string& place, Pending& pending) {
  requireObject(on, place);
  for (const auto& [name, effects] : on.items()) {
    const std::string at = member(place, name);
    // Any name that begins with "AX" is taken as an action and is not compared with the element's
    // "actions". "set:AXValue" passes, while "set:" alone has only its four characters, names no
    // attribute and is refused.
    const bool known = name.starts_with("AX") || (name.starts_with("set:") && name.size() > 4) ||
                       name == "click" || name == "double_click" || name == "right_click" ||
                       name == "center_click";
    if (!known) fail(at, "is not an action name, \"set:\" and an attribute, or a click");
    validateEffects(effects, at, pending);
  }
}

// An application's "keys": each a chord (two spellings of one chord are refused) or
// "text:" and exactly one grapheme cluster. Answers the bindings in the scene's order.
std::vector<SimKeyBinding> keyBindings(const Json& keys, const std::string& place,
                                       Pending& pending) {
  requireObject(keys, place);
  std::vector<SimKeyBinding> bindings;
  std::vector<std::string> names;
  for (const auto& [name, effects] : keys.items()) {
    const std::string at = member(place, name);
    SimKeyBinding binding;
    if (name.starts_with("text:")) {
      // Skips the five characters of "text:"; what follows is the character the binding stands
      // for.
      const std::string text = name.substr(5);
      // Counts grapheme clusters, so a letter with a combining accent is one character though it
      // is several code points. "text:a" passes and "text:ab" is refused.
      if (graphemeClusters(text).size() != 1) fail(at, "must name exactly one character after text:");
      binding.text = text;
    } else {
      const std::variant<KeyChord, KeyChordProblem> chord = parseKeyChord(name);
      if (const auto* problem = std::get_if<KeyChordProblem>(&chord))
        fail(at, "is not a key chord: " + problem->message);
      binding.chord = std::get<KeyChord>(chord);
    }
    // The JSON keys differ as texts, but two spellings can parse to the same chord, which only
    // this comparison of the parsed forms finds. A binding sets one of chord and text and leaves
    // the other at its default, so both must match for two bindings to be the same key.
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      if (bindings[i].chord == binding.chord && bindings[i].text == binding.text)
        fail(at, "is the same key as " + member(place, names[i]));
    }
    validateEffects(effects, at, pending);
    binding.effects = effects;
    bindings.push_back(std::move(binding));
    // Grows in step with `bindings`, so names[i] is the spelling of bindings[i] and the message
    // can name the earlier key as the scene wrote it.
    names.push_back(name);
  }
  return bindings;
}

// Each entry of "write_filters" holds one of four filters, such as {"uppercase": true} or {"snap":
// 10}. The check for exactly one also covers the empty object, which begin() below could not read.
void validateWriteFilter(const Json& filter, const std::string& place, Pending& pending) {
  requireKeys(filter, place, {"uppercase", "ignore", "store", "snap"});
  if (filter.size() != 1) fail(place, "must hold exactly one filter");
  const std::string name = filter.begin().key();
  const Json& value = filter.begin().value();
  const std::string at = member(place, name);
  if (name == "uppercase" || name == "ignore") {
    if (!requireBool(value, at)) fail(at, "must be true");
  } else if (name == "store") {
    validateAttributeValue(value, at, pending);
  } else if (requireNumber(value, at) <= 0) {
    // Of the four names requireKeys let through, only "snap" gets this far. A grid of 0.5 passes;
    // 0 and negative sizes are refused.
    fail(at, "must be a positive grid size");
  }
}

// Checks an element and, by recursion, its children. `uniqueIds` collects the ids that must differ
// across the scene, or is null for the tree of an "add" effect; the children are given the same
// pointer, so one choice holds for a whole tree.
void validateElement(const Json& element, const std::string& place, Pending& pending,
                     std::set<std::string>* uniqueIds) {
  requireKeys(element, place,
              {"id", "role", "subrole", "title", "description", "value", "enabled", "frame",
               "actions", "settable", "attributes", "children", "on", "errors", "child_count",
               "identity", "write_filters", "read_delay_ms"});
  if (!element.contains("id")) fail(member(place, "id"), "is required");
  const std::string id = requireText(element["id"], member(place, "id"));
  if (id.empty()) fail(member(place, "id"), "must not be empty");
  // The same set serves the elements of running and launchable applications alike, so an id used
  // in one application cannot come back in another.
  if (uniqueIds != nullptr && !uniqueIds->insert(id).second) {
    fail(member(place, "id"), "repeats the id " + id);
  }
  // Runs with and without `uniqueIds`; otherwise references to elements that an "add" effect
  // brings would be refused later.
  pending.knownIds.insert(id);
  for (const char* key : {"role", "subrole", "title", "description"}) {
    if (element.contains(key)) requireText(element[key], member(place, key));
  }
  // Narrower than the entries of "attributes": no list, no element reference and no null.
  if (element.contains("value")) {
    const Json& value = element["value"];
    if (!value.is_string() && !value.is_number() && !value.is_boolean()) {
      fail(member(place, "value"), "must be a text, number or boolean");
    }
  }
  // Null is let through here as if it were a boolean; the other keys checked in this function have
  // no such exception.
  if (element.contains("enabled") && !element["enabled"].is_null()) {
    requireBool(element["enabled"], member(place, "enabled"));
  }
  if (element.contains("frame")) requireRect(element["frame"], member(place, "frame"));
  if (element.contains("actions")) requireTexts(element["actions"], member(place, "actions"));
  if (element.contains("settable")) requireTexts(element["settable"], member(place, "settable"));
  if (element.contains("attributes")) {
    requireObject(element["attributes"], member(place, "attributes"));
    for (const auto& [name, value] : element["attributes"].items()) {
      validateAttributeValue(value, member(member(place, "attributes"), name), pending);
    }
  }
  if (element.contains("on")) validateReactions(element["on"], member(place, "on"), pending);
  if (element.contains("errors")) {
    requireObject(element["errors"], member(place, "errors"));
    for (const auto& [name, code] : element["errors"].items()) {
      requireAXError(code, member(member(place, "errors"), name));
    }
  }
  if (element.contains("child_count"))
    requireInteger(element["child_count"], member(place, "child_count"));
  if (element.contains("read_delay_ms")) {
    requireInteger(element["read_delay_ms"], member(place, "read_delay_ms"));
    requireNonNegative(element["read_delay_ms"], member(place, "read_delay_ms"));
  }
  if (element.contains("identity")) {
    // Names another element by its id, so it goes through the same late check as the references in
    // effects.
    pending.references.emplace_back(member(place, "identity"),
                                    requireText(element["identity"], member(place, "identity")));
  }
  if (element.contains("write_filters")) {
    requireObject(element["write_filters"], member(place, "write_filters"));
    for (const auto& [name, filter] : element["write_filters"].items()) {
      validateWriteFilter(filter, member(member(place, "write_filters"), name), pending);
    }
  }
  if (element.contains("children")) {
    requireList(element["children"], member(place, "children"));
    for (std::size_t i = 0; i < element["children"].size(); ++i) {
      validateElement(element["children"][i], item(member(place, "children"), i), pending,
                      uniqueIds);
    }
  }
}

// Both keys may be left out, so an empty object passes. Used for the two requests an application
// can answer late or refuse, "activation" and "quit".
void validateDelayedChoice(const Json& value, const std::string& place) {
  requireKeys(value, place, {"refuse", "delay_ms"});
  if (value.contains("refuse")) requireBool(value["refuse"], member(place, "refuse"));
  if (value.contains("delay_ms")) requireNonNegative(value["delay_ms"], member(place, "delay_ms"));
}

// Checks an application for both lists, "apps" and the "app" of a launchable. Once it has
// returned, the callers may read app["pid"] without testing for it, and buildApp may convert the
// other members without checks of its own.
void validateApp(const Json& app, const std::string& place, Pending& pending,
                 std::set<std::string>* uniqueIds) {
  requireKeys(app, place,
              {"pid", "name", "bundle_id", "frontmost", "terminated", "hidden", "focused_window",
               "focused_element", "children", "refuse_notifications", "observer_fails", "keys",
               "activation", "quit", "path", "exposes_nothing", "accessible"});
  if (!app.contains("pid")) fail(member(place, "pid"), "is required");
  requirePid(app["pid"], member(place, "pid"));
  // "exposes_nothing" belongs with the texts and not with the booleans below: its value is kept as
  // a string by buildApp.
  for (const char* key : {"name", "bundle_id", "path", "exposes_nothing"}) {
    if (app.contains(key)) requireText(app[key], member(place, key));
  }
  for (const char* key : {"frontmost", "terminated", "hidden", "observer_fails", "accessible"}) {
    if (app.contains(key)) requireBool(app[key], member(place, key));
  }
  for (const char* key : {"focused_window", "focused_element"}) {
    // Noted for later because the elements of this application are checked only further down. The
    // late check asks whether the element is in the scene, not whether it belongs to this
    // application.
    if (app.contains(key))
      pending.references.emplace_back(member(place, key),
                                      requireText(app[key], member(place, key)));
  }
  if (app.contains("refuse_notifications")) {
    requireTexts(app["refuse_notifications"], member(place, "refuse_notifications"));
  }
  // Run for its checks and the references it notes; the bindings it returns are dropped, and
  // buildApp makes them again.
  if (app.contains("keys")) keyBindings(app["keys"], member(place, "keys"), pending);
  for (const char* key : {"activation", "quit"}) {
    if (app.contains(key)) validateDelayedChoice(app[key], member(place, key));
  }
  if (app.contains("children")) {
    requireList(app["children"], member(place, "children"));
    for (std::size_t i = 0; i < app["children"].size(); ++i) {
      validateElement(app["children"][i], item(member(place, "children"), i), pending, uniqueIds);
    }
  }
}

WindowEntry windowEntry(const Json& entry, const std::string& place) {
  // The looseness below is for values only: an unknown key is still refused.
  requireKeys(entry, place, {"window_id", "pid", "app", "title", "layer", "bounds"});
  // Mistyped values are kept out on purpose: the window server's entries may hold anything.
  WindowEntry window;
  // An absent key and a value of the wrong type end the same way, with an empty optional: a
  // "layer" of "top" leaves the layer unset and the rest of the entry intact.
  auto integer = [&](const char* key) -> std::optional<std::int64_t> {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
  };
  window.windowId = integer("window_id");
  window.pid = integer("pid");
  window.layer = integer("layer");
  window.app = jsonString(entry, "app");
  window.title = jsonString(entry, "title");
  // Kept as JSON if it is an object at all; its members are not looked at.
  if (const auto it = entry.find("bounds"); it != entry.end() && it->is_object())
    window.bounds = *it;
  return window;
}

void validateFramebuffer(const Json& value, const std::string& place) {
  requireKeys(value, place, {"background", "png", "rects", "texts"});
  if (value.contains("background")) requireColor(value["background"], member(place, "background"));
  if (value.contains("png")) requireText(value["png"], member(place, "png"));
  if (value.contains("rects")) {
    requireList(value["rects"], member(place, "rects"));
    for (std::size_t i = 0; i < value["rects"].size(); ++i) {
      const std::string at = item(member(place, "rects"), i);
      // validateDraw accepts a rectangle or a text entry and chooses by the key "text", so a text
      // entry in this list would pass there. Which kind belongs in which list is decided here, and
      // the other way round for "texts" below.
      if (!value["rects"][i].is_object() || value["rects"][i].contains("text"))
        fail(at, "must be a rect");
      validateDraw(value["rects"][i], at);
    }
  }
  if (value.contains("texts")) {
    requireList(value["texts"], member(place, "texts"));
    for (std::size_t i = 0; i < value["texts"].size(); ++i) {
      const std::string at = item(member(place, "texts"), i);
      if (!value["texts"][i].is_object() || !value["texts"][i].contains("text"))
        fail(at, "must be a text entry");
      validateDraw(value["texts"][i], at);
    }
  }
}

Point requirePoint(const Json& value, const std::string& place) {
  requireKeys(value, place, {"x", "y"});
  for (const char* key : {"x", "y"}) {
    // The key has to be known to exist before it is read, since the const subscript of the JSON
    // library does not report a missing key as a problem of the scene. The other readers here keep
    // the same order, contains before the brackets.
    if (!value.contains(key)) fail(member(place, key), "is required");
  }
  return Point{requireNumber(value["x"], member(place, "x")),
               requireNumber(value["y"], member(place, "y"))};
}

// Each item is an object that maps a type name to one representation, for example
// {"public.utf8-plain-text": {"text": "hi"}}. The type names are free. pasteboardOf and the
// "pasteboard" effect share this check, so both take the same items.
void validatePasteboardItems(const Json& items, const std::string& place) {
  requireList(items, place);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string at = item(place, i);
    requireObject(items[i], at);
    for (const auto& [type, representation] : items[i].items()) {
      const std::string rep = member(at, type);
      requireKeys(representation, rep, {"text", "base64", "size", "unreadable"});
      // With exactly one key present, just one of the four tests below applies to a
      // representation.
      if (representation.size() != 1)
        fail(rep, "must hold exactly one of text, base64, size or unreadable");
      if (representation.contains("text")) requireText(representation["text"], member(rep, "text"));
      // The decoded bytes are thrown away; decoding here only makes a malformed text fail while
      // the scene is loaded, with its place, and not when the item is used.
      if (representation.contains("base64") &&
          !base64Decode(requireText(representation["base64"], member(rep, "base64")))) {
        fail(member(rep, "base64"), "is not Base64");
      }
      if (representation.contains("size"))
        requireNonNegative(representation["size"], member(rep, "size"));
      if (representation.contains("unreadable") &&
          !requireBool(representation["unreadable"], member(rep, "unreadable"))) {
        fail(member(rep, "unreadable"), "must be true");
      }
    }
  }
}

SimPasteboard pasteboardOf(const Json& value, const std::string& place) {
  requireKeys(value, place, {"change_count", "items", "refuse_writes"});
  SimPasteboard pasteboard;
  if (value.contains("change_count"))
    pasteboard.changeCount = requireNonNegative(value["change_count"], member(place, "change_count"));
  if (value.contains("refuse_writes"))
    pasteboard.refuseWrites = requireBool(value["refuse_writes"], member(place, "refuse_writes"));
  // Without "items" the pasteboard is empty, but the change count and the refusal of writes read
  // above still count.
  if (!value.contains("items")) return pasteboard;
  validatePasteboardItems(value["items"], member(place, "items"));
  // Comes after the check of the whole list, so the conversion sees only items of the checked
  // form.
  for (const Json& entry : value["items"]) pasteboard.items.push_back(pasteboardItemFromScene(entry));
  return pasteboard;
}

// The error text in refusedEvents spells out the same names; a kind added here has to be added
// there.
constexpr std::array<std::string_view, 7> kEventKinds = {
    "key_down", "key_up", "mouse_down", "mouse_up", "mouse_moved", "mouse_dragged", "scroll"};

// Turns the list into a map from event kind to its "after" number: [{"kind": "scroll", "after":
// 3}, {"kind": "key_up"}] gives scroll 3 and key_up 0.
std::map<std::string, std::int64_t> refusedEvents(const Json& value, const std::string& place) {
  requireList(value, place);
  std::map<std::string, std::int64_t> refused;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string at = item(place, i);
    requireKeys(value[i], at, {"kind", "after"});
    if (!value[i].contains("kind")) fail(member(at, "kind"), "is required");
    const std::string kind = requireText(value[i]["kind"], member(at, "kind"));
    if (std::find(kEventKinds.begin(), kEventKinds.end(), kind) == kEventKinds.end()) {
      fail(member(at, "kind"), "must be one of key_down, key_up, mouse_down, mouse_up, "
                               "mouse_moved, mouse_dragged, scroll");
    }
    const std::int64_t after =
        value[i].contains("after") ? requireNonNegative(value[i]["after"], member(at, "after")) : 0;
    // emplace leaves an existing entry alone and reports it, so a repeated kind becomes an error
    // and the later number is not silently lost.
    if (!refused.emplace(kind, after).second) fail(member(at, "kind"), "repeats the kind " + kind);
  }
  return refused;
}

// The record and element tree of a validated application object; its elements join the
// model's nodes.
SimApp buildApp(SceneModel& model, const Json& app, Pending& pending) {
  SimApp simApp;
  // validateApp has checked the range, so the cast keeps the number. The conversions below lean on
  // that check in the same way.
  simApp.record.pid = static_cast<ProcessId>(app["pid"].get<std::int64_t>());
  if (app.contains("name")) simApp.record.name = app["name"].get<std::string>();
  if (app.contains("bundle_id")) simApp.record.bundleId = app["bundle_id"].get<std::string>();
  simApp.record.terminated = app.value("terminated", false);
  simApp.record.hidden = app.value("hidden", false);
  simApp.record.active = app.value("frontmost", false);
  if (app.contains("focused_window"))
    simApp.focusedWindow = app["focused_window"].get<std::string>();
  if (app.contains("focused_element"))
    simApp.focusedElement = app["focused_element"].get<std::string>();
  if (app.contains("path")) simApp.path = app["path"].get<std::string>();
  if (app.contains("exposes_nothing"))
    simApp.exposesNothing = app["exposes_nothing"].get<std::string>();
  if (app.contains("refuse_notifications")) {
    simApp.refuseNotifications = app["refuse_notifications"].get<std::vector<std::string>>();
  }
  simApp.observerFails = app.value("observer_fails", false);
  // The one flag here that is true when the scene does not mention it; the other booleans default
  // to false.
  simApp.accessible = app.value("accessible", true);
  // The same keys have passed validateApp, so this second reading does not fail. buildModel has
  // run checkReferences by then, so the references added to `pending` once more are not looked at.
  if (app.contains("keys")) simApp.keys = keyBindings(app["keys"], "keys", pending);
  if (app.contains("activation")) simApp.activation = app["activation"];
  if (app.contains("quit")) simApp.quit = app["quit"];

  // The application itself becomes a node, the root of its element tree. Its identity is made from
  // the process id, as in "application:501"; process ids do not repeat within a scene, so the
  // roots are named apart.
  SimNode root;
  root.pid = simApp.record.pid;
  root.application = true;
  root.identity = identityForId("application:" + std::to_string(root.pid));
  root.attributes["AXRole"] = "AXApplication";
  if (simApp.record.name) root.attributes["AXTitle"] = *simApp.record.name;
  // Must be read before the push: with 12 nodes in the model the root lands at index 12, which is
  // the size now. An index stays right while the children below make the list grow, which a
  // pointer or reference to the root might not.
  simApp.element = model.nodes.size();
  model.nodes.push_back(std::move(root));
  if (app.contains("children")) {
    for (const Json& child : app["children"]) {
      appendElementTree(model, child, simApp.record.pid, simApp.element);
    }
  }
  return simApp;
}

// A menu of the scene's tray: {"label", "enabled", "checked", "items"} entries, numbered
// from `next` in the order they are written.
std::vector<StatusMenuEntry> requireMenu(const Json& value, const std::string& place,
                                         std::int32_t& next) {
  requireList(value, place);
  std::vector<StatusMenuEntry> entries;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string at = item(place, i);
    const Json& entry = value[i];
    requireKeys(entry, at, {"label", "enabled", "checked", "items"});
    StatusMenuEntry kept;
    // Taken before the submenu is read, so a parent's number comes before those of its children.
    // File with Open and Close inside, followed by Edit, gives 1, 2, 3 and 4. `next` is shared by
    // reference through the recursion, which keeps the numbers of one menu apart at every depth.
    kept.id = next++;
    if (!entry.contains("label")) fail(member(at, "label"), "is required");
    kept.label = requireText(entry["label"], member(at, "label"));
    if (entry.contains("enabled")) kept.enabled = requireBool(entry["enabled"], member(at, "enabled"));
    if (entry.contains("checked")) kept.checked = requireBool(entry["checked"], member(at, "checked"));
    if (entry.contains("items")) kept.children = requireMenu(entry["items"], member(at, "items"), next);
    entries.push_back(std::move(kept));
  }
  return entries;
}

// A permission the scene does not mention keeps the value the model starts with, so a scene writes
// down only what differs.
void readPermissions(const Json& permissions, SceneModel& model) {
  requireKeys(permissions, "permissions", {"accessibility", "accessibility_on_request", "screen_capture",
                                           "input_monitoring"});
  if (permissions.contains("input_monitoring")) {
    model.inputMonitoring = requireBool(permissions["input_monitoring"], "permissions.input_monitoring");
  }
  if (permissions.contains("accessibility")) {
    model.accessibility = requireBool(permissions["accessibility"], "permissions.accessibility");
  }
  if (permissions.contains("accessibility_on_request")) {
    model.accessibilityOnRequest =
        requireBool(permissions["accessibility_on_request"], "permissions.accessibility_on_request");
  }
  if (permissions.contains("screen_capture")) {
    model.screenCapture = requireBool(permissions["screen_capture"], "permissions.screen_capture");
  }
}

// One display of the scene at `at`; a desktop picture named relative to the scene file.
SimDisplay requireDisplay(const Json& display, const std::string& at, const std::string& path) {
  requireKeys(display, at,
              {"bounds", "work_area", "desktop_picture", "refuse_picture", "picture_error",
               "keep_picture", "picture_options", "scale"});
  // The only required key; what a display leaves out stays at the defaults of SimDisplay.
  if (!display.contains("bounds")) fail(member(at, "bounds"), "is required");
  SimDisplay simDisplay;
  simDisplay.bounds = requireRect(display["bounds"], member(at, "bounds"));
  if (display.contains("work_area"))
    simDisplay.workArea = requireRect(display["work_area"], member(at, "work_area"));
  if (display.contains("desktop_picture")) {
    simDisplay.desktopPicture =
        sceneRelativePath(requireText(display["desktop_picture"], member(at, "desktop_picture")), path);
  }
  if (display.contains("refuse_picture")) {
    simDisplay.refusePicture = requireBool(display["refuse_picture"], member(at, "refuse_picture"));
  }
  if (display.contains("picture_error")) {
    simDisplay.pictureError = requireText(display["picture_error"], member(at, "picture_error"));
  }
  if (display.contains("keep_picture")) {
    simDisplay.keepPicture = requireBool(display["keep_picture"], member(at, "keep_picture"));
  }
  if (display.contains("picture_options")) {
    requireObject(display["picture_options"], member(at, "picture_options"));
    simDisplay.pictureOptions = display["picture_options"];
  }
  if (display.contains("scale")) {
    simDisplay.scale = requireNumber(display["scale"], member(at, "scale"));
    // Written as a negated comparison, it refuses not only zero and negative scales but also a
    // value that is not a number, for which every ordering comparison is false.
    if (!(simDisplay.scale > 0)) fail(member(at, "scale"), "must be positive");
  }
  return simDisplay;
}

Workspaces requireWorkspaces(const Json& workspaces) {
  requireKeys(workspaces, "workspaces", {"names", "current"});
  if (!workspaces.contains("names")) fail(member("workspaces", "names"), "is required");
  requireList(workspaces["names"], member("workspaces", "names"));
  Workspaces kept;
  for (std::size_t i = 0; i < workspaces["names"].size(); ++i) {
    kept.names.push_back(requireText(workspaces["names"][i], item(member("workspaces", "names"), i)));
  }
  // `current` is 0 unless the scene says otherwise, and an empty list would leave it pointing at
  // no workspace. A single empty name is enough to pass, since a workspace may have no name.
  if (kept.names.empty()) fail(member("workspaces", "names"), "must name at least one workspace");
  if (workspaces.contains("current")) {
    const std::int64_t current = requireNonNegative(workspaces["current"], member("workspaces", "current"));
    // With three names 2 is the last valid index and 3 is refused. Both sides are signed and not
    // negative here, so the comparison cannot go wrong through a conversion.
    if (current >= static_cast<std::int64_t>(kept.names.size()))
      fail(member("workspaces", "current"), "must name one of the workspaces");
    kept.current = static_cast<std::size_t>(current);
  }
  return kept;
}

std::vector<SimStatusItem> requireStatusItems(const Json& value) {
  requireList(value, "status_items");
  std::vector<SimStatusItem> items;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string at = item("status_items", i);
    const Json& entry = value[i];
    requireKeys(entry, at, {"id", "title", "icon", "pid", "menu"});
    SimStatusItem kept;
    if (!entry.contains("id")) fail(member(at, "id"), "is required");
    kept.item.id = requireText(entry["id"], member(at, "id"));
    if (entry.contains("title")) kept.item.title = requireText(entry["title"], member(at, "title"));
    if (entry.contains("icon")) kept.item.iconName = requireText(entry["icon"], member(at, "icon"));
    if (entry.contains("pid")) kept.item.pid = requirePid(entry["pid"], member(at, "pid"));
    // The numbering starts again for every item, so an entry's id is unique within its own menu
    // and not across the tray.
    std::int32_t next = 1;
    if (entry.contains("menu")) kept.menu = requireMenu(entry["menu"], member(at, "menu"), next);
    items.push_back(std::move(kept));
  }
  return items;
}

// What the checks across the scene gather: the process ids of its applications (running and
// launchable) and the element ids it defines.
struct SceneIds {
  std::set<ProcessId> pids;
  // Smaller than Pending::knownIds, which also has the ids that "add" effects bring. This one
  // serves to find repeats, the other to resolve references.
  std::set<std::string> uniqueIds;
};

// The running applications: each valid, each with its own process id, at most one frontmost.
void validateApps(const Json& apps, Pending& pending, SceneIds& ids) {
  requireList(apps, "apps");
  bool frontmostSeen = false;
  for (std::size_t i = 0; i < apps.size(); ++i) {
    const std::string at = item("apps", i);
    const Json& app = apps[i];
    // Has to come first: it makes sure that "pid" is there and in range, which the next line takes
    // for granted.
    validateApp(app, at, pending, &ids.uniqueIds);
    const ProcessId pid = static_cast<ProcessId>(app["pid"].get<std::int64_t>());
    if (!ids.pids.insert(pid).second) fail(member(at, "pid"), "repeats the process id " + std::to_string(pid));
    if (app.value("frontmost", false)) {
      if (frontmostSeen) fail(member(at, "frontmost"), "is set on more than one application");
      frontmostSeen = true;
    }
  }
}

// The framebuffer, its picture named relative to the scene file.
Json requireFramebuffer(const Json& value, const std::string& path) {
  validateFramebuffer(value, "framebuffer");
  Json framebuffer = value;
  if (framebuffer.contains("png")) {
    const std::filesystem::path png = framebuffer["png"].get<std::string>();
    // Joined to the scene's folder but not normalized, unlike a desktop picture: for a scene at
    // /s/desk.json, "../b.png" becomes "/s/../b.png". An absolute path stays as written. The
    // change is made in the copy, so the scene document is untouched.
    if (png.is_relative()) framebuffer["png"] = (std::filesystem::path(path).parent_path() / png).string();
  }
  return framebuffer;
}

// The entries stay in the order of the scene; they are not sorted by time, nor is an order asked
// for.
std::vector<TimelineEntry> requireTimeline(const Json& value, Pending& pending) {
  requireList(value, "timeline");
  std::vector<TimelineEntry> timeline;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string at = item("timeline", i);
    const Json& entry = value[i];
    requireKeys(entry, at, {"at_ms", "effects"});
    if (!entry.contains("at_ms")) fail(member(at, "at_ms"), "is required");
    if (!entry.contains("effects")) fail(member(at, "effects"), "is required");
    TimelineEntry timelineEntry;
    timelineEntry.atMs = static_cast<std::uint64_t>(requireNonNegative(entry["at_ms"], member(at, "at_ms")));
    validateEffects(entry["effects"], member(at, "effects"), pending);
    timelineEntry.effects = entry["effects"];
    timeline.push_back(std::move(timelineEntry));
  }
  return timeline;
}

// The applications that start when launched: each valid, with a process id of its own.
void validateLaunchables(const Json& launchables, Pending& pending, SceneIds& ids) {
  // Runs after validateApps with the same `ids`, so a launchable application can share neither a
  // process id nor an element id with a running application or another launchable. The limit of
  // one frontmost application is not applied here; several launchables may ask for it.
  requireList(launchables, "launchable");
  for (std::size_t i = 0; i < launchables.size(); ++i) {
    const std::string at = item("launchable", i);
    const Json& entry = launchables[i];
    requireKeys(entry, at, {"path", "delay_ms", "app"});
    if (entry.contains("path")) requireText(entry["path"], member(at, "path"));
    if (entry.contains("delay_ms")) requireNonNegative(entry["delay_ms"], member(at, "delay_ms"));
    if (!entry.contains("app")) fail(member(at, "app"), "is required");
    validateApp(entry["app"], member(at, "app"), pending, &ids.uniqueIds);
    if (!ids.pids.insert(static_cast<ProcessId>(entry["app"]["pid"].get<std::int64_t>())).second) {
      fail(member(member(at, "app"), "pid"), "repeats a running application's process id");
    }
  }
}

// Every element, application and window the scene names somewhere is one it defines.
void checkReferences(const Pending& pending, const SceneIds& ids, const SceneModel& model) {
  // Needs everything that can define or name something to have been read: the applications, the
  // launchables, the windows and the timeline. It ends at the first unknown name, elements before
  // applications before windows.
  for (const auto& [place, id] : pending.references) {
    if (pending.knownIds.count(id) == 0) fail(place, "names no element of the scene: " + id);
  }
  for (const auto& [place, pid] : pending.pidReferences) {
    if (ids.pids.count(pid) == 0) fail(place, "names no application of the scene: " + std::to_string(pid));
  }
  for (const auto& [place, windowId] : pending.windowReferences) {
    // When the scene's window list is null the model has no list at all, and any reference to a
    // window is then refused.
    const bool listed = model.windows && std::any_of(model.windows->begin(), model.windows->end(),
                                                     [id = windowId](const WindowEntry& entry) {
                                                       // An entry whose window id was absent or mistyped
                                                       // holds an empty optional, which equals no number
                                                       // and so cannot be matched.
                                                       return entry.windowId == id;
                                                     });
    if (!listed) fail(place, "names no window of the scene: " + std::to_string(windowId));
  }
}

SimLaunchable buildLaunchable(SceneModel& model, const Json& entry, Pending& pending, const std::string& path) {
  SimLaunchable launchable;
  if (entry.contains("path")) {
    std::filesystem::path bundle = entry["path"].get<std::string>();
    if (bundle.is_relative()) bundle = std::filesystem::path(path).parent_path() / bundle;
    launchable.path = lexicallyNormalPath(bundle.string());
  }
  // The type of the default also decides the type that is read, so it must stay a 64-bit unsigned
  // zero; a plain 0 would read the delay as an int.
  launchable.delayMs = entry.value("delay_ms", std::uint64_t{0});
  launchable.frontmostOnArrival = entry["app"].value("frontmost", false);
  launchable.app = buildApp(model, entry["app"], pending);
  // buildApp copies "frontmost" into the record's active flag, but this application does not run
  // yet. The wish is kept in frontmostOnArrival and the flag cleared, which has to happen after
  // buildApp or it would be set again.
  launchable.app.record.active = false;
  return launchable;
}

// The scene's settings of the session: locks, pointer, events and pasteboard, launcher,
// capture.
void readSessionSettings(const Json& scene, SceneModel& model) {
  if (scene.contains("system_focused_pid")) {
    // Only the range is checked; the process id need not belong to an application of the scene.
    model.systemFocusedPid = requirePid(scene["system_focused_pid"], "system_focused_pid");
  }
  if (scene.contains("pointer")) model.pointer = requirePoint(scene["pointer"], "pointer");
  if (scene.contains("pointer_offset")) model.pointerOffset = requirePoint(scene["pointer_offset"], "pointer_offset");
  if (scene.contains("refuse_events")) model.refuseEvents = refusedEvents(scene["refuse_events"], "refuse_events");
  if (scene.contains("pasteboard")) model.pasteboard = pasteboardOf(scene["pasteboard"], "pasteboard");
}

void readLauncherAndCapture(const Json& scene, SceneModel& model) {
  if (scene.contains("launcher_error")) model.launcherError = requireText(scene["launcher_error"], "launcher_error");
  if (scene.contains("refuse_open")) model.refuseOpen = requireBool(scene["refuse_open"], "refuse_open");
  if (scene.contains("capture_fault")) {
    const std::string fault = requireText(scene["capture_fault"], "capture_fault");
    // Refused here, a misspelled fault is noticed when the scene is loaded instead of leaving the
    // capture without the fault the scene asked for.
    if (fault != "no_image" && fault != "oversized_image") {
      fail("capture_fault", "must be \"no_image\" or \"oversized_image\"");
    }
    model.captureFault = fault;
  }
}

// The desktop's own parts: displays, wallpapers, workspaces, the tray and notifications.
void readDesktopParts(const Json& scene, SceneModel& model, const std::string& path) {
  if (scene.contains("displays")) {
    // The displays keep the order of the scene, and so do the wallpaper folders below; their
    // position is part of their meaning.
    requireList(scene["displays"], "displays");
    for (std::size_t i = 0; i < scene["displays"].size(); ++i) {
      model.displays.push_back(requireDisplay(scene["displays"][i], item("displays", i), path));
    }
  }
  if (scene.contains("wallpaper_folders")) {
    requireList(scene["wallpaper_folders"], "wallpaper_folders");
    for (std::size_t i = 0; i < scene["wallpaper_folders"].size(); ++i) {
      model.wallpaperFolders.push_back(
          sceneRelativePath(requireText(scene["wallpaper_folders"][i], item("wallpaper_folders", i)), path));
    }
  }
  if (scene.contains("workspaces")) model.workspaces = requireWorkspaces(scene["workspaces"]);
  if (scene.contains("status_items")) model.statusItems = requireStatusItems(scene["status_items"]);
  if (scene.contains("notification_server"))
    model.notificationServer = requirePid(scene["notification_server"], "notification_server");
}

// Works in two phases: first every part is checked and the simple settings are stored, then the
// applications are built from JSON known to be good. The builders convert without checking, so a
// new key needs its check in the first phase. A failure anywhere throws, and the half-filled model
// is dropped with it.
SceneModel buildModel(const Json& scene, const std::string& path) {
  requireKeys(scene, "",
              {"permissions", "displays", "apps", "windows", "framebuffer", "timeline",
               "system_focused_pid", "pointer", "pointer_offset", "refuse_events", "pasteboard",
               "launchable", "capture_fault", "launcher_error", "refuse_open",
               "wallpaper_folders", "screen_locked", "workspaces", "status_items",
               "notification_server"});
  SceneModel model;
  model.path = path;
  Pending pending;
  SceneIds ids;

  if (scene.contains("permissions")) readPermissions(scene["permissions"], model);
  if (scene.contains("screen_locked")) model.screenLocked = requireBool(scene["screen_locked"], "screen_locked");
  readDesktopParts(scene, model, path);
  if (scene.contains("apps")) validateApps(scene["apps"], pending, ids);
  // Three cases are kept apart: a list gives its entries, null leaves model.windows without a
  // value, and an absent key gives an empty list. A scene without "windows" thus has a window list
  // with nothing in it, while null means that there is no list.
  if (scene.contains("windows") && !scene["windows"].is_null()) {
    requireList(scene["windows"], "windows");
    std::vector<WindowEntry> windows;
    for (std::size_t i = 0; i < scene["windows"].size(); ++i) {
      windows.push_back(windowEntry(scene["windows"][i], item("windows", i)));
    }
    model.windows = std::move(windows);
  } else if (!scene.contains("windows")) {
    model.windows = std::vector<WindowEntry>{};
  }
  if (scene.contains("framebuffer")) model.framebuffer = requireFramebuffer(scene["framebuffer"], path);
  if (scene.contains("timeline")) model.timeline = requireTimeline(scene["timeline"], pending);
  readSessionSettings(scene, model);
  if (scene.contains("launchable")) validateLaunchables(scene["launchable"], pending, ids);
  readLauncherAndCapture(scene, model);
  // Stands after the last part that can add a reference or a definition and before the building.
  // Moved up, it would refuse names that are defined later in the scene.
  checkReferences(pending, ids, model);

  if (scene.contains("apps")) {
    // The running applications are built before the launchable ones, so their nodes come first in
    // model.nodes.
    for (const Json& app : scene["apps"]) model.apps.push_back(buildApp(model, app, pending));
  }
  if (scene.contains("launchable")) {
    for (const Json& entry : scene["launchable"]) {
      model.launchables.push_back(buildLaunchable(model, entry, pending, path));
    }
  }
  return model;
}

}  // namespace

// The one place where the exceptions of the checks end; callers see a Result. A missing process
// id, for example, comes out as "scene /s/desk.json: apps[0].pid is required". `path` is not
// opened here: it serves the messages, the model and the relative paths in the scene.
Result<SceneModel> parseScene(std::string_view text, const std::string& path) {
  Result<Json> document = parseJsonDocument(text);
  if (!document.ok()) return Error{"scene " + path + ": " + document.error()};
  // Checked before buildModel because the scene's own place is the empty text, and the general
  // check would give a message that names nothing.
  if (!document.value().is_object())
    return Error{"scene " + path + ": the scene must be a JSON object"};
  try {
    return buildModel(document.value(), path);
  } catch (const SceneProblem& problem) {
    return Error{"scene " + path + ": " + problem.message};
  } catch (const Json::exception& error) {
    // Catches what the JSON library itself throws on a conversion that no check above had refused.
    // Its message has no place in the scene, only the path added here.
    return Error{"scene " + path + ": " + error.what()};
  }
}

Result<SceneModel> loadScene(const std::string& path) {
  // The scene is named on purpose (ORVANEL_DESKTOP), so a link to it is followed.
  Result<std::string> text = readRegularFile(path, kMaxSceneBytes, LastLink::kFollow);
  // The reader's error gets only the word "scene" in front; the path is not added as it is in
  // parseScene. A file that cannot be read, or is refused under the size limit, ends here without
  // being parsed.
  if (!text.ok()) return Error{"scene " + text.error()};
  return parseScene(text.value(), path);
}

}  // namespace orvanel::platform::sim
