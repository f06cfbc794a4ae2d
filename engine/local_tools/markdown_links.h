// Markdown inline links ("[text](destination#fragment)") found in one line in time linear
// in the line's length.
#pragma once

#include <functional>
#include <string_view>

namespace orvanel::engine {

// Calls `found` with the destination of every link in the line, left to right. A link is
// "[", one or more characters up to the first "]", "]", "(", then a destination of one or
// more characters up to the first ")" or "#", an optional "#" fragment up to the next
// ")", and ")". These are the leftmost, non-overlapping matches of the regular expression
// \[[^]]+\]\(([^)#]+)(?:#[^)]*)?\) : image references ("![alt](x)") match too, and a
// title stays inside the destination. Byte scanning is exact because none of "[]()#"
// occurs inside a multi-byte UTF-8 sequence.
void forEachMarkdownLink(std::string_view line,
                         const std::function<void(std::string_view destination)>& found);

}  // namespace orvanel::engine
