// The breadth-first visible-text walk.
#include "app/screen/visible_text.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "app/screen/ax_read_budget.h"
#include "app/screen/ax_reads.h"
#include "app/screen/grapheme_cut.h"

namespace orvanel::app::screen {
namespace {

constexpr std::size_t kMoreElements = 119;
constexpr std::size_t kValueLimit = 2000;
constexpr std::size_t kTotalLimit = 10000;

std::string walk(platform::Desktop& desktop, const platform::Element& window) {
  std::deque<platform::Element> queue{window};
  std::vector<std::string> collected;
  std::size_t total = 0;
  std::size_t visited = 0;
  while (true) {
    const platform::Element element = queue.front();
    queue.pop_front();
    if (AXReadBudget::prepare(desktop, element) && !AXReads::isSecure(desktop, element)) {
      for (const char* name : {"AXTitle", "AXValue", "AXDescription"}) {
        const std::optional<std::string> text =
            AXReads::attribute<std::string>(desktop, element, name);
        if (!text || text->empty()) continue;
        if (std::find(collected.begin(), collected.end(), *text) != collected.end()) continue;
        std::string kept = graphemePrefix(*text, kValueLimit);
        total += graphemeCount(kept);
        collected.push_back(std::move(kept));
      }
      const std::optional<std::vector<platform::Element>> children =
          AXReads::attribute<std::vector<platform::Element>>(desktop, element, "AXChildren");
      if (children) {
        const std::size_t room = kMoreElements - std::min(visited, kMoreElements);
        queue.insert(queue.end(), children->begin(),
                     children->begin() + std::min(room, children->size()));
      }
    }
    if (queue.empty() || visited == kMoreElements) break;
    ++visited;
    if (total >= kTotalLimit) break;
  }
  std::string joined;
  for (std::size_t i = 0; i < collected.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += collected[i];
  }
  return graphemePrefix(joined, kTotalLimit);
}

}  // namespace

std::string visibleText(platform::Desktop& desktop, const Clock& clock,
                        const std::optional<platform::Element>& window, double budget) {
  if (!window) return {};
  return AXReadBudget::within(clock, budget, [&] { return walk(desktop, *window); });
}

}  // namespace orvanel::app::screen
