// TeachCard: the small floating card that goes with a demonstration. While recording it
// shows the latest frame, a red REC badge with the elapsed time and End; afterwards that the
// skill is being learned, was learned or could not be, a choice among up to three skills,
// or the learned skill's checklist with Keep and Improve; at any time a raised hand with the
// assistant's question. It holds no teaching logic: its owner calls the show operations and
// sets the callbacks.
//
// This is the toolkit-free model: it keeps the mode, the texts, the frames and visibility
// of every element, hit-tests clicks and runs its ticker and hides on the loop's clock. A
// cairo view draws it and a window shows it. Frames are in the card's content, origin at
// its bottom-left corner, y up, in points; the panel's frame is in the app's screen
// coordinates (`draw::Screens`). Loop thread only; pending timers do nothing once the
// card is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/draw/screens.h"
#include "app/teach/pixel_loader.h"
#include "app/teach/skill_list.h"

namespace orvanel::app::draw {
class Image;
}

namespace orvanel::app {

struct TeachOption {
  std::string name;
  std::string goal;
};

class TeachCard {
 public:
  enum class Mode { kRecording, kLearning, kLearned, kFailed, kOptions, kChecklist };
  enum class Element { kShot, kBadge, kTitle, kDetail, kEnd, kRetry, kDismiss, kLoader, kSkillList, kImproveBar, kHand };
  enum class Control { kEnd, kDismiss, kRetry, kHand, kOption, kKeep, kImprove, kSend, kCancel, kField };

  static constexpr double kWidth = 300;
  static constexpr double kBaseHeight = 250;
  // The badge's and the detail's text.
  static constexpr TextStyle kBadgeStyle{11.5, FontWeight::kSemibold, true};
  static constexpr TextStyle kDetailStyle{11.5, FontWeight::kRegular, false};
  // What the thumbnail shows while no frame has come.
  static constexpr const char* kNoFrameYet = "No picture of the screen yet";

  struct OptionButton {
    std::string title;
    std::string tooltip;
    Rect frame;
    int index;
  };

  // `screens` and `measurer` must outlive the card.
  TeachCard(MainLoop& loop, draw::Screens& screens, const TextMeasurer& measurer);
  ~TeachCard();
  TeachCard(const TeachCard&) = delete;
  TeachCard& operator=(const TeachCard&) = delete;

  void showRecording();
  // The practice demonstration: the recording look with "DEMO" in a badge that never ticks,
  // on the status level.
  void showDemo();
  void update(std::shared_ptr<draw::Image> frame);
  void showLearning(const std::string& detail);
  void showLearned(const std::string& name, const std::string& detail);
  void showFailed(const std::string& message);
  // Up to the first three options; `onPick` gets the chosen one's 0-based index.
  void showOptions(const std::vector<TeachOption>& options, std::function<void(int)> onPick);
  void showChecklist(const std::string& name, const std::vector<std::string>& inputs,
                     const std::vector<std::string>& steps, const std::vector<std::string>& questions,
                     const std::vector<std::string>& inferred);
  void raiseHand(const std::string& question);
  void lowerHand();
  void hide(double afterSeconds = 0);

  // The panel's frame with the origin at the top-left corner of the main screen, y down;
  // the zero rectangle while hidden.
  Rect screenRect() const;

  // The control at a point of the content (bottom-left origin), topmost first.
  std::optional<Control> controlAt(double x, double y, int* optionIndex = nullptr) const;
  // A click at a point of the content; false when it hits no control.
  bool click(double x, double y);
  // Runs a visible control's action, as a click on it does; false when it is not shown.
  // `index` chooses the option button; `text` is typed into the field before a send.
  bool press(Control control, int index = 0, const std::string* text = nullptr);

  std::function<void()> onEnd = [] {};
  std::function<void()> onCancel = [] {};
  std::function<void(const std::string&)> onImprove = [](const std::string&) {};
  std::function<void()> onKeep = [] {};
  std::function<void()> onHandTapped = [] {};
  std::function<void()> onRetry = [] {};
  // Plays a named sound ("key" when a hand is raised); the owner binds the app's sounds.
  std::function<void(const std::string&)> playSound = [](const std::string&) {};
  // Anything drawn, the frame, the level or the focus wish changed.
  std::function<void()> onChange = [] {};

