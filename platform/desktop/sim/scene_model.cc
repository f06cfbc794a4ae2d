// Building element nodes from their (already validated) scene objects.
#include "platform/desktop/sim/scene_model.h"

#include "base/base64.h"
#include "base/sha256.h"

namespace orvanel::platform::sim {

// Hashes the prefixed id and reads the first 16 hex digits of the digest as one number. Sixteen
// hex digits are exactly 64 bits, so the conversion cannot overflow the result, and no state
// enters it, so equal ids agree across runs.
std::uint64_t identityForId(const std::string& id) {
  const std::string digest = sha256("orvanel.sim.element|" + id);
  return std::stoull(digest.substr(0, 16), nullptr, 16);
}

// Appends in preorder: the node goes in first, then each child subtree with this node's index as
// its parent. Links are indexes because push_back may move the whole vector, so a caller must not
// keep a SimNode reference across this call.
std::size_t appendElementTree(SceneModel& model, const Json& element, ProcessId pid,
                              std::optional<std::size_t> parent) {
  SimNode node;
  node.id = element.at("id").get<std::string>();
  node.pid = pid;
  node.parent = parent;
  // An explicit "identity" lets elements with different ids count as the same one, since the hash
  // is then taken from that text instead of the id.
  node.identity = identityForId(
      element.contains("identity") ? element["identity"].get<std::string>() : node.id);
  const std::pair<const char*, const char*> named[] = {{"role", "AXRole"},
                                                       {"subrole", "AXSubrole"},
                                                       {"title", "AXTitle"},
                                                       {"description", "AXDescription"},
                                                       {"value", "AXValue"}};
  for (const auto& [key, attribute] : named) {
    if (element.contains(key)) node.attributes[attribute] = element[key];
  }
  // Three cases: a missing key means enabled, null leaves AXEnabled out so that a read finds no
  // stored value, and anything else is stored as given.
  if (!element.contains("enabled")) {
    node.attributes["AXEnabled"] = true;
  } else if (!element["enabled"].is_null()) {
    node.attributes["AXEnabled"] = element["enabled"];
  }
  if (element.contains("frame")) {
    const Json& frame = element["frame"];
    node.frame = Rect{frame["x"].get<double>(), frame["y"].get<double>(),
                      frame["width"].get<double>(), frame["height"].get<double>()};
  }
  if (element.contains("actions"))
    node.actions = element["actions"].get<std::vector<std::string>>();
  if (element.contains("settable")) {
    for (const Json& name : element["settable"]) node.settable.insert(name.get<std::string>());
  }
  if (element.contains("attributes")) {
    // Runs after the named keys, so an entry here wins: "title": "A" with "attributes":
    // {"AXTitle": "B"} ends up as "B".
    for (const auto& [name, value] : element["attributes"].items()) node.attributes[name] = value;
  }
  if (element.contains("on")) {
    for (const auto& [name, effects] : element["on"].items()) node.reactions[name] = effects;
  }
  if (element.contains("errors")) {
    for (const auto& [name, code] : element["errors"].items())
      node.errors[name] = code.get<AXError>();
  }
  if (element.contains("child_count")) node.childCount = element["child_count"].get<std::int64_t>();
  if (element.contains("read_delay_ms"))
    node.readDelayMs = element["read_delay_ms"].get<std::int64_t>();
  if (element.contains("write_filters")) {
    for (const auto& [name, filter] : element["write_filters"].items())
      node.writeFilters[name] = filter;
  }

  const std::size_t index = model.nodes.size();
  model.nodes.push_back(std::move(node));
  model.nodeById[model.nodes[index].id] = index;
  // Linked only after the node itself is stored, so the order of children is the order in which
  // they were appended.
  if (parent) model.nodes[*parent].children.push_back(index);
  if (element.contains("children")) {
    for (const Json& child : element["children"]) appendElementTree(model, child, pid, index);
  }
  return index;
}

// Each key of the object is a type, and its value is tried as "text", then "base64", then "size";
// with none of them the representation is listed but cannot be read.
SimPasteboardItem pasteboardItemFromScene(const Json& item) {
  SimPasteboardItem converted;
  for (const auto& [type, representation] : item.items()) {
    SimRepresentation simRepresentation;
    simRepresentation.type = type;
    if (representation.contains("text")) {
      simRepresentation.bytes = representation["text"].get<std::string>();
    } else if (representation.contains("base64")) {
      simRepresentation.bytes =
          base64Decode(representation["base64"].get<std::string>()).value_or("");
    } else if (representation.contains("size")) {
      simRepresentation.size = representation["size"].get<std::uint64_t>();
    } else {
      simRepresentation.unreadable = true;
    }
    // Known bytes decide the size, counted in bytes and not characters: the UTF-8 text "é" gives
    // 2. A "size" fixture keeps its declared number and no bytes.
    if (simRepresentation.bytes) simRepresentation.size = simRepresentation.bytes->size();
    converted.push_back(std::move(simRepresentation));
  }
  return converted;
}

}  // namespace orvanel::platform::sim
