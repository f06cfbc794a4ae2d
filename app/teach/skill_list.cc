// Lays out the learned skill's checklist and runs the Keep / Improve bar's rows.
#include "app/teach/skill_list.h"

#include <algorithm>
#include <cmath>

namespace orvanel::app {
namespace {

// Turns a skill's inputs, steps, questions and facts into a flat list of positioned items, and
// moves the bar between its choice, request and busy rows. `update` rebuilds the list from
// nothing, one cursor `y` running down through the sections, with `split` and `chipWidth` shaping
// each step row. In the bar `press` lets through visible controls only, and state changes go
// through `show`, which stores the state and then reports it. A send starts a time-out that ends
// in `reset`, the same way back that a cancel takes.
constexpr TextStyle kHeaderStyle{10.5, FontWeight::kSemibold, false};
constexpr TextStyle kNeedsStyle{11, FontWeight::kRegular, false};
constexpr TextStyle kChipStyle{11, FontWeight::kMedium, true};
constexpr TextStyle kNumberStyle{10.5, FontWeight::kSemibold, true};
constexpr TextStyle kStepStyle{12.5, FontWeight::kMedium, false};
constexpr TextStyle kQuestionStyle{12, FontWeight::kRegular, false};
constexpr TextStyle kFactStyle{12, FontWeight::kRegular, false};
constexpr TextStyle kSymbolStyle{11, FontWeight::kMedium, false};

// Steps and questions have no such limit; only chips and facts beyond these counts are left out of
// the list.
constexpr std::size_t kMostInputChips = 3;
constexpr std::size_t kMostFacts = 4;
// Bounds a measured height before it is compared. The limits it is compared with, 18 for a
// one-line step and 50 for a fact, lie below it, so the cap does not change the outcome; a limit
// raised above 100 would need a higher cap.
constexpr double kMeasureCap = 100;

// Tabs and line breaks are not in this set, so `split` keeps them at the ends of a step.
bool isBlankOrColon(char c) { return c == ' ' || c == ':'; }

bool isTrimmedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Blank input gives an empty string, which `sendTapped` reads as a cancel. Only single ASCII
// characters are compared, so the bytes of multi-byte UTF-8 text are never cut.
std::string trimmedRequest(const std::string& text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && isTrimmedSpace(text[start])) ++start;
  while (end > start && isTrimmedSpace(text[end - 1])) --end;
  return text.substr(start, end - start);
}

}  // namespace

SkillStepParts SkillList::split(const std::string& step) {
  // The first "{" followed by at least one character other than "}" and then a "}".
  std::size_t open = step.find('{');
  while (open != std::string::npos) {
    // The search takes the nearest "}", so "{a{b}" yields the placeholder "a{b".
    const std::size_t close = step.find('}', open + 1);
    if (close == std::string::npos) break;
    if (close > open + 1) {
      SkillStepParts parts;
      parts.placeholder = step.substr(open + 1, close - open - 1);
      std::string text = step.substr(0, open) + step.substr(close + 1);
      std::string::size_type doubled;
      while ((doubled = text.find("  ")) != std::string::npos) text.erase(doubled, 1);
      std::size_t start = 0;
      std::size_t end = text.size();
      while (start < end && isBlankOrColon(text[start])) ++start;
      while (end > start && isBlankOrColon(text[end - 1])) --end;
      parts.text = start == end ? "Use" : text.substr(start, end - start);
      return parts;
    }
    // "{}" holds no name; a later brace may still open one.
    open = step.find('{', open + 1);
  }
  // Without a named placeholder the step comes back untouched, its blanks and colons included.
  return {step, std::nullopt};
}

double SkillList::chipWidth(const TextMeasurer& measurer, const std::string& text) {
  // The 12 points are the 6 on either side that `drawSkillList` leaves around a chip's text;
  // change both together.
  return std::ceil(measurer.width(text, kChipStyle)) + 12;
}

