// "table": the rows and cells of an application's accessibility table, outline or list.
#include <array>
#include <set>

#include "engine/desktop/desktop_access.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/application_choice.h"
#include "engine/desktop/ax_accessors.h"
#include "engine/desktop/semantic_labels.h"
#include "engine/desktop/text_folding.h"
#include "engine/desktop/whole_number.h"
#include "engine/protocol/result_envelope.h"

namespace orvanel::engine {
namespace {

constexpr std::array<std::string_view, 3> kTableRoles = {"AXTable", "AXOutline", "AXList"};

// appSearchKey, then the pieces between white space joined with one blank.
std::string normalizedTitle(std::string_view text) {
  const std::string key = appSearchKey(text);
  return collapsedSemanticText(key);
}

}  // namespace

Json readTable(OperationContext& context, const Json& request) {
  const DesktopAccess access =
      desktopForApplication(context, request, "no frontmost application is available");
  if (access.desktop == nullptr) return access.failure;
  Desktop& screen = *access.desktop;
  const RunningApplication& application = *access.application;

  const Element root = screen.applicationElement(application.pid);
  const std::int64_t maxNodes = clampedWholeNumber(request, "max_nodes", 2000, 1, 5000);
  std::string title;
  if (request.is_object() && request.contains("title") && request["title"].is_string())
    title = normalizedTitle(request["title"].get<std::string>());

  std::vector<Element> queue{root};
  std::set<std::uint64_t> seen;
  std::optional<Element> table;
  for (std::size_t position = 0;;) {
    const Element element = queue[position];
    if (seen.insert(element.identity()).second) {
      const std::string role = axString(screen, element, "AXRole").value_or("");
      if (std::find(kTableRoles.begin(), kTableRoles.end(), role) != kTableRoles.end()) {
        if (title.empty() ||
            normalizedTitle(semanticElementLabel(screen, element)).find(title) != std::string::npos) {
          table = element;
          break;
        }
      }
      const std::int64_t room =
          std::max<std::int64_t>(0, maxNodes - static_cast<std::int64_t>(queue.size()));
      for (const Element& child : axChildren(screen, element, room).children) queue.push_back(child);
    }
    ++position;
    if (static_cast<std::int64_t>(position) >= maxNodes || position >= queue.size())
      return failure("table_not_found", "no accessible table matched");
  }

  const std::int64_t maxRows = clampedWholeNumber(request, "max_rows", 100, 1, 1000);
  const std::int64_t maxColumns = clampedWholeNumber(request, "max_columns", 50, 1, 200);
  Json rows = Json::array();
  const std::vector<Element> rowElements = axElementArray(screen, *table, "AXRows", maxRows);
  for (std::size_t i = 0; i < rowElements.size(); ++i) {
    Json cells = Json::array();
    const std::vector<Element> children = axChildren(screen, rowElements[i], maxColumns).children;
    for (std::size_t j = 0; j < children.size(); ++j) {
      std::string cellId = "r";
      cellId += std::to_string(i + 1);
      cellId += 'c';
      cellId += std::to_string(j + 1);
      cells.push_back(Json{{"cell_id", cellId},
                           {"row", i + 1},
                           {"column", j + 1},
                           {"role", axString(screen, children[j], "AXRole").value_or("")},
                           {"title", axString(screen, children[j], "AXTitle").value_or("")},
                           {"value", axString(screen, children[j], "AXValue").value_or("")}});
    }
    rows.push_back(Json{{"row", i + 1}, {"cells", std::move(cells)}});
  }
  const std::size_t rowCount = rows.size();
  return ok(Json{{"operation", "table"},
                 {"app", application.name.value_or("")},
                 {"title", semanticElementLabel(screen, *table)},
                 {"rows", std::move(rows)},
                 {"row_count", rowCount},
                 {"truncated", static_cast<std::int64_t>(rowCount) == maxRows}});
}

}  // namespace orvanel::engine
