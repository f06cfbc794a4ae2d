/*
 * Hosts the app's pages in WebKit views that share one web context per process. The first view
 * creates that context, which fixes the web folder and the storage; page requests are then
 * answered from disk by servePage. Signal handlers carry page messages and navigation decisions to
 * the owning view through a raw Signals pointer, so the destructor disconnects them before that
 * state goes. Snapshots and script results arrive later, in callbacks that take back a
 * heap-allocated call record.
 */
#include "app/gtk/webkit_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "app/surfaces/bridge/page_files.h"
#include "app/surfaces/bridge/web_surface.h"
#include "base/ascii_case.h"

namespace orvanel::app::gtk {
namespace {

// The scheme's one context: its folder and the handler are set once per process.
struct PageContext {
  // Null until the first view is built. The reference is held until the process ends, since
  // nothing here releases it.
  WebKitWebContext* context = nullptr;
  std::string webFolder;
};

// servePage is registered with null user data, so it finds the folder through this static.
PageContext& pageContext() {
  static PageContext shared;
  return shared;
}

// The error is passed without giving up ownership, so it is freed here.
void refuse(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Every path must finish the request, or the page would wait for its answer. A missing path and an
// unreadable file get the same "not found".
void servePage(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string bytes;
  std::string type;
  if (path == nullptr || !surfaces::readPageFile(pageContext().webFolder, path, bytes, type)) {
    refuse(request);
    return;
  }
  const gsize length = bytes.size();
  // g_bytes_new copies the data: WebKit may read the stream after this function has returned and
  // `bytes` is gone.
  GBytes* data = g_bytes_new(bytes.data(), length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// WebKit's website data and caches in the app's own owner-only folders, never in folders
// GLib would derive from the environment by itself; kept in memory only when they cannot
// be made.
WebKitWebsiteDataManager* websiteDataManager(const WebKitViewSetup& setup) {
  // WebKit makes its files with the process's mask, and its own processes inherit it.
  ::umask(077);
  const WebKitFolders& folders = setup.folders;
  // Both roots are needed: with just one of them given, neither website data nor cache goes to
  // disk.
  if (folders.data.root.empty() || folders.cache.root.empty()) return webkit_website_data_manager_new_ephemeral();
  for (const UserFolder* folder : {&folders.data, &folders.cache}) {
    if (const std::error_code error = makeUserFolder(*folder)) {
      if (setup.trace) setup.trace("web pages keep no data: " + folder->path() + ": " + error.message());
      return webkit_website_data_manager_new_ephemeral();
    }
  }
  return webkit_website_data_manager_new("base-data-directory", folders.data.path().c_str(), "base-cache-directory",
                                         folders.cache.path().c_str(), nullptr);
}

// Only the first caller's web folder and storage folders count; later setups get the existing
// context unchanged. The scheme is registered before the context is returned, so no view can ask
// for a page ahead of its handler.
WebKitWebContext* sharedContext(const WebKitViewSetup& setup) {
  PageContext& shared = pageContext();
  if (shared.context == nullptr) {
    // Has to come before the context exists, because WebKit reads these variables from the
    // environment when it starts up.
    prepareWebKitRendering();
    shared.webFolder = setup.webFolder;
    WebKitWebsiteDataManager* manager = websiteDataManager(setup);
    shared.context = webkit_web_context_new_with_website_data_manager(manager);
    // The context keeps its own reference to the manager.
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(shared.context, surfaces::kPageScheme, servePage, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shared.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, surfaces::kPageScheme);
  }
  return shared.context;
}

std::string schemeOf(const std::string& uri) {
  const auto colon = uri.find(':');
  if (colon == std::string::npos) return "";
  return asciiLowercased(std::string_view(uri).substr(0, colon));
}

}  // namespace

WebKitFolders webKitFolders(const UserFolder& appData, const Environment& environment, const std::string& home) {
  const std::optional<std::string> cacheHome = lookup(environment, "XDG_CACHE_HOME");
  // The emptiness test must precede front(), which is undefined on an empty string. With home
  // "/home/u", a relative value such as "cache" is passed over and the root becomes
  // "/home/u/.cache"; "/var/c" is taken as it stands.
  const std::string cacheRoot =
      cacheHome && !cacheHome->empty() && cacheHome->front() == '/' ? *cacheHome : home + "/.cache";
  return WebKitFolders{appData.below("webkit"), UserFolder{cacheRoot, "orvanel-corvantis/webkit"}};
}

// Lives on the heap, so the pointer given to the signal handlers stays valid. `setup` is a copy,
// which keeps its callbacks usable after the constructor's argument is gone. Each handler id is
// stored with its instance because an id means something only together with the object it was
// connected on.
struct WebKitView::Signals {
  WebKitView* owner = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitViewSetup setup;
  std::vector<std::pair<gpointer, gulong>> handlers;

  // Hands a link's address on when it is a web address; anything else only leaves a trace
  // naming its scheme.
  void openLink(const std::string& uri) const {
    const std::string scheme = schemeOf(uri);
    if (scheme == "http" || scheme == "https") {
      if (setup.openLink) setup.openLink(uri);
      if (owner->onOpened) owner->onOpened(uri);
      return;
    }
    if (setup.trace) setup.trace("link not opened: " + scheme);
  }
};

namespace {

// The message is passed on as JSON text, so a posted string "hi" arrives with its quotes. `value`
// belongs to `result` and is not released here. A value with no JSON form is dropped.
void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* signals = static_cast<WebKitView::Signals*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* json = jsc_value_to_json(value, 0);
  if (json == nullptr) return;
  const std::string text = json;
  g_free(json);
  if (signals->owner->onMessage) signals->owner->onMessage(text);
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* signals = static_cast<WebKitView::Signals*>(data);
  // Must come first: a response decision is not a navigation decision, so the cast below would not
  // fit it. FALSE leaves the choice to WebKit, while TRUE means it was settled here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* raw = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string uri = raw != nullptr ? raw : "";
  const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // Clicked links and new-window requests never navigate this view. Even a link to another page of
  // the private scheme is ignored here, and openLink then only traces it, because its scheme is
  // not a web one.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || link) {
    webkit_policy_decision_ignore(decision);
    if (!uri.empty()) signals->openLink(uri);
    return TRUE;
  }
  // What remains, such as load() or a script setting the location, goes ahead only within the
  // private scheme.
  if (schemeOf(uri) != surfaces::kPageScheme) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

// Returning null tells WebKit that no view was made for the request.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

// The final 0 keeps a value that is already set, so the environment can override either default.
void prepareWebKitRendering() {
  // Xvfb has no GPU and no DMA-BUF: WebKit draws in software.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

// `owner` and `setup` are filled before any handler is connected, since the handlers read both.
WebKitView::WebKitView(const WebKitViewSetup& setup) : signals_(std::make_unique<Signals>()) {
  signals_->owner = this;
  signals_->setup = setup;
  WebKitWebContext* context = sharedContext(setup);
  signals_->content = webkit_user_content_manager_new();
  // The name must match the detail in "script-message-received::orvanel" below and the one the
  // destructor unregisters.
  webkit_user_content_manager_register_script_message_handler(signals_->content, "orvanel");
  // Both properties can be set only at construction, hence g_object_new with the two together.
  widget_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                    signals_->content, nullptr));
  // Turns the floating reference into one this object owns, so the widget pointer stays valid even
  // if its window is destroyed first.
  g_object_ref_sink(widget_);
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget_);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Fully transparent, so whatever lies behind the view shows where the page paints nothing.
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);

