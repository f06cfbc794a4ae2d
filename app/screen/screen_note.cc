// The screen note's lines and its section-wise shortening.
#include "app/screen/screen_note.h"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "app/screen/grapheme_cut.h"

namespace orvanel::app::screen {
namespace {

// Builds the screen note as labelled lines and cuts it down for voice use. format() writes the
// labels and voiceText() finds the sections again by those same labels, so a label changed in one
// must be changed in kSections too. Lengths are counted in graphemes, not bytes.
constexpr const char* kMiddleDot = " \u00b7 ";
constexpr std::size_t kVoiceLimit = 4000;

// The values index kSections and also set the order in which voiceText() writes the sections.
enum Section { kHeader, kApp, kSelected, kPointer, kClipboard, kVisible, kOcr, kSectionCount };

struct SectionRule {
  const char* prefix;  // null for the header, which no line starts
  std::size_t limit;
};

constexpr std::array<SectionRule, kSectionCount> kSections = {{
    {nullptr, 100},
    {"app:", 600},
    {"selected:", 1550},
    {"pointer:", 400},
    {"clipboard (", 350},
    {"visible window text:", 4000},
    {"visible screen text (", 4000},
}};

bool startsWith(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<std::string> clipboard(const std::optional<std::string>& text,
                                     std::optional<double> age) {
  // Written as a negated range so that a NaN age is refused as well; 0 is accepted and 120 is not.
  if (!text || !age || !(*age >= 0 && *age < 120)) return std::nullopt;
  return graphemePrefix(*text, 300);
}

std::string format(const NoteFields& fields) {
  std::string note = kScreenNoteHeader;
  note +=
      "\napp: " + fields.app + " (" + fields.bundle + ")" + kMiddleDot + "window: " + fields.window;
  if (fields.url) note += std::string(kMiddleDot) + "url: " + *fields.url;
  if (fields.selected && !fields.selected->empty()) {
    note += "\nselected: \"" + graphemePrefix(*fields.selected, 1500) + "\"";
  }
  if (fields.pointer && !fields.pointer->empty()) note += "\npointer: " + *fields.pointer;
  if (const std::optional<std::string> copied = clipboard(fields.clipboard, fields.clipboardAge)) {
    // The age is present here, because clipboard() returns text only when it has one; 119.9 prints
    // as 119.
    const long long age = static_cast<long long>(std::trunc(*fields.clipboardAge));
    note += "\nclipboard (copied " + std::to_string(age) + " s ago): \"" + *copied + "\"";
  }
  if (!fields.visible.empty()) note += "\nvisible window text: " + fields.visible;
  return note;
}

std::string voiceText(const std::string& note) {
  std::array<std::optional<std::string>, kSectionCount> sections;
  Section current = kHeader;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = note.find('\n', start);
    const std::string_view line = std::string_view(note).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    // Starts after the header, whose null prefix must not become a string_view. A line that
    // matches no label stays in the current section, which keeps a selection of several lines
    // together.
    for (int index = kApp; index < kSectionCount; ++index) {
      if (startsWith(line, kSections[index].prefix)) {
        current = static_cast<Section>(index);
        break;
      }
    }
    // A label seen twice adds to its existing section instead of replacing it.
    std::optional<std::string>& text = sections[current];
    if (text) {
      *text += '\n';
      text->append(line);
    } else {
      text = std::string(line);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }

  std::string result;
  std::size_t length = 0;
  bool first = true;
  for (int index = 0; index < kSectionCount; ++index) {
    if (!sections[index]) continue;
    if (length >= kVoiceLimit) break;
    const std::size_t separator = first ? 0 : 1;
    // Room is what the total leaves after the joining newline. If the five sections before the
    // visible text fill their limits, they take 3000 plus 4 newlines, so the visible text gets 995
    // rather than 4000.
    const std::size_t room =
        kVoiceLimit - length > separator ? kVoiceLimit - length - separator : 0;
    const std::string piece =
        graphemePrefix(*sections[index], std::min(kSections[index].limit, room));
    if (!first) result += '\n';
    result += piece;
    // Recounted over the joined text, since size() would give bytes and use up the limit too early
    // on non-ASCII text.
    length = graphemeCount(result);
    first = false;
  }
  return result;
}

}  // namespace orvanel::app::screen
