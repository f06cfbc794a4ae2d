// The mapping tables between AT-SPI and the desktop layer.
#include "platform/desktop/x11/atspi_mapping.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvanel::platform::x11 {
namespace {

struct RoleRow {
  std::string_view atspi;
  std::string_view role;
  std::string_view subrole;  // empty: none
};

// AT-SPI role name → role, subrole. Roles that depend on a state (text, combo box) are
// decided in mapRole; every name not listed is "AXUnknown".
constexpr std::array kRoleTable = {
    RoleRow{"push button", "AXButton", ""},
    RoleRow{"toggle button", "AXButton", ""},
    RoleRow{"check box", "AXCheckBox", ""},
    RoleRow{"radio button", "AXRadioButton", ""},
    RoleRow{"page tab", "AXRadioButton", ""},
    RoleRow{"entry", "AXTextField", ""},
    RoleRow{"password text", "AXTextField", "AXSecureTextField"},
    RoleRow{"menu bar", "AXMenuBar", ""},
    RoleRow{"menu", "AXMenu", ""},
    RoleRow{"popup menu", "AXMenu", ""},
    RoleRow{"menu item", "AXMenuItem", ""},
    RoleRow{"check menu item", "AXMenuItem", ""},
    RoleRow{"radio menu item", "AXMenuItem", ""},
    RoleRow{"frame", "AXWindow", ""},
    RoleRow{"window", "AXWindow", ""},
    RoleRow{"dialog", "AXWindow", "AXDialog"},
    RoleRow{"file chooser", "AXWindow", "AXDialog"},
    RoleRow{"alert", "AXWindow", "AXDialog"},
    RoleRow{"link", "AXLink", ""},
    RoleRow{"label", "AXStaticText", ""},
    RoleRow{"static", "AXStaticText", ""},
    RoleRow{"image", "AXImage", ""},
    RoleRow{"icon", "AXImage", ""},
    RoleRow{"table", "AXTable", ""},
    RoleRow{"tree table", "AXTable", ""},
    RoleRow{"table row", "AXRow", ""},
    RoleRow{"list item", "AXRow", ""},
    RoleRow{"table cell", "AXCell", ""},
    RoleRow{"list", "AXList", ""},
    RoleRow{"list box", "AXList", ""},
    RoleRow{"tree", "AXOutline", ""},
    RoleRow{"page tab list", "AXTabGroup", ""},
    RoleRow{"scroll bar", "AXScrollBar", ""},
    RoleRow{"slider", "AXSlider", ""},
    RoleRow{"spin button", "AXIncrementor", ""},
    RoleRow{"progress bar", "AXProgressIndicator", ""},
    RoleRow{"tool bar", "AXToolbar", ""},
    RoleRow{"separator", "AXSplitter", ""},
    RoleRow{"split pane", "AXSplitter", ""},
    RoleRow{"panel", "AXGroup", ""},
    RoleRow{"filler", "AXGroup", ""},
    RoleRow{"grouping", "AXGroup", ""},
    RoleRow{"application", "AXApplication", ""},
};

struct ActionRow {
  ActionPlace place;
  std::string_view toolkit;
  std::string_view action;
};

constexpr ActionPlace kAnywhere = ActionPlace::kAnywhere;
constexpr ActionPlace kFileListItem = ActionPlace::kFileListItem;
constexpr ActionPlace kNotAControl = ActionPlace::kNotAControl;

// Toolkit action name (lower case) → action, in order of preference per action. A row of a
// particular place overrides the rows for anywhere with the same toolkit name there: a
// file list's item opens its file on "activate" and presses nothing, so a file named like
// a button never passes for that button (nor does its "expand or contract"). GTK names its actions "click", "activate" and
// "toggle"; Qt "Press" and "Toggle"; Chromium and Electron name the one default action of
// an element by what it does ("press", "check", "jump" for a link, "open" for a pop-up,
// "select" for an option, "doDefault" where it has no better word); a GTK expander's row
// "expand or contract". Each of them is what a click on the element does.
constexpr std::array kActionTable = {
    ActionRow{kFileListItem, "activate", "AXOpen"},  ActionRow{kAnywhere, "click", "AXPress"},
    ActionRow{kAnywhere, "press", "AXPress"},        ActionRow{kAnywhere, "activate", "AXPress"},
    ActionRow{kAnywhere, "toggle", "AXPress"},       ActionRow{kAnywhere, "dodefault", "AXPress"},
    ActionRow{kAnywhere, "check", "AXPress"},        ActionRow{kAnywhere, "uncheck", "AXPress"},
    ActionRow{kAnywhere, "jump", "AXPress"},         ActionRow{kAnywhere, "open", "AXPress"},
    ActionRow{kAnywhere, "select", "AXPress"},
    ActionRow{kAnywhere, "expand or contract", "AXPress"},
    ActionRow{kNotAControl, "dodefault", ""},        ActionRow{kFileListItem, "expand or contract", ""},
    ActionRow{kAnywhere, "popup", "AXShowMenu"},
    ActionRow{kAnywhere, "show menu", "AXShowMenu"}, ActionRow{kAnywhere, "showmenu", "AXShowMenu"},
    ActionRow{kAnywhere, "showcontextmenu", "AXShowMenu"},
    ActionRow{kAnywhere, "confirm", "AXConfirm"},    ActionRow{kAnywhere, "cancel", "AXCancel"},
};

// Roles of the controls (mapRole's names): the elements a person presses, sets or picks.
constexpr std::array<std::string_view, 16> kControlRoles = {
    "AXButton",   "AXCheckBox", "AXRadioButton", "AXTextField", "AXTextArea",    "AXComboBox",
    "AXPopUpButton", "AXMenuItem", "AXLink",     "AXSlider",    "AXIncrementor", "AXTabGroup",
    "AXRow",      "AXCell",     "AXScrollBar",   "AXImage"};

// AT-SPI role names of the items of a file list: the cells of a table, the items of a tree.
constexpr std::array<std::string_view, 2> kListItemRoles = {"table cell", "tree item"};

// The row that gives a toolkit name's meaning in a place: the place's own row first.
const ActionRow* actionRowFor(std::string_view loweredName, ActionPlace place) {
  const ActionRow* general = nullptr;
  for (const ActionRow& row : kActionTable) {
    if (row.toolkit != loweredName) continue;
    if (row.place == place) return &row;
    if (row.place == kAnywhere && general == nullptr) general = &row;
  }
  return general;
}

struct EventRow {
  std::string_view type;  // a prefix of the event type
  std::string_view notification;
};

// AT-SPI event type → notification. Events whose meaning depends on their details
// (state changes that turn a state off, menus that open) are decided in mapEvent.
constexpr std::array kEventTable = {
    EventRow{"object:state-changed:focused", "AXFocusedUIElementChanged"},
    EventRow{"focus:", "AXFocusedUIElementChanged"},
    EventRow{"object:text-changed", "AXValueChanged"},
    EventRow{"object:property-change:accessible-value", "AXValueChanged"},
    EventRow{"object:value-changed", "AXValueChanged"},
    EventRow{"object:property-change:accessible-name", "AXTitleChanged"},
    EventRow{"window:create", "AXWindowCreated"},
    EventRow{"object:state-changed:defunct", "AXUIElementDestroyed"},
    EventRow{"object:children-changed:remove", "AXUIElementDestroyed"},
    EventRow{"window:activate", "AXFocusedWindowChanged"},
    EventRow{"window:activate", "AXMainWindowChanged"},
    EventRow{"object:state-changed:showing", "AXMenuOpened"},
    EventRow{"object:selection-changed", "AXSelectedChildrenChanged"},
};

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = c == '-' || c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

MappedRole mapRole(std::string_view atspiRole, const RoleFacts& facts) {
  const std::string name = lowered(atspiRole);
  if (name == "text") return MappedRole{facts.multiLine ? "AXTextArea" : "AXTextField", {}};
  if (name == "combo box") return MappedRole{facts.editable ? "AXComboBox" : "AXPopUpButton", {}};
  if (facts.nested && (name == "dialog" || name == "alert")) return MappedRole{"AXGroup", {}};
  for (const RoleRow& row : kRoleTable) {
    if (row.atspi != name) continue;
    MappedRole mapped{std::string(row.role), {}};
    if (!row.subrole.empty()) mapped.subrole = std::string(row.subrole);
    return mapped;
  }
  return MappedRole{"AXUnknown", {}};
}

bool isListItemRole(std::string_view atspiRole) {
  const std::string name = lowered(atspiRole);
  return std::find(kListItemRoles.begin(), kListItemRoles.end(), name) != kListItemRoles.end();
}

bool isControlRole(std::string_view role) {
  return std::find(kControlRoles.begin(), kControlRoles.end(), role) != kControlRoles.end();
}

std::optional<std::string> mapActionName(std::string_view toolkitAction, ActionPlace place) {
  const ActionRow* row = actionRowFor(lowered(toolkitAction), place);
  if (row == nullptr || row->action.empty()) return std::nullopt;
  return std::string(row->action);
}

std::vector<std::string> toolkitActionsFor(std::string_view axAction, ActionPlace place) {
  std::vector<std::string> names;
  for (const ActionRow& row : kActionTable) {
    if (row.place != place && row.place != kAnywhere) continue;
    if (actionRowFor(row.toolkit, place) != &row || row.action != axAction) continue;
    if (std::find(names.begin(), names.end(), row.toolkit) == names.end())
      names.emplace_back(row.toolkit);
  }
  return names;
}

std::vector<std::string> mapEvent(std::string_view type, int detail1, bool sourceIsMenu) {
  std::vector<std::string> notifications;
  for (const EventRow& row : kEventTable) {
    if (!type.starts_with(row.type)) continue;
    // A state change maps only when the state turns on; "showing" only for menus.
    if (type.starts_with("object:state-changed:") && detail1 == 0) continue;
    if (row.notification == "AXMenuOpened" && !sourceIsMenu) continue;
    notifications.emplace_back(row.notification);
  }
  return notifications;
}

std::vector<std::string> eventTypesFor(std::string_view notification) {
  std::vector<std::string> types;
  for (const EventRow& row : kEventTable) {
    if (row.notification != notification) continue;
    // Listeners register by class:major:minor; "focus:" is the legacy event class.
    std::string registered(row.type);
    if (std::find(types.begin(), types.end(), registered) == types.end())
      types.push_back(std::move(registered));
  }
  return types;
}

}  // namespace orvanel::platform::x11
