// How AT-SPI's vocabulary reads in the desktop layer's terms: roles, toolkit action names and
// event types, each written down as one table (atspi_mapping.cc) so that a reader sees the
// whole mapping at once. Pure functions over AT-SPI's own names; no bus is involved.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::platform::x11 {

// What the role of one element needs besides its AT-SPI role name.
struct RoleFacts {
  bool editable = false;   // the editable state (combo boxes with an entry)
  bool multiLine = false;  // the multi-line state (text views)
  // Whether the element sits inside a window rather than on the application: a web page's
  // dialog or alert is a part of its window, not a window of its own.
  bool nested = false;
};

struct MappedRole {
  std::string role;                    // "AXButton", ..., "AXUnknown"
  std::optional<std::string> subrole;  // "AXSecureTextField", "AXDialog"
};

// The role and subrole of an element whose AT-SPI role name (atspi_role_get_name's text,
// "push button", "check box", ...) is `atspiRole`.
MappedRole mapRole(std::string_view atspiRole, const RoleFacts& facts);

// Where an element sits, where that changes what its toolkit actions mean: activating an
// item of a file chooser's file list opens its file, where activating anything else
// presses it; Chromium gives every element, a panel or a paragraph too, a default action
// ("doDefault"), which presses only a control.
enum class ActionPlace { kAnywhere, kFileListItem, kNotAControl };

// Whether an element of this role (mapRole's) is a control that a person presses, sets or
// picks, rather than a part of a layout or a text.
bool isControlRole(std::string_view role);

// Whether an element of this AT-SPI role (atspi_role_get_name's text) is an item of a table
// or tree (a cell, a tree item), which stands for a file when a file chooser holds it.
bool isListItemRole(std::string_view atspiRole);

// The desktop layer's action for a toolkit action name ("click", "Press", "popup", ...) of
// an element in `place`, compared without regard to case; nothing when the name has no
// counterpart.
std::optional<std::string> mapActionName(std::string_view toolkitAction,
                                         ActionPlace place = ActionPlace::kAnywhere);

// The toolkit action names that carry out an action of the desktop layer on an element in
// `place`, in order of preference ("AXPress": "click", "press", "activate", "toggle").
std::vector<std::string> toolkitActionsFor(std::string_view axAction,
                                           ActionPlace place = ActionPlace::kAnywhere);

// The notifications one AT-SPI event stands for. `type` is the event's full type
// ("object:state-changed:focused"), `detail1` its first detail, `sourceIsMenu` whether its
// source has a menu role. An event that gives no notification maps to an empty list.
std::vector<std::string> mapEvent(std::string_view type, int detail1, bool sourceIsMenu);

// The AT-SPI event types to listen to for a notification of the desktop layer; empty when
// the notification has no AT-SPI counterpart.
std::vector<std::string> eventTypesFor(std::string_view notification);

}  // namespace orvanel::platform::x11
