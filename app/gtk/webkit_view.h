// WebKitView: the pages' web view on WebKit2GTK 4.1. Pages are served from the app's own
// private scheme out of <resources>/web, under a content security policy; the page posts to
// the "orvanel" message handler; link activations open only web addresses, in the user's
// browser; no other navigation leaves the private scheme, and no new view is ever made.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/surfaces/bridge/web_view.h"
#include "base/environment.h"
#include "base/user_folders.h"

typedef struct _GtkWidget GtkWidget;

namespace orvanel::app::gtk {

// Every page response carries this policy.
inline constexpr char kPagePolicy[] =
    "default-src 'self'; img-src 'self' data:; connect-src 'none'; object-src 'none'; frame-src 'none'; "
    "base-uri 'none'; form-action 'none'";

// The folders WebKit keeps the app's website data and caches in: "webkit" in the app's data
// folder, and "orvanel-corvantis/webkit" in the user's cache folder ($XDG_CACHE_HOME when
// it is absolute, else ".cache" below `home`). `home` and `appData` are the app's resolved
// ones (ProgramFolders), so WebKit's files lie below the same home as the app's.
struct WebKitFolders {
  UserFolder data;
  UserFolder cache;
};
WebKitFolders webKitFolders(const UserFolder& appData, const Environment& environment, const std::string& home);

struct WebKitViewSetup {
  // The folder the private scheme serves ("<resources>/web").
  std::string webFolder;
  // Where WebKit keeps its files. The first view of the process makes both folders
  // owner-only (0700, as makeUserFolder does) and from then on the process makes its files
  // owner-only (umask 077), WebKit's own processes included. When a folder cannot be made,
  // or none is given, WebKit keeps nothing on disk.
  WebKitFolders folders;
  // Opens a web address with the user's default application.
  std::function<void(const std::string& uri)> openLink;
  std::function<void(const std::string& line)> trace;
};

class WebKitView final : public surfaces::WebView {
 public:
  // Registers the private scheme on first use; later views share its web context.
  explicit WebKitView(const WebKitViewSetup& setup);
  ~WebKitView() override;
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  void load(const std::string& address) override;
  void runScript(const std::string& script) override;
  void capture(std::function<void(surfaces::Capture)> completion) override;

  GtkWidget* widget() const { return widget_; }
  // Runs `body` as an async function in the page; the completion gets its value as JSON
  // text ("null" for undefined) or an error text.
  void callAsync(const std::string& body, std::function<void(bool ok, const std::string& result)> completion);

  // Raised when a link's address was handed to the opener.
  std::function<void(const std::string& uri)> onOpened;

  // The signal handlers' state; disconnected when the view is destroyed.
  struct Signals;

 private:
  GtkWidget* widget_ = nullptr;
  std::unique_ptr<Signals> signals_;
};

// Makes WebKit render where only an X server without GPU is (Xvfb): set once per process
// before the first view.
void prepareWebKitRendering();

}  // namespace orvanel::app::gtk
