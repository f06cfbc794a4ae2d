/*
 * Carries JSON messages between the app and one page in a web view. Outgoing messages are wrapped
 * in a script and passed to deliver, which runs it or queues it until the page's first "ready";
 * incoming text goes through receive, which flushes that queue before telling the owner. The home
 * and settings updates use longer scripts that save typed text, call Orvanel.receive and put the
 * text back. readSurfaceScript undoes the wrapping by matching the same heads and tails.
 */
#include "app/surfaces/bridge/web_surface.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::app::surfaces {
namespace {

// Each script is a fixed head, the message's JSON text and a fixed tail. JSON text is a
// JavaScript expression, so the message needs no further escaping.
constexpr std::string_view kSendHead = "Orvanel.receive(";
constexpr std::string_view kSendTail = ")";

// Keeps the name being edited: only a focused name field counts as being edited.
constexpr std::string_view kSettingsHead =
    "(function(){var n=document.getElementById(\"name\");var f=!!n&&document.activeElement===n;"
    "var v=f?n.value:\"\",s=f?n.selectionStart:0,e=f?n.selectionEnd:0;Orvanel.receive(";
// Looks the field up again, since receive may have replaced the element. Without earlier focus
// nothing is restored and what receive put there stays.
constexpr std::string_view kSettingsTail =
    ");var m=document.getElementById(\"name\");if(f&&m){m.value=v;m.focus();"
    "try{m.setSelectionRange(s,e)}catch(x){}}})()";

// Keeps the reply being typed in an open thread; with `only`, applies nothing unless a
// thread's reply field exists.
constexpr std::string_view kHomeHeadAll =
    "(function(){var only=false;var o=document.getElementById(\"replyText\");if(only&&!o)return;"
    "var v=o?o.value:\"\",f=!!o&&document.activeElement===o,s=o?o.selectionStart:0,"
    "e=o?o.selectionEnd:0;Orvanel.receive(";
constexpr std::string_view kHomeHeadOnlyThread =
    "(function(){var only=true;var o=document.getElementById(\"replyText\");if(only&&!o)return;"
    "var v=o?o.value:\"\",f=!!o&&document.activeElement===o,s=o?o.selectionStart:0,"
    "e=o?o.selectionEnd:0;Orvanel.receive(";
// Unlike the settings tail, this puts the text back even when the field had no focus; only focus
// and selection depend on f.
constexpr std::string_view kHomeTail =
    ");var n=document.getElementById(\"replyText\");if(o&&n){n.value=v;if(f){n.focus();"
    "try{n.setSelectionRange(s,e)}catch(x){}}}})()";

struct ScriptShape {
  ScriptKind kind;
  bool onlyOpenThread;
  std::string_view head;
  std::string_view tail;
};

// Each row needs its own head and tail pair, since that pair is what readSurfaceScript tells the
// kinds apart by. The two home rows differ only in the script's value of only.
constexpr std::array<ScriptShape, 4> kShapes{{
    {ScriptKind::kSend, false, kSendHead, kSendTail},
    {ScriptKind::kSettings, false, kSettingsHead, kSettingsTail},
    {ScriptKind::kHome, false, kHomeHeadAll, kHomeTail},
    {ScriptKind::kHome, true, kHomeHeadOnlyThread, kHomeTail},
}};

std::string buildScript(std::string_view head, const std::string& json, std::string_view tail) {
  std::string script;
  script.reserve(head.size() + json.size() + tail.size());
  script.append(head).append(json).append(tail);
  return script;
}

}  // namespace

std::string pageAddress(const std::string& page, const std::optional<std::string>& fragment) {
  std::string address = std::string(kPageScheme) + "://" + kPageHost + "/" + page + ".html";
  if (fragment) address += "#" + *fragment;
  return address;
}

const char* scriptKindName(ScriptKind kind) {
  switch (kind) {
    case ScriptKind::kSend:
      return "send";
    case ScriptKind::kSettings:
      return "settings";
    case ScriptKind::kHome:
      return "home";
  }
  return "send";
}

