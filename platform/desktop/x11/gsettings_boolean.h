// GSettingsBoolean: one boolean key of a GSettings schema, read and written through the
// process's GSettings backend (dconf in a desktop session, the store the accessibility bus
// launcher writes to).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/session_only_setting.h"

// GLib's settings object, named by the private member below.
typedef struct _GSettings GSettings;

namespace orvanel::platform::x11 {

class GSettingsBoolean final : public StoredBooleanSetting {
 public:
  // The key `key` of `schema`; nothing when the schema is not installed or has no boolean
  // key of that name (GLib would end the process on either).
  static std::unique_ptr<GSettingsBoolean> open(const std::string& schema, const std::string& key);
  ~GSettingsBoolean() override;
  GSettingsBoolean(const GSettingsBoolean&) = delete;
  GSettingsBoolean& operator=(const GSettingsBoolean&) = delete;

  // The user's value; nothing when the user never set it.
  Result<std::optional<bool>> read() override;
  // Sets the value, or resets it to the schema's default for nothing, waits until the
  // backend has written it (g_settings_sync) and reads it back: an error when the store
  // holds something else then (its service did not answer).
  Result<void> write(std::optional<bool> value) override;

 private:
  GSettingsBoolean(GSettings* settings, std::string key);

  GSettings* settings_;
  const std::string key_;
};

}  // namespace orvanel::platform::x11
