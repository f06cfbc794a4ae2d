// The shared accessibility reads, each under the thread's read budget.
#include "app/screen/ax_reads.h"

#include <curl/curl.h>

#include <memory>
#include <vector>

#include "app/screen/ax_read_budget.h"
#include "app/screen/grapheme_cut.h"

namespace orvanel::app::screen::AXReads {
namespace {

bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

std::string withoutAX(std::string role) {
  for (std::size_t at = role.find("AX"); at != std::string::npos; at = role.find("AX", at))
    role.erase(at, 2);
  return role;
}

// The label of the element alone, without looking at its parents.
std::optional<std::string> ownLabel(Desktop& desktop, const Element& element) {
  for (const char* name : {"AXTitle", "AXDescription", "AXPlaceholderValue", "AXHelp"}) {
    const std::optional<std::string> text = attribute<std::string>(desktop, element, name);
    if (text && !isBlank(*text)) return graphemePrefix(*text, 100);
  }
  if (isSecure(desktop, element)) return std::nullopt;
  const std::optional<std::string> value = attribute<std::string>(desktop, element, "AXValue");
  if (value && !value->empty() && graphemeCount(*value) < 80) return *value;
  return std::nullopt;
}

bool absoluteAddress(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  return url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
}

}  // namespace

template <typename T>
std::optional<T> attribute(Desktop& desktop, const Element& element, std::string_view name) {
  if (!AXReadBudget::prepare(desktop, element)) return std::nullopt;
  platform::AXRead read = desktop.copyAttributeValue(element, name);
  if (read.error != platform::kAXErrorSuccess) return std::nullopt;
  if (T* value = std::get_if<T>(&read.value)) return std::move(*value);
  return std::nullopt;
}

template std::optional<std::string> attribute(Desktop&, const Element&, std::string_view);
template std::optional<Element> attribute(Desktop&, const Element&, std::string_view);
template std::optional<std::vector<Element>> attribute(Desktop&, const Element&, std::string_view);
template std::optional<bool> attribute(Desktop&, const Element&, std::string_view);
template std::optional<platform::Point> attribute(Desktop&, const Element&, std::string_view);
template std::optional<platform::Size> attribute(Desktop&, const Element&, std::string_view);

std::optional<Element> elementAt(Desktop& desktop, platform::Point point) {
  const Element systemWide = desktop.systemWideElement();
  if (!AXReadBudget::prepare(desktop, systemWide)) return std::nullopt;
  platform::AXRead read = desktop.copyElementAtPosition(systemWide, point);
  if (read.error != platform::kAXErrorSuccess) return std::nullopt;
  if (const Element* element = std::get_if<Element>(&read.value)) return *element;
  return std::nullopt;
}

bool isSecure(Desktop& desktop, const Element& element) {
  for (const char* name : {"AXRole", "AXSubrole"}) {
    if (attribute<std::string>(desktop, element, name) ==
        std::optional<std::string>("AXSecureTextField"))
      return true;
  }
  return false;
}

Json describe(Desktop& desktop, const Element& element) {
  Json description = Json::object();
  if (const std::optional<std::string> role = attribute<std::string>(desktop, element, "AXRole")) {
    description["role"] = withoutAX(*role);
  }
  std::optional<Element> current = element;
  for (int level = 0; level <= 3 && current; ++level) {
    if (const std::optional<std::string> label = ownLabel(desktop, *current)) {
      description["label"] = *label;
      break;
    }
    if (level < 3) current = attribute<Element>(desktop, *current, "AXParent");
  }
  return description;
}

std::optional<std::string> pageURL(Desktop& desktop, const Element& element) {
  std::optional<Element> current = element;
  for (int step = 0; step <= 30 && current; ++step) {
    if (attribute<std::string>(desktop, *current, "AXRole") ==
        std::optional<std::string>("AXWebArea")) {
      const std::optional<std::string> address = attribute<std::string>(desktop, *current, "AXURL");
      if (address && absoluteAddress(*address)) return address;
      return std::nullopt;
    }
    if (step < 30) current = attribute<Element>(desktop, *current, "AXParent");
  }
  return std::nullopt;
}

}  // namespace orvanel::app::screen::AXReads
