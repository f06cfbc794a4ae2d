// The conversation binding of a message send on small simulated chat windows.
#include "engine/desktop/message_binding.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/semantic_labels.h"
#include "engine/desktop/tests/scene_fixture.h"

namespace orvanel::engine {
namespace {

// A conversation list beside the open conversation with "Design Team".
Json chatScene() {
  return Json::parse(R"({
    "permissions": {"accessibility": true, "screen_capture": true},
    "displays": [{"bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}],
    "apps": [
     {"pid": 700, "name": "Chat", "bundle_id": "org.example.chat", "frontmost": true,
      "focused_window": "cw", "focused_element": "composer",
      "children": [
       {"id": "cw", "role": "AXWindow", "title": "Chat", "children": [
        {"id": "main", "role": "AXGroup", "description": "Main", "children": [
          {"id": "sidebar", "role": "AXList", "description": "Conversations", "children": [
            {"id": "row1", "role": "AXRow", "children": [{"id": "side1", "role": "AXStaticText", "value": "Design Team"}]},
            {"id": "row2", "role": "AXRow", "children": [{"id": "side2", "role": "AXStaticText", "value": "Support Desk"}]}]},
          {"id": "conv", "role": "AXGroup", "description": "Conversation", "children": [
            {"id": "header", "role": "AXStaticText", "value": "Design Team"},
            {"id": "history", "role": "AXGroup", "description": "Messages", "children": []},
            {"id": "composer", "role": "AXTextField", "description": "Message", "value": "",
             "settable": ["AXValue", "AXFocused"]}]}]}]}]},
     {"pid": 710, "name": "Notes", "bundle_id": "org.example.notes", "focused_window": "nw",
      "children": [{"id": "nw", "role": "AXWindow", "title": "Notes", "children": []}]}]})");
}

Json& element(Json& node, const std::string& id) {
  if (node.is_object() && node.value("id", "") == id) return node;
  for (const char* key : {"apps", "children"}) {
    if (!node.is_object() || !node.contains(key)) continue;
    for (Json& child : node[key]) {
      Json& found = element(child, id);
      if (!found.is_null()) return found;
    }
  }
  static Json none;
  none = nullptr;
  return none;
}

// The description, else the value, of a bound element: enough to tell the scenes' apart.
std::string nameOf(platform::Desktop& desktop, const platform::Element& e) {
  return axString(desktop, e, "AXDescription").value_or(axString(desktop, e, "AXValue").value_or(""));
}

TEST(InnermostMessageBindingIndex, ChoosesTheOneInnermostContainerOfOneComposer) {
  using Identity = MessageBindingIdentity<int>;
  // Containers nest 1 > 2 > 3; 4 and 5 are unrelated.
  const auto strictAncestor = [](int a, int b) { return a < b && b <= 3; };
  struct Case {
    const char* name;
    std::vector<Identity> identities;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"no bindings", {}, std::nullopt},
      {"one binding", {{7, 4}}, 0},
      {"two composers", {{7, 2}, {8, 3}}, std::nullopt},
      {"nested containers", {{7, 1}, {7, 3}, {7, 2}}, 1},
      {"two unrelated containers", {{7, 4}, {7, 5}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(innermostMessageBindingIndex(c.identities, strictAncestor), c.expected);
  }
}

TEST(MessageBinding, BindsOrRefusesBeforeAnythingIsWritten) {
  const char* kUnique = "recipient and composer must bind uniquely inside the same conversation container";
  struct Case {
    const char* name;
    std::function<void(Json& scene)> change;
    Json request;
    std::string expected;  // "recipient/composer/container" names, or "code: message"
  };
  const Case cases[] = {
      {"the open conversation", nullptr, {}, "Design Team/Message/Conversation"},
      {"a name only in the conversation list", nullptr, {{"recipient", "Support Desk"}},
       std::string("conversation_binding_ambiguous: ") + kUnique + " (recipients=1, composers=1, bindings=0)"},
      {"an unknown recipient", nullptr, {{"recipient", "Night Shift"}},
       std::string("recipient_not_found: ") + kUnique + " (recipients=0, composers=1, bindings=0)"},
      {"the same recipient deeper in the same conversation",
       [](Json& scene) {
         element(scene, "history")["children"].push_back({{"id", "again"}, {"role", "AXStaticText"}, {"value", "Design Team"}});
       },
       {}, "Design Team/Message/Conversation"},
      {"the inner of two nested containers wins",
       [](Json& scene) {
         Json& conv = element(scene, "conv");
         Json composer = conv["children"][2];
         conv["children"].erase(2);
         conv["children"].push_back({{"id", "inner"}, {"role", "AXGroup"}, {"description", "Thread"},
                                     {"children", {{{"id", "deep"}, {"role", "AXStaticText"}, {"value", "design  TEAM"}}, composer}}});
       },
       {}, "design  TEAM/Message/Thread"},
      {"two composers, none focused",
       [](Json& scene) {
         scene["apps"][0].erase("focused_element");
         element(scene, "conv")["children"].push_back({{"id", "c2"}, {"role", "AXTextArea"}, {"description", "Note"}});
       },
       {}, std::string("conversation_binding_ambiguous: ") + kUnique + " (recipients=2, composers=2, bindings=2)"},
      {"two composers, one focused",
       [](Json& scene) {
         element(scene, "conv")["children"].push_back({{"id", "c2"}, {"role", "AXTextArea"}, {"description", "Note"}});
       },
       {}, "Design Team/Message/Conversation"},
      {"a composer hint", [](Json& scene) {
         scene["apps"][0].erase("focused_element");
         element(scene, "conv")["children"].push_back({{"id", "c2"}, {"role", "AXTextArea"}, {"description", "Note"}});
       },
       {{"composer_hint", "not"}}, "Design Team/Note/Conversation"},
      {"a placeholder alone is empty",
       [](Json& scene) {
         element(scene, "composer")["value"] = "Type a message";
         element(scene, "composer")["attributes"] = {{"AXPlaceholderValue", "Type a message"}};
       },
       {}, "Design Team/Message/Conversation"},
      {"a blank is a draft", [](Json& scene) { element(scene, "composer")["value"] = " "; }, {},
       "composer_not_empty: an existing draft was preserved; no message was sent"},
      {"a blank hint", nullptr, {{"conversation_hint", "   "}},
       "invalid_conversation_hint: conversation hint must be a non-empty exact pane label"},
      {"a hint naming two panes", [](Json& scene) { element(scene, "main")["description"] = "Conversation"; },
       {{"conversation_hint", "conversation"}}, "conversation_scope_ambiguous: conversation hint must match exactly one pane"},
      {"a hint naming the pane", nullptr, {{"conversation_hint", "Conversation"}}, "Design Team/Message/Conversation"},
      {"a budget above the largest", nullptr, {{"max_nodes", 9000}}, "Design Team/Message/Conversation"},
      {"no budget", nullptr, {{"max_nodes", 0}},
       "ui_tree_truncated: the bounded Accessibility scan omitted 1 children; increase max_nodes"},
      {"in the background without activation",
       [](Json& scene) {
         scene["apps"][0].erase("frontmost");
         scene["apps"][1]["frontmost"] = true;
       },
       {{"activate", false}}, "frontmost_mismatch: the messaging app could not be bound as frontmost"},
      {"in the background, activated",
       [](Json& scene) {
         scene["apps"][0].erase("frontmost");
         scene["apps"][1]["frontmost"] = true;
       },
       {}, "Design Team/Message/Conversation"},
      {"no such application", nullptr, {{"app", "mail"}}, "app_not_found: no running application matches the requested app"},
      {"two applications", nullptr, {{"app", "org.example"}},
       "app_ambiguous: more than one running application matches the requested app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json scene = chatScene();
    if (c.change) c.change(scene);
    auto desktop = testing::simulatedDesktop(scene.dump());
    Json request = {{"app", "chat"}, {"recipient", "Design Team"}};
    if (c.request.is_object()) request.update(c.request);
    const std::variant<MessageBinding, Json> bound = bindConversation(*desktop, request);
    if (const Json* refused = std::get_if<Json>(&bound)) {
      EXPECT_EQ(refused->value("ok", true), false);
      EXPECT_EQ((*refused)["error"]["code"].get<std::string>() + ": " + (*refused)["error"]["message"].get<std::string>(),
                c.expected);
    } else {
      const MessageBinding& binding = std::get<MessageBinding>(bound);
      EXPECT_EQ(nameOf(*desktop, binding.recipient) + "/" + nameOf(*desktop, binding.composer) + "/" +
                    nameOf(*desktop, binding.container),
                c.expected);
      EXPECT_EQ(binding.pid, 700);
    }
    for (const Json& event : desktop->events()) {
      EXPECT_EQ(event["kind"], "app_activate") << "nothing but an activation is posted";
      EXPECT_EQ(event["options"], Json::array({"ignoring_other_apps"}));
    }
  }
}

TEST(MessageBinding, ScansTheWholeChatWindow) {
  auto desktop = testing::simulatedDesktop(chatScene().dump());
  const std::variant<MessageBinding, Json> bound =
      bindConversation(*desktop, {{"app", "chat"}, {"recipient", "Design Team"}, {"activate", false}});
  ASSERT_TRUE(std::holds_alternative<MessageBinding>(bound));
  EXPECT_EQ(std::get<MessageBinding>(bound).visited, 11);
  EXPECT_TRUE(desktop->events().empty());
  const ElementScan three = scanElements(*desktop, std::get<MessageBinding>(bound).window, 3);
  EXPECT_EQ(three.elements.size(), 3u);
  EXPECT_EQ(three.omittedChildren, 3);  // one child of "main" and both of "sidebar"
}

}  // namespace
}  // namespace orvanel::engine