  Signals* raw = signals_.get();
  signals_->handlers.emplace_back(
      signals_->content, g_signal_connect(signals_->content, "script-message-received::orvanel",
                                          G_CALLBACK(onScriptMessage), raw));
  signals_->handlers.emplace_back(widget_, g_signal_connect(widget_, "decide-policy", G_CALLBACK(onDecidePolicy), raw));
  signals_->handlers.emplace_back(widget_, g_signal_connect(widget_, "create", G_CALLBACK(onCreate), raw));
}

WebKitView::~WebKitView() {
  // A message that arrives later reaches nothing.
  // A view destroyed with its window lost its handlers already (disposing an object drops
  // them): only those still connected are disconnected.
  for (const auto& [instance, id] : signals_->handlers) {
    if (g_signal_handler_is_connected(instance, id)) g_signal_handler_disconnect(instance, id);
  }
  webkit_user_content_manager_unregister_script_message_handler(signals_->content, "orvanel");
  // The window lets go of the view while both are whole: a window that still named the view
  // as its focus or default widget would touch it again when it is destroyed at Quit.
  if (GtkWidget* top = gtk_widget_get_toplevel(widget_); top != widget_ && GTK_IS_WINDOW(top)) {
    if (gtk_window_get_focus(GTK_WINDOW(top)) == widget_) gtk_window_set_focus(GTK_WINDOW(top), nullptr);
    if (gtk_window_get_default_widget(GTK_WINDOW(top)) == widget_) gtk_window_set_default(GTK_WINDOW(top), nullptr);
  }
  // Destroying takes the widget out of its container; the references held since construction are
  // dropped last, so both pointers stay valid through the steps above.
  gtk_widget_destroy(widget_);
  g_object_unref(widget_);
  g_object_unref(signals_->content);
}

void WebKitView::load(const std::string& address) { webkit_web_view_load_uri(WEBKIT_WEB_VIEW(widget_), address.c_str()); }

// No callback is given, so the script's value and any error are discarded; callAsync reports both.
void WebKitView::runScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget_), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// Carries the completion through WebKit's untyped user-data pointer.
struct CaptureCall {
  std::function<void(surfaces::Capture)> completion;
};

