// The Secret Service backend. It talks to the service through SecretService objects rather
// than libsecret's password calls, which may pick a local file backend instead of the bus.
#include "platform/secrets/secret_service_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace orvanel::platform {
namespace {

// Items are matched on their two attributes alone: no "xdg:schema" attribute is added or
// required, so items that other clients stored under the same pair are found too.
const SecretSchema* vaultSchema() {
  // Static, because callers receive its address. The entry with the null name ends the attribute
  // list.
  static const SecretSchema schema = {
      "computer.orvanel.vault",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// These deleters pair each GLib or libsecret object with its own release function. unique_ptr
// skips the deleter for a null pointer, so a call that returned nothing needs no check before its
// result is wrapped.
struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableRelease {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueRelease {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
using OwnedHashTable = std::unique_ptr<GHashTable, HashTableRelease>;
using OwnedError = std::unique_ptr<GError, ErrorRelease>;

// Cancels one call's GCancellable when the service has not answered in time.
class Watchdog {
 public:
  // The cancellable exists before the thread starts, since the thread may cancel it.
  explicit Watchdog(std::chrono::seconds limit) : cancellable_(g_cancellable_new()) {
    thread_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate is tested before waiting and after each wake-up, so a done_ set before the
      // thread got here is not missed and a spurious wake-up does not count as a timeout.
      if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
        // Set before the cancel and under the mutex: a caller whose request was just cancelled
        // then finds expired() true and can report a timeout.
        expired_ = true;
        g_cancellable_cancel(cancellable_.get());
      }
    });
  }
  ~Watchdog() {
    {
      // The lock is released before join(), because the thread must take the mutex again to leave
      // its wait. Setting done_ ends that wait early, so a call answered at once does not last the
      // whole limit.
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  GCancellable* cancellable() { return cancellable_.get(); }
  bool expired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
  }

 private:
  std::unique_ptr<GCancellable, GObjectRelease> cancellable_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  bool expired_ = false;
  // Started in the constructor's body, when the mutex, the condition and both flags it uses are
  // already initialised.
  std::thread thread_;
};

std::string failureText(GError* error, Watchdog& watchdog, std::chrono::seconds limit) {
  // Asked before the error is read, because a cancelled request brings GLib's own cancellation
  // text, which would hide the reason. With a limit of 30 the message ends in "within 30 seconds".
  if (watchdog.expired()) {
    return "the Secret Service did not answer within " + std::to_string(limit.count()) +
           " seconds";
  }
  if (error != nullptr && error->message != nullptr) return error->message;
  return "the Secret Service request failed";
}

OwnedHashTable attributeTable(const SecretAttributes& attributes) {
  // The table frees its keys and values with g_free, so both must be g_strdup copies; a literal or
  // a c_str() pointer here would be freed wrongly.
  OwnedHashTable table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(attributes.service.c_str()));
  g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(attributes.account.c_str()));
  return table;
}

// The session's service connection with a transfer session open; it answers the error
// text when there is no bus or no service on it.
Result<std::unique_ptr<SecretService, GObjectRelease>> connect(Watchdog& watchdog,
                                                               std::chrono::seconds limit) {
  GError* raw = nullptr;
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, watchdog.cancellable(), &raw);
  // Wrapped once the call has filled raw, so the error is freed on both returns. failureText
  // copies the message out before that.
  OwnedError error(raw);
  if (service == nullptr) return Error{failureText(error.get(), watchdog, limit)};
  return std::unique_ptr<SecretService, GObjectRelease>(service);
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::chrono::seconds limit) : limit_(limit) {}

