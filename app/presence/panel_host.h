// PanelHost: what a model needs of the window that shows its canvas. A GTK view implements
// it over a real window; the headless host only records, for tests and the probe.
// Positions are in the app's screen coordinates (y up); the origin is the window's
// bottom-left corner.
#pragma once

#include "app/draw/screens.h"

namespace orvanel::app::presence {

class PanelHost {
 public:
  virtual ~PanelHost() = default;
  // Shows the window above others without taking the focus.
  virtual void orderFront() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;
  virtual void setOrigin(draw::Point origin) = 0;
  // The window's content size in points; windows of a fixed size ignore it.
  virtual void setContentSize(double /*width*/, double /*height*/) {}
  // Whether clicks pass through the window to what lies below.
  virtual void setIgnoresMouse(bool ignores) = 0;
  // Makes the window the focused one, for typing, and gives the focus back.
  virtual void makeKey() = 0;
  virtual void resignKey() = 0;
  // The model's drawing changed; the view repaints on its next frame.
  virtual void setNeedsDisplay() = 0;
};

class HeadlessPanelHost final : public PanelHost {
 public:
  void orderFront() override { visible = true; }
  void orderOut() override { visible = false; }
  bool isVisible() const override { return visible; }
  void setOrigin(draw::Point point) override { origin = point; }
  void setContentSize(double w, double h) override { size = {w, h}; }
  void setIgnoresMouse(bool value) override { ignoresMouse = value; }
  void makeKey() override { key = true; }
  void resignKey() override { key = false; }
  void setNeedsDisplay() override {}

  bool visible = false;
  draw::Point origin;
  platform::Size size;
  bool ignoresMouse = true;
  bool key = false;
};

}  // namespace orvanel::app::presence
