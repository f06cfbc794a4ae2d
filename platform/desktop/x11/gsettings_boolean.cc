// GSettings through GIO: the schema is looked up first, since g_settings_new ends the
// process when it is missing.
#include "platform/desktop/x11/gsettings_boolean.h"

#include <gio/gio.h>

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
  return made;
}

GSettingsBoolean::GSettingsBoolean(GMainContext* context, GSettings* settings, std::string key)
    : context_(context), settings_(settings), key_(std::move(key)) {}

void GSettingsBoolean::noteReported() {
  const Result<std::optional<bool>> now = read();
  if (!now.ok() || now.value() == lastKnown_) return;
  lastKnown_ = now.value();
  ++writes_;
}

GSettingsBoolean::~GSettingsBoolean() {
  g_signal_handlers_disconnect_by_data(settings_, this);
  g_object_unref(settings_);
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_unref(context_);
}

std::uint64_t GSettingsBoolean::writesSeen() {
  while (g_main_context_iteration(context_, FALSE)) {
  }
  return writes_;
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