// Cairo calls this repeatedly with successive pieces of the PNG, so each is added at the end.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Taking the call into a unique_ptr frees it on both return paths. The completion runs once, with
// either image bytes or an error text.
void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CaptureCall> call(static_cast<CaptureCall*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  surfaces::Capture capture;
  if (surface == nullptr) {
    capture.error = error != nullptr && error->message != nullptr ? error->message : "Snapshot returned no image.";
    if (error != nullptr) g_error_free(error);
    call->completion(std::move(capture));
    return;
  }
  // A failed write may leave part of an image behind; clearing it keeps `png` empty whenever
  // `error` is set.
  if (cairo_surface_write_to_png_stream(surface, appendPng, &capture.png) != CAIRO_STATUS_SUCCESS || capture.png.empty()) {
    capture.png.clear();
    capture.error = "Snapshot returned no image.";
  }
  cairo_surface_destroy(surface);
  call->completion(std::move(capture));
}

struct ScriptCall {
  std::function<void(bool, const std::string&)> completion;
};

// A null value means failure, for instance when the script threw, and the completion gets WebKit's
// message or "script failed".
void onScriptResult(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    const std::string message = error != nullptr && error->message != nullptr ? error->message : "script failed";
    if (error != nullptr) g_error_free(error);
    call->completion(false, message);
    return;
  }
  // Stays "null" for undefined and for a value that has no JSON form. A body of `return 1 + 1`
  // yields "2"; one without a return yields "null".
  std::string text = "null";
  if (!jsc_value_is_undefined(value)) {
    char* json = jsc_value_to_json(value, 0);
    if (json != nullptr) {
      text = json;
      g_free(json);
    }
  }
  // Unlike the value in onScriptMessage, this one is owned by the caller and must be released.
  g_object_unref(value);
  call->completion(true, text);
}

}  // namespace

// Takes just the visible part of the page. The record made here is freed by onSnapshot, and the
// completion is called unchecked, so it must not be empty.
void WebKitView::capture(std::function<void(surfaces::Capture)> completion) {
  auto* call = new CaptureCall{std::move(completion)};
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(widget_), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, onSnapshot, call);
}

// `body` is the inside of a function, so it needs a `return` to hand back a value; a returned
// promise is awaited first. The completion must not be empty, as onScriptResult calls it
// unchecked.
void WebKitView::callAsync(const std::string& body, std::function<void(bool, const std::string&)> completion) {
  auto* call = new ScriptCall{std::move(completion)};
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(widget_), body.c_str(), static_cast<gssize>(body.size()),
                                                 nullptr, nullptr, nullptr, nullptr, onScriptResult, call);
}

}  // namespace orvanel::app::gtk