Status<> SecretServiceStore::store(const SecretAttributes& attributes, const std::string& label,
                                   std::string_view secret) {
  // One watchdog spans both connecting and storing, so they share the limit: if connecting takes
  // 20 of 30 seconds, 10 remain for the request. Being declared first, it is destroyed last, after
  // the objects used in the call.
  Watchdog watchdog(limit_);
  auto service = connect(watchdog, limit_);
  if (!service) return Error{service.error()};
  // The size is passed explicitly because a string_view need not end in a zero byte, and a secret
  // may contain zero bytes.
  std::unique_ptr<SecretValue, SecretValueRelease> value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  OwnedHashTable table = attributeTable(attributes);
  GError* raw = nullptr;
  const gboolean stored = secret_service_store_sync(
      service.value().get(), vaultSchema(), table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
      value.get(), watchdog.cancellable(), &raw);
  OwnedError error(raw);
  if (!stored) return Error{failureText(error.get(), watchdog, limit_)};
  return {};
}

Result<std::optional<std::string>> SecretServiceStore::load(const SecretAttributes& attributes) {
  Watchdog watchdog(limit_);
  auto service = connect(watchdog, limit_);
  if (!service) return Error{service.error()};
  OwnedHashTable table = attributeTable(attributes);
  GError* raw = nullptr;
  std::unique_ptr<SecretValue, SecretValueRelease> value(secret_service_lookup_sync(
      service.value().get(), vaultSchema(), table.get(), watchdog.cancellable(), &raw));
  OwnedError error(raw);
  // Checked before the value, since a null value means "no such item" only when no error was set.
  if (error) return Error{failureText(error.get(), watchdog, limit_)};
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // The bytes belong to value, so they are copied into the string before value is released. Using
  // length keeps embedded zero bytes.
  return std::optional<std::string>(std::string(bytes, length));
}

Result<bool> SecretServiceStore::remove(const SecretAttributes& attributes) {
  Watchdog watchdog(limit_);
  auto service = connect(watchdog, limit_);
  if (!service) return Error{service.error()};
  OwnedHashTable table = attributeTable(attributes);
  GError* raw = nullptr;
  const gboolean removed = secret_service_clear_sync(service.value().get(), vaultSchema(),
                                                     table.get(), watchdog.cancellable(), &raw);
  OwnedError error(raw);
  // FALSE comes back both for a failure and for no matching item; the error tells them apart.
  // Testing removed first would report a lost connection as "nothing removed".
  if (error) return Error{failureText(error.get(), watchdog, limit_)};
  return removed != FALSE;
}

Result<std::vector<std::string>> SecretServiceStore::services() {
  Watchdog watchdog(limit_);
  auto service = connect(watchdog, limit_);
  if (!service) return Error{service.error()};
  // No attributes match every item, locked ones included (their attributes are readable
  // without unlocking them, and nothing is unlocked or prompted for).
  OwnedHashTable table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  GError* raw = nullptr;
  // SECRET_SEARCH_ALL asks for the whole list of matches; without it the search gives at most one.
  GList* items = secret_service_search_sync(service.value().get(), nullptr, table.get(),
                                            SECRET_SEARCH_ALL, watchdog.cancellable(), &raw);
  OwnedError error(raw);
  if (error) {
    // A null list is a valid empty list to GLib, so this needs no check.
    g_list_free_full(items, g_object_unref);
    return Error{failureText(error.get(), watchdog, limit_)};
  }
  std::vector<std::string> services;
  for (GList* node = items; node != nullptr; node = node->next) {
    OwnedHashTable itemAttributes(secret_item_get_attributes(SECRET_ITEM(node->data)));
    // An item whose attributes cannot be had is left out rather than failing the whole list.
    if (!itemAttributes) continue;
    const auto* value =
        static_cast<const gchar*>(g_hash_table_lookup(itemAttributes.get(), "service"));
    // The text belongs to itemAttributes, which is released at the end of this pass, so
    // emplace_back makes a copy.
    if (value != nullptr) services.emplace_back(value);
  }
  // Frees the nodes and drops the reference held on each item.
  g_list_free_full(items, g_object_unref);
  return services;
}

}  // namespace orvanel::platform
