/*
 * Pins the translation between AT-SPI names and AX names with tables of literal inputs and
 * expected answers, for roles, actions and events. Actions and events are checked in both
 * directions, so a change to one direction of the mapping usually needs its counterpart and both
 * expectations changed together. The tests share no state and may run in any order. Their loops
 * use EXPECT with a trace of the input, so a wrong row is named and the rows after it still run.
 */
#include "platform/desktop/x11/atspi_mapping.h"

#include <gtest/gtest.h>

namespace orvanel::platform::x11 {
namespace {

// The facts matter as much as the name: "text" becomes AXTextArea only with multiLine, and "combo
// box" becomes AXComboBox only when editable, otherwise AXPopUpButton.
TEST(AtspiMapping, RolesReadAsTheDesktopLayerNamesThem) {
  struct Case {
    std::string atspi;
    RoleFacts facts;
    std::string role;
    std::optional<std::string> subrole;
  };
  // Braces left empty mean default facts. The last row holds the fallback: a role without a
  // counterpart reads AXUnknown instead of failing, whereas "filler" has a mapping of its own,
  // AXGroup.
  const Case cases[] = {
      {"push button", {}, "AXButton", std::nullopt},
      {"toggle button", {}, "AXButton", std::nullopt},
      {"check box", {}, "AXCheckBox", std::nullopt},
      {"radio button", {}, "AXRadioButton", std::nullopt},
      {"page tab", {}, "AXRadioButton", std::nullopt},
      {"entry", {}, "AXTextField", std::nullopt},
      {"text", {}, "AXTextField", std::nullopt},
      {"text", {.multiLine = true}, "AXTextArea", std::nullopt},
      {"password text", {}, "AXTextField", "AXSecureTextField"},
      {"combo box", {.editable = true}, "AXComboBox", std::nullopt},
      {"combo box", {}, "AXPopUpButton", std::nullopt},
      {"check menu item", {}, "AXMenuItem", std::nullopt},
      {"menu bar", {}, "AXMenuBar", std::nullopt},
      {"frame", {}, "AXWindow", std::nullopt},
      {"dialog", {}, "AXWindow", "AXDialog"},
      {"alert", {}, "AXWindow", "AXDialog"},
      {"label", {}, "AXStaticText", std::nullopt},
      {"tree table", {}, "AXTable", std::nullopt},
      {"table cell", {}, "AXCell", std::nullopt},
      {"tree", {}, "AXOutline", std::nullopt},
      {"page tab list", {}, "AXTabGroup", std::nullopt},
      {"spin button", {}, "AXIncrementor", std::nullopt},
      {"filler", {}, "AXGroup", std::nullopt},
      {"application", {}, "AXApplication", std::nullopt},
      // The enum's nick spelling reads the same as the role name.
      {"push-button", {}, "AXButton", std::nullopt},
      {"terminal", {}, "AXUnknown", std::nullopt},
  };
  for (const Case& c : cases) {
    // Two rows share the name "text" and two share "combo box"; for those the trace alone does not
    // tell the row, but the expected role in the failure does.
    SCOPED_TRACE(c.atspi);
    const MappedRole mapped = mapRole(c.atspi, c.facts);
    EXPECT_EQ(mapped.role, c.role);
    EXPECT_EQ(mapped.subrole, c.subrole);
  }
}

TEST(AtspiMapping, ToolkitActionsMapBothWays) {
  // Names match whole and without regard to case: "Press" maps like "press", while "clickAncestor"
  // maps to nothing although it begins with "click".
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"click", "AXPress"},        {"Press", "AXPress"},     {"activate", "AXPress"},
      {"toggle", "AXPress"},       {"popup", "AXShowMenu"},  {"show menu", "AXShowMenu"},
      {"confirm", "AXConfirm"},    {"cancel", "AXCancel"},   {"expand or contract", "AXPress"},
      // Chromium's and Electron's names of an element's default action.
      {"doDefault", "AXPress"},    {"check", "AXPress"},     {"uncheck", "AXPress"},
      {"jump", "AXPress"},         {"open", "AXPress"},      {"select", "AXPress"},
      {"clickAncestor", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [toolkit, action] : cases) {
    SCOPED_TRACE(toolkit);
    EXPECT_EQ(mapActionName(toolkit), action);
  }
  // The vectors are compared element by element, so the order is pinned along with the names. The
  // names come back in lower case ("dodefault"), so comparing them with a toolkit's own spelling
  // needs the case folded.
  EXPECT_EQ(toolkitActionsFor("AXPress"),
            (std::vector<std::string>{"click", "press", "activate", "toggle", "dodefault", "check",
                                      "uncheck", "jump", "open", "select", "expand or contract"}));
  EXPECT_TRUE(toolkitActionsFor("AXRaise").empty());
}

// The place changes what an action means: in a file list "activate" turns from AXPress into AXOpen
// and "expand or contract" loses its meaning, while "click" and "confirm" stay as they are.
TEST(AtspiMapping, AFileListsItemOpensOnActivateAndPressesNothing) {
  struct Case {
    std::string toolkit;
    std::optional<std::string> anywhere;
    std::optional<std::string> inFileList;
  };
  const Case cases[] = {
      {"activate", "AXPress", "AXOpen"},    {"Activate", "AXPress", "AXOpen"},
      {"click", "AXPress", "AXPress"},      {"confirm", "AXConfirm", "AXConfirm"},
      {"expand or contract", "AXPress", std::nullopt},
      {"edit", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toolkit);
    EXPECT_EQ(mapActionName(c.toolkit, ActionPlace::kAnywhere), c.anywhere);
    EXPECT_EQ(mapActionName(c.toolkit, ActionPlace::kFileListItem), c.inFileList);
  }
  // Each way back asks only for what means the action in that place.
  EXPECT_EQ(toolkitActionsFor("AXOpen", ActionPlace::kFileListItem),
            (std::vector<std::string>{"activate"}));
  EXPECT_TRUE(toolkitActionsFor("AXOpen", ActionPlace::kAnywhere).empty());
  // This is the list for kAnywhere less "activate" and "expand or contract", nine names instead of
  // eleven. "open" stays under AXPress here; only "activate" answers to AXOpen.
  EXPECT_EQ(toolkitActionsFor("AXPress", ActionPlace::kFileListItem),
            (std::vector<std::string>{"click", "press", "toggle", "dodefault", "check", "uncheck",
                                      "jump", "open", "select"}));

  // The first pair spells out its type so that the braced list has an element type; the pairs
  // after it can then be plain braces. The roles are AT-SPI names, and the hyphenated spelling
  // counts too.
  for (const auto& [role, item] : {std::pair<std::string, bool>{"table cell", true},
                                   {"tree item", true},
                                   {"table-cell", true},
                                   {"list item", false},
                                   {"push button", false}}) {
    SCOPED_TRACE(role);
    EXPECT_EQ(isListItemRole(role), item);
  }
}

TEST(AtspiMapping, ChromiumsDefaultActionPressesOnlyControls) {
  struct Case {
    std::string toolkit;
    std::optional<std::string> onAControl;
    std::optional<std::string> elsewhere;
  };
  // Only "doDefault" differs between the columns; "press" and "click" keep their meaning on an
  // element that is no control.
  const Case cases[] = {
      {"doDefault", "AXPress", std::nullopt},       {"press", "AXPress", "AXPress"},
      {"click", "AXPress", "AXPress"},              {"showContextMenu", "AXShowMenu", "AXShowMenu"},
      {"scrollForward", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toolkit);
    EXPECT_EQ(mapActionName(c.toolkit, ActionPlace::kAnywhere), c.onAControl);
    EXPECT_EQ(mapActionName(c.toolkit, ActionPlace::kNotAControl), c.elsewhere);
  }
  // Drops just "dodefault" from the kAnywhere list, matching the forward direction, where that
  // name means nothing at this place.
  EXPECT_EQ(toolkitActionsFor("AXPress", ActionPlace::kNotAControl),
            (std::vector<std::string>{"click", "press", "activate", "toggle", "check", "uncheck",
                                      "jump", "open", "select", "expand or contract"}));
  // isControlRole takes the mapped AX role, not the AT-SPI name that isListItemRole takes, so a
  // role has to go through mapRole first.
  for (const auto& [role, control] : {std::pair<std::string, bool>{"AXButton", true},
                                      {"AXLink", true},
                                      {"AXTextField", true},
                                      {"AXGroup", false},
                                      {"AXStaticText", false},
                                      {"AXWindow", false},
                                      {"AXUnknown", false}}) {
    SCOPED_TRACE(role);
    EXPECT_EQ(isControlRole(role), control);
  }
}

TEST(AtspiMapping, OnlyATopLevelDialogIsADialogWindow) {
  for (const char* name : {"dialog", "alert"}) {
    SCOPED_TRACE(name);
    const MappedRole top = mapRole(name, RoleFacts{});
    EXPECT_EQ(top.role, "AXWindow");
    EXPECT_EQ(top.subrole, "AXDialog");
    // A nested dialog loses the subrole as well as the window role, so a search for either does
    // not find it.
    const MappedRole nested = mapRole(name, RoleFacts{.nested = true});
    EXPECT_EQ(nested.role, "AXGroup");
    EXPECT_EQ(nested.subrole, std::nullopt);
  }
  // Nesting leaves other roles alone: a nested push button is still an AXButton.
  EXPECT_EQ(mapRole("push button", RoleFacts{.nested = true}).role, "AXButton");
}

TEST(AtspiMapping, EventsBecomeNotificationsOnlyWhenTheirDetailsSaySo) {
  struct Case {
    std::string type;
    int detail1;
    bool menu;
    std::vector<std::string> notifications;
  };
  // For focused and showing, detail1 tells on from off: 1 for focused notifies, 0 yields an empty
  // list. Showing also needs the menu flag. For children-changed:remove the number is no such
  // switch, as 3 still notifies. One event may give several notifications, as window:activate
  // does, in a fixed order.
  const Case cases[] = {
      {"object:state-changed:focused", 1, false, {"AXFocusedUIElementChanged"}},
      {"object:state-changed:focused", 0, false, {}},
      {"object:text-changed:insert", 0, false, {"AXValueChanged"}},
      {"object:property-change:accessible-name", 0, false, {"AXTitleChanged"}},
      {"window:create", 0, false, {"AXWindowCreated"}},
      {"window:activate", 0, false, {"AXFocusedWindowChanged", "AXMainWindowChanged"}},
      {"object:state-changed:defunct", 1, false, {"AXUIElementDestroyed"}},
      {"object:children-changed:remove", 3, false, {"AXUIElementDestroyed"}},
      {"object:state-changed:showing", 1, true, {"AXMenuOpened"}},
      {"object:state-changed:showing", 1, false, {}},
      {"object:selection-changed", 0, false, {"AXSelectedChildrenChanged"}},
      {"object:bounds-changed", 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(mapEvent(c.type, c.detail1, c.menu), c.notifications);
  }
  // One notification may need more than one event type: focus is listened for under two names,
  // though the table above feeds only the first to mapEvent.
  EXPECT_EQ(eventTypesFor("AXFocusedUIElementChanged"),
            (std::vector<std::string>{"object:state-changed:focused", "focus:"}));
  // A notification with no event behind it gives an empty list, not an error.
  EXPECT_TRUE(eventTypesFor("AXApplicationActivated").empty());
}

}  // namespace
}  // namespace orvanel::platform::x11