  const std::optional<Mode>& mode() const { return mode_; }
  bool shown() const { return shown_; }
  // The panel in the app's screen coordinates (bottom-left origin, y up).
  Rect panelFrame() const { return panel_; }
  double height() const { return panel_.height; }
  bool statusLevel() const { return statusLevel_; }
  // True from Improve until the next mode switch: only then does the panel take the keyboard.
  bool acceptsKey() const { return acceptsKey_; }

  const std::string& title() const { return title_; }
  const std::string& detail() const { return detail_; }
  const std::string& badge() const { return badge_; }
  const std::string& titleTooltip() const { return titleTooltip_; }
  std::string dismissTooltip() const;
  bool visible(Element element) const;
  Rect frameOf(Element element) const;
  double shotAlpha() const { return shotAlpha_; }
  const std::shared_ptr<draw::Image>& shot() const { return shot_; }
  // The thumbnail's text in place of a frame: kNoFrameYet until the first frame, then none.
  std::optional<std::string> shotPlaceholder() const;
  // The badge's text within the badge (bottom-left origin): as wide as the text needs, the
  // badge growing with it beyond its normal 84 points.
  Rect badgeTextFrame() const;
  // The lines the detail is set on: all it needs, 2 at least and 12 at most. Beyond 2 the
  // card grows by those lines and everything above the detail moves up with them, so that a
  // hint or a message (a path it names) is never cut.
  int detailLines() const { return detailLines_; }
  const std::vector<OptionButton>& options() const { return optionButtons_; }
  const SkillList& skillList() const { return skillList_; }
  ImproveBar& improveBar() { return improveBar_; }
  const ImproveBar& improveBar() const { return improveBar_; }
  const PixelLoader& loader() const { return loader_; }
  // The loader for a view that draws it by itself and hands it the desktop's settings.
  PixelLoader& loader() { return loader_; }
  // Seconds until the pending hide runs; none without one.
  std::optional<double> hideIn() const;

 private:
  void set(Mode mode, const std::string& title, const std::string& detail);
  void present();
  void tick();
  void stopTimer();
  void cancelHide();
  void setHeight(double height);
  double shotTop() const;
  // Places the card at the main screen's top right.
  void place();
  // Fits the badge to its text.
  void fitBadge();
  // Sets the detail's lines, the lift of what lies above it and the card's height (every
  // mode but the checklist).
  void layoutDetail();

  MainLoop& loop_;
  draw::Screens& screens_;
  const TextMeasurer& measurer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::optional<Mode> mode_;
  bool shown_ = false;
  bool statusLevel_ = false;
  bool acceptsKey_ = false;
  Rect panel_{0, 0, kWidth, kBaseHeight};
  MonotonicTime started_{};
  std::optional<TaskId> timer_;
  std::optional<TaskId> hideWork_;
  MonotonicTime hideDue_{};

  std::shared_ptr<draw::Image> shot_;
  double shotAlpha_ = 1;
  std::string title_, detail_, badge_, titleTooltip_;
  bool shotVisible_ = true, badgeVisible_ = true, detailVisible_ = true, endVisible_ = true;
  bool retryVisible_ = false, listVisible_ = false, barVisible_ = false, handVisible_ = false;
  bool loaderVisible_ = false;
  Rect titleFrame_{14, 34, kWidth - 100, 18};
  double badgeWidth_ = 84;
  int detailLines_ = 2;
  // How far the detail's lines beyond two lift the elements above it.
  double lift_ = 0;
  Rect listFrame_{};
  double loaderPillWidth_ = 200;
  std::vector<OptionButton> optionButtons_;
  std::function<void(int)> onPick_ = [](int) {};
  SkillList skillList_;
  ImproveBar improveBar_;
  PixelLoader loader_;
};

const char* teachCardModeName(TeachCard::Mode mode);
const char* teachCardElementName(TeachCard::Element element);
// The elements in name order.
const std::vector<TeachCard::Element>& teachCardElements();

}  // namespace orvanel::app