std::optional<SurfaceScript> readSurfaceScript(const std::string& script) {
  const std::string_view text = script;
  for (const ScriptShape& shape : kShapes) {
    // The length test comes first so that head and tail cannot overlap and the subtraction below
    // cannot wrap. Orvanel.receive({"type":"x"}) leaves {"type":"x"} as the middle.
    if (text.size() < shape.head.size() + shape.tail.size() || !text.starts_with(shape.head) ||
        !text.ends_with(shape.tail)) {
      continue;
    }
    const auto middle = text.substr(shape.head.size(), text.size() - shape.head.size() - shape.tail.size());
    auto parsed = parseJsonDocument(middle);
    if (!parsed) continue;
    return SurfaceScript{shape.kind, shape.onlyOpenThread, std::move(parsed).value()};
  }
  return std::nullopt;
}

WebSurface::WebSurface(std::shared_ptr<WebView> view, std::string page, std::optional<std::string> fragment)
    : view_(std::move(view)), page_(std::move(page)), self_(std::make_shared<WebSurface*>(this)) {
  std::weak_ptr<WebSurface*> weak = self_;
  // Set before load so that no early message from the page is missed.
  view_->onMessage = [weak](const std::string& json) {
    if (const auto self = weak.lock(); self && *self) (*self)->receive(json);
  };
  view_->load(pageAddress(page_, fragment));
}

// Releasing self_ alone would not do: when the owner drops the surface from inside onMessage, the
// view's handler still holds a locked copy, so the lock in receive succeeds and only the cleared
// pointer shows that the surface is gone.
WebSurface::~WebSurface() {
  // The view may outlive the surface (a toolkit keeps it until it is destroyed); the
  // handler above then finds nothing.
  *self_ = nullptr;
  self_.reset();
}

void WebSurface::receive(const std::string& json) {
  auto parsed = parseJsonDocument(json);
  if (!parsed || !parsed.value().is_object() || parsed.value().empty()) return;
  const Json* type = jsonMember(parsed.value(), "type");
  if (type == nullptr || !type->is_string()) return;
  const std::string name = type->get<std::string>();
  const Json body = std::move(parsed).value();
  std::weak_ptr<WebSurface*> alive = self_;
  if (name == "ready") {
    // Set before the flush, with the queue swapped out, so a send made while these scripts run
    // goes straight to the view and leaves the list being walked alone.
    ready_ = true;
    std::vector<std::string> queued;
    queued.swap(queued_);
    for (const std::string& script : queued) view_->runScript(script);
  }
  if (onMessage) onMessage(name, body);
  // The owner may have dropped the surface while handling the message.
  const auto still = alive.lock();
  if (name == "ready" && still && *still && onReady) onReady();
}

void WebSurface::deliver(std::string script) {
  if (ready_) {
    view_->runScript(script);
  } else {
    queued_.push_back(std::move(script));
  }
}

void WebSurface::send(const Json& message) {
  auto json = writeJson(message);
  if (!json) return;
  deliver(buildScript(kSendHead, json.value(), kSendTail));
}

void WebSurface::updateHome(const Json& message, bool onlyOpenThread) {
  auto json = writeJson(message);
  if (!json) return;
  // Before "ready" the update is queued as a plain send, so readSurfaceScript reports it as kSend,
  // not kHome.
  if (!ready_) {
    deliver(buildScript(kSendHead, json.value(), kSendTail));
    return;
  }
  deliver(buildScript(onlyOpenThread ? kHomeHeadOnlyThread : kHomeHeadAll, json.value(), kHomeTail));
}

void WebSurface::updateSettings(const Json& message) {
  auto json = writeJson(message);
  if (!json) return;
  if (!ready_) {
    deliver(buildScript(kSendHead, json.value(), kSendTail));
    return;
  }
  deliver(buildScript(kSettingsHead, json.value(), kSettingsTail));
}

}  // namespace orvanel::app::surfaces