double SkillList::update(const TextMeasurer& measurer, const std::vector<std::string>& inputs,
                         const std::vector<std::string>& steps, const std::vector<std::string>& questions,
                         const std::vector<std::string>& inferred, double width) {
  const double w = width;
  // Items of the previous layout must go first, since everything below only appends.
  items_.clear();
  auto add = [&](SkillListItem::Kind kind, Rect frame, std::string text, TextStyle style, ListColor color,
                 int maxLines = 1, std::string tooltip = {}) {
    items_.push_back({kind, frame, std::move(text), style, color, maxLines, std::move(tooltip)});
  };
  auto chip = [&](const std::string& text, double x, double y, double chipWidth) {
    add(SkillListItem::Kind::kChip, {x, y, chipWidth, 20}, text, kChipStyle, ListColor::kAccent);
  };

  const std::string header = std::to_string(steps.size()) + " STEP" + (steps.size() == 1 ? "" : "S");
  add(SkillListItem::Kind::kHeader, {2, 5, 70, 14}, header, kHeaderStyle, ListColor::kTertiary);

  if (!inputs.empty()) {
    const double needsWidth = std::ceil(measurer.width("needs", kNeedsStyle));
    add(SkillListItem::Kind::kNeedsLabel, {72, 4, needsWidth, 14}, "needs", kNeedsStyle, ListColor::kTertiary);
    double x = 72 + needsWidth + 6;
    for (std::size_t i = 0; i < inputs.size() && i < kMostInputChips; ++i) {
      const double cw = chipWidth(measurer, inputs[i]);
      // The first chip that would pass the right edge ends the row; a narrower input after it is
      // not tried, so the chips shown are always the first ones in order.
      if (x + cw > w) break;
      chip(inputs[i], x, 1, cw);
      x += cw + 4;
    }
  }

  double y = 26;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const SkillStepParts parts = split(steps[i]);
    add(SkillListItem::Kind::kNumber, {0, y + 5, 18, 18}, std::to_string(i + 1), kNumberStyle,
        ListColor::kSecondary);
    double reserve = 0;
    double placeholderWidth = 0;
    if (parts.placeholder) {
      // A long placeholder may take at most 40% of the width. At w = 272 a chip of 80 reserves 86,
      // leaving 272 - 26 - 86 = 160 for the text; one of 150 is held to 108.8 and its text is cut
      // when drawn.
      reserve = std::min(chipWidth(measurer, *parts.placeholder), 0.4 * w) + 6;
      placeholderWidth = reserve - 6;
    }
    const double textWidth = w - 26 - reserve;
    const double needed = std::ceil(std::min(measurer.height(parts.text, kStepStyle, textWidth), kMeasureCap));
    const bool oneLine = needed <= 18;
    if (oneLine) {
      // The whole step, braces included, goes into the tooltip, because the drawn text lacks the
      // placeholder and may be cut.
      add(SkillListItem::Kind::kStepText, {26, y + 6, textWidth, 17}, parts.text, kStepStyle, ListColor::kLabel, 2,
          steps[i]);
    } else {
      add(SkillListItem::Kind::kStepText, {26, y + 5, textWidth, 34}, parts.text, kStepStyle, ListColor::kLabel, 2,
          steps[i]);
    }
    if (parts.placeholder) {
      const double lineWidth = std::ceil(measurer.width(parts.text, kStepStyle));
      // On a one-line row the chip follows the text: with w = 272, reserve 86 and text 100 wide, x
      // = 6 + 26 + 100 = 132. The `min` stops it at 192, where it ends exactly at the right edge;
      // a taller row puts it there at once.
      const double x = 6 + (oneLine ? 26 + std::min(textWidth, lineWidth) : w - reserve);
      chip(*parts.placeholder, x, y + 4, placeholderWidth);
    }
    // Sits on the row's top edge, so it uses `y` before the row's height is added, and the first
    // row has none.
    if (i > 0) add(SkillListItem::Kind::kSeparator, {26, y, w - 26, 1}, "", {}, ListColor::kSeparator);
    y += oneLine ? kRowHeight : 44;
  }

  for (const std::string& question : questions) {
    add(SkillListItem::Kind::kSymbol, {2, y + 7, 16, 16}, "questionmark.circle.fill", kSymbolStyle,
        ListColor::kOrange);
    add(SkillListItem::Kind::kQuestionText, {26, y + 6, w - 26, 32}, question, kQuestionStyle, ListColor::kOrange, 2);
    y += 42;
  }

  if (!inferred.empty()) {
    add(SkillListItem::Kind::kHeader, {2, y + 10, w, 14}, "FIGURED OUT", kHeaderStyle, ListColor::kTertiary);
    y += 30;
    for (std::size_t i = 0; i < inferred.size() && i < kMostFacts; ++i) {
      add(SkillListItem::Kind::kSymbol, {2, y + 3, 16, 16}, "lightbulb",
          TextStyle{11, FontWeight::kRegular, false}, ListColor::kSecondary);
      // Facts are measured, unlike questions, which take a fixed 42 points. A height of 30 gives a
      // frame of 32 and moves `y` by 38; anything above 50 gets a frame of 52, in step with the
      // limit of three lines.
      const double measured = std::ceil(std::min(measurer.height(inferred[i], kFactStyle, w - 26), kMeasureCap));
      const double h = std::min(measured, 50.0) + 2;
      add(SkillListItem::Kind::kFactText, {26, y + 2, w - 26, h}, inferred[i], kFactStyle, ListColor::kSecondary, 3);
      y += h + 6;
    }
  }

  width_ = w;
  height_ = y;
  return y;
}

