// AgentCursor: the blue arrow that shows where the action service is working. Each move
// glides the arrow along a gentle curve on a click-through overlay of the screen that holds
// the point, presses when it lands, and lets it sway while idle; hide() fades it out. One
// overlay per screen number, made on the first move there and kept for the cursor's life.
// A pure model on the loop's clock; loop thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/draw/layer.h"
#include "app/presence/panel_host.h"
#include "app/draw/screens.h"
#include "app/ports/pill_ports.h"

namespace orvanel::app::presence {

// Makes the window of one screen's overlay: a click-through window covering `screen`.
using OverlayHostFactory = std::function<std::unique_ptr<PanelHost>(const draw::Screen& screen)>;

class AgentCursor final : public ports::CursorPort {
 public:
  // `loop` and `screens` must outlive the cursor.
  AgentCursor(MainLoop& loop, draw::Screens& screens, OverlayHostFactory makeHost);
  ~AgentCursor() override;
  AgentCursor(const AgentCursor&) = delete;
  AgentCursor& operator=(const AgentCursor&) = delete;

  // `to` is in the action service's coordinates: global points, origin at the first
  // screen's top-left corner, y down. `landed` runs once the arrow has arrived (at once
  // when the point is on no screen or on a screen without a number).
  void move(ports::Point to, std::function<void()> landed) override;
  void hide() override;

  // One glide as the overlay sees it: window points, y up; no control point and a duration
  // of 0 when the arrow jumps.
  struct Glide {
    int screen;
    draw::Point from, to;
    std::optional<draw::Point> control;
    double bend;
    double durationMs;
  };
  // Reports for the probe and tests.
  std::function<void(const Glide&)> onGlide;
  std::function<void(int screen)> onOverlay;

  class Overlay;
  // The screen number of the overlay showing the arrow, if any.
  std::optional<int> current() const;
  // The screen numbers of every overlay made, ascending.
  std::vector<int> overlays() const;
  Overlay* overlay(int screen) const;

 private:
  double now() const;

  MainLoop& loop_;
  draw::Screens& screens_;
  OverlayHostFactory makeHost_;
  std::map<int, std::shared_ptr<Overlay>> layers_;
  std::shared_ptr<Overlay> current_;
};

class AgentCursor::Overlay {
 public:
  Overlay(MainLoop& loop, const draw::Screen& screen, std::unique_ptr<PanelHost> host);
  ~Overlay();

  void hide();
  void press(std::function<void()> landed);

  draw::Layer& canvas() { return *root_; }
  draw::Layer& cursor() { return *cursor_; }
  draw::Layer& tip() { return *tip_; }
  draw::Layer& halo() { return *halo_; }
  draw::Layer& ring() { return *ring_; }
  PanelHost& host() { return *host_; }
  const std::optional<draw::Point>& at() const { return at_; }

 private:
  friend class AgentCursor;
  double now() const;

  MainLoop& loop_;
  draw::Rect frame_;
  std::unique_ptr<PanelHost> host_;
  std::shared_ptr<draw::Layer> root_, cursor_, halo_, ring_, tip_;
  std::optional<draw::Point> at_;
  std::vector<TaskId> pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvanel::app::presence
