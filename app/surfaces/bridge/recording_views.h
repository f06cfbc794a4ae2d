// Recording stand-ins for the toolkit seams: a web view that keeps what it was asked to load
// and run, and a window that reports each call. The probe and the tests host the windows'
// logic on them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/surfaces/bridge/web_view.h"
#include "app/surfaces/bridge/window.h"
#include "base/json.h"

namespace orvanel::app::surfaces {

class RecordingWebView final : public WebView {
 public:
  void load(const std::string& address) override { loads.push_back(address); }
  void runScript(const std::string& script) override {
    scripts.push_back(script);
    if (onScript) onScript(script);
  }
  void capture(std::function<void(Capture)> completion) override { captures.push_back(std::move(completion)); }
  // Delivers a message as the page would post it.
  void post(const std::string& json) {
    if (onMessage) onMessage(json);
  }

  std::vector<std::string> loads;
  std::vector<std::string> scripts;
  std::vector<std::function<void(Capture)>> captures;
  std::function<void(const std::string&)> onScript;
};

class RecordingWindow final : public Window {
 public:
  // `record` gets each call's name and its arguments.
  explicit RecordingWindow(std::function<void(const std::string&, const Json&)> record = {})
      : record_(std::move(record)) {}

  void setContentSize(double width, double height) override {
    this->width = width;
    this->height = height;
    note("setContentSize", Json::array({width, height}));
  }
  void setTitle(const std::string& title) override {
    this->title = title;
    note("setTitle", Json::array({title}));
  }
  void show() override {
    visible = true;
    note("show");
  }
  void hide() override {
    visible = false;
    note("hide");
  }
  void centre() override { note("centre"); }
  void present() override {
    visible = true;
    note("present");
  }
  void orderFrontWithoutFocus() override {
    visible = true;
    note("orderFrontWithoutFocus");
  }
  void lower() override { note("lower"); }
  void setLevel(WindowLevel level) override {
    note("setLevel", Json::array({level == WindowLevel::kFloating ? "floating" : "normal"}));
  }
  void move(double x, double y) override {
    this->x = x;
    this->y = y;
    note("move", Json::array({x, y}));
  }
  bool isVisible() const override { return visible; }
  void setContent(SurfaceView&) override { note("setContent"); }

  // The user closes the window.
  void close() {
    visible = false;
    if (onClose) onClose();
  }

  WindowStyle style;
  bool visible = false;
  double width = 0;
  double height = 0;
  double x = 0;
  double y = 0;
  std::string title;

 private:
  void note(const std::string& name, Json args = Json::array()) {
    if (record_) record_(name, args);
  }
  std::function<void(const std::string&, const Json&)> record_;
};

// Makes recording windows and views, and keeps the latest of each for the caller.
class RecordingToolkit final : public SurfaceToolkit {
 public:
  std::unique_ptr<Window> makeWindow(const WindowStyle& style) override {
    auto window = std::make_unique<RecordingWindow>(recordWindow);
    window->style = style;
    lastWindow = window.get();
    return window;
  }
  std::shared_ptr<WebView> makeWebView() override {
    auto view = std::make_shared<RecordingWebView>();
    if (onView) onView(*view);
    lastView = view;
    return view;
  }

  std::function<void(const std::string&, const Json&)> recordWindow;
  std::function<void(RecordingWebView&)> onView;
  RecordingWindow* lastWindow = nullptr;
  std::shared_ptr<RecordingWebView> lastView;
};

}  // namespace orvanel::app::surfaces