const char* improveBarStateName(ImproveBar::State state) {
  switch (state) {
    case ImproveBar::State::kChoice:
      return "choice";
    case ImproveBar::State::kRequest:
      return "request";
    case ImproveBar::State::kBusy:
      return "busy";
  }
  return "choice";
}

ImproveBar::ImproveBar(MainLoop& loop, Rect frame) : loop_(loop), frame_(frame) {}

// Cancels the time-out still remembered. One that an even later send replaced can still fire; it
// finds its weak pointer expired once `alive_` is destroyed, and returns.
ImproveBar::~ImproveBar() {
  *alive_ = false;
  if (busyTimeout_) loop_.cancel(*busyTimeout_);
}

// Cancel and Send are squares as high as the bar less 8, and the field fills what lies between.
// For a bar of 272 by 40 they are 32 wide, Send starts at 236 and the field runs from 42 to 230.
Rect ImproveBar::frameOf(Control control) const {
  const double w = frame_.width;
  const double h = frame_.height - 8;
  switch (control) {
    case Control::kKeep:
      return {4, 4, 74, h};
    case Control::kImprove:
      return {4 + 74 + 4, 4, 88, h};
    case Control::kCancel:
      return {4, 4, h, h};
    case Control::kSend:
      return {w - 4 - h, 4, h, h};
    case Control::kField: {
      const double left = 4 + h + 6;
      const double right = w - 4 - h - 6;
      return {left, (frame_.height - 17) / 2, right - left, 17};
    }
  }
  return {};
}

bool ImproveBar::visible(Control control) const {
  switch (control) {
    case Control::kKeep:
    case Control::kImprove:
      return state_ == State::kChoice;
    case Control::kField:
    case Control::kSend:
    case Control::kCancel:
      return state_ == State::kRequest;
  }
  return false;
}

std::optional<ImproveBar::Control> ImproveBar::controlAt(double x, double y) const {
  for (const Control control : {Control::kKeep, Control::kImprove, Control::kCancel, Control::kSend, Control::kField}) {
    if (!visible(control)) continue;
    const Rect r = frameOf(control);
    // Left and lower edges count as inside, the opposite ones do not. Keep covers x from 4 up to
    // 78 and Improve from 82, so a point in the gap hits nothing.
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return control;
  }
  return std::nullopt;
}

bool ImproveBar::press(Control control) {
  // While the bar is busy no control is visible, so a second request cannot be started through
  // here.
  if (!visible(control)) return false;
  switch (control) {
    case Control::kKeep:
      keepTapped();
      break;
    case Control::kImprove:
      improveTapped();
      break;
    case Control::kSend:
      sendTapped();
      break;
    case Control::kCancel:
      cancelTapped();
      break;
    case Control::kField:
      onWantsKey();
      break;
  }
  return true;
}

void ImproveBar::show(State state) {
  // The state is stored before the callback, so a listener that reads the bar sees the new row.
  state_ = state;
  onChange();
}

void ImproveBar::reset() {
  if (busyTimeout_) loop_.cancel(*busyTimeout_);
  busyTimeout_.reset();
  // Emptied before `show`, so that the redraw it triggers no longer finds the old text.
  field_.clear();
  show(State::kChoice);
}

void ImproveBar::keepTapped() { onKeep(); }

void ImproveBar::improveTapped() {
  // The request row comes first: the field is visible by the time the owner is asked for the
  // keyboard.
  show(State::kRequest);
  onWantsKey();
}

void ImproveBar::cancelTapped() { reset(); }

void ImproveBar::sendTapped() {
  // A separate copy, so the text handed to `onImprove` does not depend on `field_`, which `reset`
  // empties.
  const std::string request = trimmedRequest(field_);
  if (request.empty()) {
    cancelTapped();
    return;
  }
  show(State::kBusy);
  onImprove(request);
  // A later send replaces the remembered time-out without cancelling the earlier one.
  std::weak_ptr<bool> alive = alive_;
  busyTimeout_ = loop_.runAfter(seconds(kBusyTimeoutSeconds),
                                [this, alive] {
                                  // Must come before any use of `this`. Expiry is what counts, not
                                  // the stored bool.
                                  if (alive.expired()) return;
                                  reset();
                                });
}

}  // namespace orvanel::app
