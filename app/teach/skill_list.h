// The learned skill's checklist as the teaching card shows it: the layout of the list of
// inputs, numbered steps, open questions and inferred facts, and the Keep / Improve bar
// with its change request. Both are toolkit-free models; a cairo view draws them and a
// window forwards clicks and typing. Text sizes come from a `TextMeasurer`.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "platform/geometry/geometry.h"

namespace orvanel::app {

using platform::Rect;

enum class FontWeight { kRegular, kMedium, kSemibold, kBold };

struct TextStyle {
  double size = 13;
  FontWeight weight = FontWeight::kRegular;
  bool monospace = false;  // the monospaced font (digits of the badge, chips)
};

// Measures text in the fonts the views draw with.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // The width in points of `text` set on one line.
  virtual double width(const std::string& text, const TextStyle& style) const = 0;
  // The height in points of `text` wrapped at `width`, all its lines counted.
  virtual double height(const std::string& text, const TextStyle& style, double width) const = 0;
};

// The colours of the dark card that the list draws with.
enum class ListColor { kLabel, kSecondary, kTertiary, kOrange, kAccent, kSeparator };

// One drawn piece of the list. Frames are in the list's own coordinates: origin at its
// top-left corner, y growing downwards.
struct SkillListItem {
  enum class Kind {
    kHeader,        // "3 STEPS", "FIGURED OUT"
    kNeedsLabel,    // "needs"
    kChip,          // a rounded chip with monospaced text
    kNumber,        // a step's number on its circle
    kStepText,
    kSeparator,
    kSymbol,        // `text` is the symbol name
    kQuestionText,
    kFactText,
  };
  Kind kind;
  Rect frame;
  std::string text;
  TextStyle style;
  ListColor color = ListColor::kLabel;
  int maxLines = 1;
  std::string tooltip;
};

// A step split into the text to show and the first braced placeholder, when there is one.
struct SkillStepParts {
  std::string text;
  std::optional<std::string> placeholder;
  friend bool operator==(const SkillStepParts&, const SkillStepParts&) = default;
};

class SkillList {
 public:
  static constexpr double kRowHeight = 28;

  // Lays the list out for `width` points and returns the height it needs.
  double update(const TextMeasurer& measurer, const std::vector<std::string>& inputs,
                const std::vector<std::string>& steps, const std::vector<std::string>& questions,
                const std::vector<std::string>& inferred, double width);

  // "{name}" removed from the step, doubled blanks made single, blanks and colons trimmed
  // ("Use" when nothing is left); the placeholder is the first braced name.
  static SkillStepParts split(const std::string& step);
  // The width of a chip for `text`: its one-line width plus 12.
  static double chipWidth(const TextMeasurer& measurer, const std::string& text);

  const std::vector<SkillListItem>& items() const { return items_; }
  double width() const { return width_; }
  double height() const { return height_; }

 private:
  std::vector<SkillListItem> items_;
  double width_ = 0;
  double height_ = 0;
};

// The Keep / Improve bar. Its frame is in its parent's coordinates; the frames of its
// controls are in the bar's own, origin at the bottom left, y up. Loop thread only; the
// busy time-out does nothing once the bar is gone.
class ImproveBar {
 public:
  enum class State { kChoice, kRequest, kBusy };
  enum class Control { kKeep, kImprove, kField, kSend, kCancel };
  static constexpr double kBusyTimeoutSeconds = 90;

  ImproveBar(MainLoop& loop, Rect frame);
  ~ImproveBar();
  ImproveBar(const ImproveBar&) = delete;
  ImproveBar& operator=(const ImproveBar&) = delete;

  // Cancels the busy time-out, empties the field and shows the choice row.
  void reset();

  void keepTapped();
  // Shows the request row and asks for the keyboard (`onWantsKey`).
  void improveTapped();
  // Sends the field's text, trimmed; blank text is a cancel.
  void sendTapped();
  void cancelTapped();
  void setText(std::string text) { field_ = std::move(text); }

  // The control under a point in the bar's coordinates, among the visible ones.
  std::optional<Control> controlAt(double x, double y) const;
  // Runs the action of a visible control; false when it is not shown.
  bool press(Control control);

  Rect frame() const { return frame_; }
  Rect frameOf(Control control) const;
  double cornerRadius() const { return frame_.height / 2; }
  State state() const { return state_; }
  const std::string& text() const { return field_; }
  bool visible(Control control) const;

  std::function<void()> onKeep = [] {};
  std::function<void(const std::string&)> onImprove = [](const std::string&) {};
  // The bar's window should take the keyboard and the field the focus.
  std::function<void()> onWantsKey = [] {};
  // Anything drawn changed.
  std::function<void()> onChange = [] {};

 private:
  void show(State state);

  MainLoop& loop_;
  Rect frame_;
  State state_ = State::kChoice;
  std::string field_;
  std::optional<TaskId> busyTimeout_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

const char* improveBarStateName(ImproveBar::State state);

}  // namespace orvanel::app
