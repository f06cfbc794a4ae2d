// Secret Service items of the account. libsecret's schema-based calls would add an
// "xdg:schema" attribute, so every call goes without a schema and matches on the two
// attributes alone.
#include "app/account/keyring_items.h"

#include <libsecret/secret.h>

#include <memory>

#include "app/account/account_values.h"

namespace orvanel::app::account {
namespace {

struct ObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableRelease {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueRelease {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
// Frees the list and drops its reference on each item, so an item picked from the list is valid
// only while the list is held.
struct ItemListRelease {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using OwnedService = std::unique_ptr<SecretService, ObjectRelease>;
using OwnedTable = std::unique_ptr<GHashTable, TableRelease>;
using OwnedError = std::unique_ptr<GError, ErrorRelease>;

// The fallback covers a call that failed without setting an error, or set one without a message.
std::string errorText(const GError* error, const char* fallback) {
  return error != nullptr && error->message != nullptr ? error->message : fallback;
}

// The session is opened together with the connection, since secrets travel over it in both
// directions.
Result<OwnedService> connectService() {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  OwnedError error(raw);
  if (service == nullptr) return Error{errorText(error.get(), "no Secret Service")};
  return OwnedService(service);
}

OwnedTable attributesFor(const std::string& account) {
  // The table frees its keys and values with g_free, so the strings put into it must be g_strdup
  // copies, constants included.
  OwnedTable table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(kItemService));
  g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.c_str()));
  return table;
}

}  // namespace

// Keeps three outcomes apart: an error when the keyring refuses, an empty optional when nothing
// matches, and the text otherwise. A caller can thus tell "no saved item" from "could not look".
Result<std::optional<std::string>> readKeyringItem(const std::string& account) {
  Result<OwnedService> service = connectService();
  if (!service.ok()) return Error{service.error()};
  OwnedTable attributes = attributesFor(account);
  GError* raw = nullptr;
  // Without SECRET_SEARCH_ALL the search stops at one match, and the choice of the newest below
  // would have nothing to compare.
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  std::unique_ptr<GList, ItemListRelease> items(
      secret_service_search_sync(service.value().get(), nullptr, attributes.get(), flags, nullptr, &raw));
  OwnedError error(raw);
  if (error) return Error{errorText(error.get(), "search failed")};
  SecretItem* newest = nullptr;
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    SecretItem* item = SECRET_ITEM(node->data);
    // `newest` is borrowed from `items`. With equal modification times the earlier one in the list
    // stays chosen.
    if (newest == nullptr || secret_item_get_modified(item) > secret_item_get_modified(newest)) newest = item;
  }
  if (newest == nullptr) return std::optional<std::string>();
  // A match that stays locked (the prompt was refused or could not be shown) is a refusal,
  // never "not found".
  if (secret_item_get_locked(newest)) return Error{"the item is locked"};
  // Null when the search did not bring the secret along; it is then loaded on its own and asked
  // for a second time.
  std::unique_ptr<SecretValue, ValueRelease> value(secret_item_get_secret(newest));
  if (!value) {
    GError* loadRaw = nullptr;
    if (!secret_item_load_secret_sync(newest, nullptr, &loadRaw)) {
      OwnedError loadError(loadRaw);
      return Error{errorText(loadError.get(), "the secret could not be read")};
    }
    value.reset(secret_item_get_secret(newest));
    if (!value) return Error{"the secret could not be read"};
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // The bytes belong to `value`, so they are copied out, and by length, so a zero byte inside does
  // not cut the text short.
  return std::optional<std::string>(std::string(bytes, length));
}

Status<> writeKeyringItem(const std::string& account, const std::optional<std::string>& text) {
  Result<OwnedService> service = connectService();
  if (!service.ok()) return Error{service.error()};
  OwnedTable attributes = attributesFor(account);
  GError* raw = nullptr;
  // No text means removal. An empty string is still text and is stored as an item with an empty
  // secret.
  if (!text) {
    // FALSE without an error means nothing matched, which is fine.
    secret_service_clear_sync(service.value().get(), nullptr, attributes.get(), nullptr, &raw);
    OwnedError error(raw);
    if (error) return Error{errorText(error.get(), "clear failed")};
    return {};
  }
  // The explicit size keeps libsecret from looking for a terminating zero byte.
  std::unique_ptr<SecretValue, ValueRelease> value(
      secret_value_new(text->data(), static_cast<gssize>(text->size()), "text/plain"));
  const std::string label = "Orvanel Corvantis " + account;
  const gboolean stored = secret_service_store_sync(service.value().get(), nullptr, attributes.get(),
                                                    SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw);
  OwnedError error(raw);
  // Here the return value decides, unlike the clear above, where FALSE alone is no failure.
  if (!stored) return Error{errorText(error.get(), "store failed")};
  return {};
}

}  // namespace orvanel::app::account
