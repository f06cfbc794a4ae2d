// WebSurface: one of the app's local pages in a web view, and the JSON messages both ways.
// The page posts {"type": …, …} objects to the "orvanel" handler; the app answers by running
// Orvanel.receive(message) in the page. Scripts produced before the page's first "ready"
// wait in a queue and run, in order, when it arrives.
//
// The surface holds its view shared; the view's message callback holds the surface only
// weakly, so a message that arrives after the surface is gone reaches nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/surfaces/bridge/onboarding_surface.h"
#include "app/surfaces/bridge/web_view.h"
#include "base/json.h"

namespace orvanel::app::surfaces {

// The private scheme the pages are served from; never the app's public address scheme.
inline constexpr char kPageScheme[] = "corvantis-web";
inline constexpr char kPageHost[] = "app";

// "corvantis-web://app/<page>.html", with "#<fragment>" when a fragment is given.
std::string pageAddress(const std::string& page, const std::optional<std::string>& fragment);

// Which script carried a message to the page.
enum class ScriptKind { kSend, kSettings, kHome };
const char* scriptKindName(ScriptKind kind);

// A script the surface built, taken apart again (for recording views).
struct SurfaceScript {
  ScriptKind kind = ScriptKind::kSend;
  bool onlyOpenThread = false;
  Json message;
};
std::optional<SurfaceScript> readSurfaceScript(const std::string& script);

class WebSurface final : public OnboardingSurface {
 public:
  // Loads the page at once. `view` must not be null.
  WebSurface(std::shared_ptr<WebView> view, std::string page, std::optional<std::string> fragment = std::nullopt);
  ~WebSurface() override;
  WebSurface(const WebSurface&) = delete;
  WebSurface& operator=(const WebSurface&) = delete;

  SurfaceView& view() override { return *view_; }
  WebView& webView() const { return *view_; }
  const std::string& page() const { return page_; }
  bool ready() const { return ready_; }

  // Delivers one message to the page, or queues it before "ready". A message that holds a
  // value JSON cannot carry (a non-finite number) is dropped.
  void send(const Json& message) override;
  // `send` for the home page that keeps the reply being typed. With `onlyOpenThread`, the
  // update is applied only while a thread's reply field exists.
  void updateHome(const Json& message, bool onlyOpenThread = false);
  // `send` for the settings page that keeps the name being typed.
  void updateSettings(const Json& message);

  // onMessage (of OnboardingSurface) gets every message, "ready" too.
  // Raised after onMessage for every "ready".
  std::function<void()> onReady;

 private:
  void receive(const std::string& json);
  void deliver(std::string script);

  std::shared_ptr<WebView> view_;
  std::string page_;
  bool ready_ = false;
  std::vector<std::string> queued_;
  std::shared_ptr<WebSurface*> self_;
};

}  // namespace orvanel::app::surfaces
