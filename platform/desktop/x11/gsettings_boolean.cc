// GSettings through GIO: the schema is looked up first, since g_settings_new ends the
// process when it is missing.
#include "platform/desktop/x11/gsettings_boolean.h"

#include <gio/gio.h>

#include <chrono>
#include <utility>

namespace orvanel::platform::x11 {

std::unique_ptr<GSettingsBoolean> GSettingsBoolean::open(const std::string& schema,
                                                         const std::string& key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* found = g_settings_schema_source_lookup(source, schema.c_str(), TRUE);
  if (found == nullptr) return nullptr;
  bool boolean = false;
  if (g_settings_schema_has_key(found, key.c_str())) {
    GSettingsSchemaKey* entry = g_settings_schema_get_key(found, key.c_str());
    boolean = g_variant_type_equal(g_settings_schema_key_get_value_type(entry),
                                   G_VARIANT_TYPE_BOOLEAN);
    g_settings_schema_key_unref(entry);
  }
  if (!boolean) {
    g_settings_schema_unref(found);
    return nullptr;
  }
  // The settings object reports changes on the context that is the thread's default when
  // it is made.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GSettings* settings = g_settings_new_full(found, nullptr, nullptr);
  g_main_context_pop_thread_default(context);
  g_settings_schema_unref(found);
  std::unique_ptr<GSettingsBoolean> made(new GSettingsBoolean(context, settings, key));
  g_signal_connect(settings, ("changed::" + key).c_str(),
                   G_CALLBACK(+[](GSettings*, const gchar*, gpointer self) {
                     static_cast<GSettingsBoolean*>(self)->noteReported();
                   }),
                   made.get());
  // The backend watches the key once it was read.
  const Result<std::optional<bool>> opened = made->read();
  if (opened.ok()) made->lastKnown_ = opened.value();
  GSettingsBoolean* self = made.get();
  made->reports_ = std::thread([self] { self->takeInReports(); });
  return made;
}

namespace {

// Runs `run` once on `context`, at the lowest priority, so after everything that waits there
// already.
void runLast(GMainContext* context, GSourceFunc run, gpointer data) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_LOW);
  g_source_set_callback(source, run, data, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace

GSettingsBoolean::GSettingsBoolean(GMainContext* context, GSettings* settings, std::string key)
    : context_(context), loop_(g_main_loop_new(context, FALSE)), settings_(settings), key_(std::move(key)) {}

void GSettingsBoolean::takeInReports() {
  g_main_context_push_thread_default(context_);
  g_main_loop_run(loop_);
  g_main_context_pop_thread_default(context_);
}

void GSettingsBoolean::noteReported() {
  // Read at once: the value a report leaves is the one the store holds when it comes, and a
  // later write would hide it.
  const Result<std::optional<bool>> now = read();
  const std::lock_guard lock(mutex_);
  if (!now.ok() || now.value() == lastKnown_) return;
  lastKnown_ = now.value();
  if (now.value() != std::optional<bool>(true)) ++offWrites_;
}

GSettingsBoolean::~GSettingsBoolean() {
  // Quitting from the loop itself: a quit asked before the thread runs the loop would be lost.
  runLast(
      context_,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  if (reports_.joinable()) reports_.join();
  g_signal_handlers_disconnect_by_data(settings_, this);
  g_object_unref(settings_);
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::uint64_t GSettingsBoolean::offWritesSeen() {
  // The reports that arrived before now are taken in first: the reports' thread gets to a
  // mark put behind them. Bounded, should that thread be held up.
  constexpr auto kCatchUpPatience = std::chrono::seconds(2);
  std::unique_lock lock(mutex_);
  const std::uint64_t mark = ++catchUpsAsked_;
  lock.unlock();
  runLast(
      context_,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GSettingsBoolean*>(data);
        {
          const std::lock_guard held(self->mutex_);
          ++self->catchUpsDone_;
        }
        self->caughtUp_.notify_all();
        return G_SOURCE_REMOVE;
      },
      this);
  lock.lock();
  caughtUp_.wait_for(lock, kCatchUpPatience, [&] { return catchUpsDone_ >= mark; });
  return offWrites_;
}

Result<std::optional<bool>> GSettingsBoolean::read() {
  GVariant* value = g_settings_get_user_value(settings_, key_.c_str());
  if (value == nullptr) return std::optional<bool>();
  const bool set = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                   g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  return std::optional<bool>(set);
}

Result<void> GSettingsBoolean::write(std::optional<bool> value) {
  if (value) {
    if (!g_settings_set_boolean(settings_, key_.c_str(), *value ? TRUE : FALSE)) {
      return Error{"the settings store refuses to write " + key_};
    }
  } else {
    g_settings_reset(settings_, key_.c_str());
  }
  g_settings_sync();
  const Result<std::optional<bool>> stored = read();
  if (!stored.ok() || stored.value() != value) {
    return Error{"the settings store did not keep the value of " + key_};
  }
  return {};
}

}  // namespace orvanel::platform::x11
