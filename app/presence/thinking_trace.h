// ThinkingTrace: the small dark card that hangs 10 points under the pill while a background
// task runs. Its header shows a coloured sparkle and "Working", its rows the task's last
// five steps in plain words (a repeated step counts "×3", the newest spins); when the task
// ends the header sums up the time it took, the rows turn into check marks or dots, and
// the card folds to its header 2.5 s later and fades out 3 s after that.
//
// A pure model on the loop's clock: it draws into a layer tree and talks to its window
// through a PanelHost (a window that never takes the focus and lets clicks through) and
// to the displays through Screens. Elapsed times are measured on the loop's monotonic
// clock, so a change of the wall clock never shows a negative duration. Loop thread only;
// pending steps are cancelled when the trace is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/draw/animation.h"
#include "app/draw/layer.h"
#include "app/presence/panel_host.h"
#include "app/draw/screens.h"
#include "app/ports/pill_ports.h"

namespace orvanel::app::presence {

class ThinkingTrace final : public ports::ThinkingPort {
 public:
  static constexpr double kWidth = 340, kPad = 12, kHeaderHeight = 28, kRowHeight = 26;
  static constexpr std::size_t kMostRows = 5;
  static constexpr char kDefaultHeader[] = "Working";
  // The card's curve for moves and fades.
  static constexpr draw::TimingCurve kEase{0.23, 1.0, 0.32, 1.0};

  enum class RowIcon { kSpinner, kCheck, kDot };
  enum class HeaderIcon { kSparkle, kCheck };
  enum class Accent { kColors, kSuccess, kInk3 };

  struct RowState {
    std::string text;
    int times = 1;
    std::string count;  // the counter label: empty, or "×" and `times`
    RowIcon icon = RowIcon::kDot;
    bool hidden = false;
  };

  // With `presentsWindows` false the card is built and kept up to date but never ordered
  // on screen. `loop`, `screens` and `host` must outlive the trace.
  ThinkingTrace(MainLoop& loop, draw::Screens& screens, PanelHost& host, bool presentsWindows);
  ~ThinkingTrace() override;
  ThinkingTrace(const ThinkingTrace&) = delete;
  ThinkingTrace& operator=(const ThinkingTrace&) = delete;

  // Whether a task is being traced, from its beginning to its finish.
  bool active() const override { return active_; }
  void setActive(bool active) { active_ = active; }
  // Starts tracing a task: clears the rows, shows "Working" (or `header`) and brings the
  // card on screen, cancelling a pending fold or fade.
  void begin(const std::string& header) override;
  // Adds one progress line in plain words; ignored outside a task and for lines that show
  // nothing (see humanize). The same line again only raises the row's counter.
  void step(const std::string& text) override;
  // Ends the task with its status ("done", "cancelled", "failed" or another text): the
  // summary header, the final icons, and unless hidden the fold and the fade.
  void finish(const std::string& status) override;
  // Takes the card off the screen at once; a task still running keeps updating it unseen,
  // and its finish schedules nothing. The next beginning brings the card back.
  void hide() override;

  // The plain wording of a raw progress line; none when the line is not shown.
  static std::optional<std::string> humanize(const std::string& raw);
  // "42 s" or "2 min 5 s" for whole seconds.
  static std::string duration(std::int64_t seconds);

  // For the view, the probe and tests.
  draw::Layer& canvas() { return *root_; }
  double now() const;
  // The loop's clock, which now() reads.
  const Clock& clock() const { return loop_.clock(); }
  // The window's alpha: the model value and the one presented while a fade runs.
  double alpha() const { return alpha_; }
  double presentedAlpha() const;
  // The panel's frame in screen coordinates (y up): the model value, and the one presented
  // while the 0.4 s move runs.
  draw::Rect frame() const { return frame_; }
  draw::Rect presentedFrame() const;
  double height() const { return frame_.height; }
  bool folded() const { return folded_; }
  bool completed() const { return completed_; }
  bool dismissed() const { return dismissed_; }
  bool shown() const { return host_.isVisible(); }
  bool presentsWindows() const { return presentsWindows_; }
  const std::string& header() const;
  // Whether the header is in its finished colour (ink2) rather than ink.
  bool headerFinished() const { return headerFinished_; }
  HeaderIcon headerIcon() const { return headerIcon_; }
  Accent accent() const { return accent_; }
  bool lineHidden() const;
  std::vector<RowState> rows() const;
  // The clock time of the pending closing step, if any.
  std::optional<double> closeDue() const { return closeDue_; }
  // PNG bytes of the card at scale 2 as it stands (model values); none when it cannot be
  // made.
  std::optional<std::vector<std::uint8_t>> snapshotPNG();

 private:
  struct Row {
    std::shared_ptr<draw::Layer> view, label, count;
    std::string text;
    int times = 1;
    RowIcon icon = RowIcon::kDot;
  };
  struct Move {
    draw::Rect from, to;
    double begin = 0;
  };
  struct Fade {
    double from = 0, to = 0, begin = 0;
  };

  void buildLayers();
  void layout(bool animated, bool folded);
  void refreshIcons();
  void applyFrame();
  void animateAlpha(double to, std::function<void()> done);
  void scheduleClose(double after, std::function<void()> work);
  void cancelClose();
  void cancel(TaskId& id);
  void removeRows();

  MainLoop& loop_;
  draw::Screens& screens_;
  PanelHost& host_;
  bool presentsWindows_;

  bool active_ = false;
  bool completed_ = false;
  bool dismissed_ = false;
  bool folded_ = false;
  bool headerFinished_ = false;
  HeaderIcon headerIcon_ = HeaderIcon::kSparkle;
  Accent accent_ = Accent::kColors;
  double started_ = 0;
  std::vector<Row> rows_;

  draw::Rect frame_{0, 0, kWidth, 52};
  std::optional<Move> move_;
  TaskId moveTimer_ = 0;
  double alpha_ = 0;
  std::optional<Fade> fade_;
  TaskId fadeDone_ = 0;
  TaskId closeWork_ = 0;
  std::optional<double> closeDue_;

  std::shared_ptr<draw::Layer> root_, glass_, tint_, border_, body_, icon_, accentLayer_, sparkle_,
      header_, chevron_, line_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvanel::app::presence
