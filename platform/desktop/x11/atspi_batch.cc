// Pipelined AT-SPI reads over libdbus, on the connection libatspi itself uses.
#include "platform/desktop/x11/atspi_batch.h"

#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <cstring>

namespace orvanel::platform::x11 {
namespace {

constexpr dbus_uint32_t kScreenCoordinates = 0;  // ATSPI_COORD_TYPE_SCREEN

enum class ReadKind {
  kExtents, kActions, kText, kActionName, kChildCount, kStates, kRelations, kValue
};

struct InFlight {
  std::size_t index = 0;
  ReadKind kind = ReadKind::kExtents;
  DBusPendingCall* pending = nullptr;
  dbus_int32_t action = 0;  // kActionName: which action
};

DBusPendingCall* send(DBusConnection* bus, const BatchRead& read, ReadKind kind, int timeoutMs,
                      dbus_int32_t action = 0) {
  const char* interface = kind == ReadKind::kExtents      ? "org.a11y.atspi.Component"
                          : kind == ReadKind::kText       ? "org.a11y.atspi.Text"
                          : kind == ReadKind::kChildCount || kind == ReadKind::kValue
                              ? "org.freedesktop.DBus.Properties"
                          : kind == ReadKind::kStates || kind == ReadKind::kRelations
                              ? "org.a11y.atspi.Accessible"
                                                          : "org.a11y.atspi.Action";
  const char* method = kind == ReadKind::kExtents      ? "GetExtents"
                       : kind == ReadKind::kActions    ? "GetActions"
                       : kind == ReadKind::kText       ? "GetText"
                       : kind == ReadKind::kChildCount || kind == ReadKind::kValue ? "Get"
                       : kind == ReadKind::kStates     ? "GetState"
                       : kind == ReadKind::kRelations  ? "GetRelationSet"
                                                       : "GetName";
  DBusMessage* message =
      dbus_message_new_method_call(read.busName.c_str(), read.path.c_str(), interface, method);
  if (message == nullptr) return nullptr;
  bool packed = true;
  if (kind == ReadKind::kExtents) {
    packed = dbus_message_append_args(message, DBUS_TYPE_UINT32, &kScreenCoordinates,
                                      DBUS_TYPE_INVALID) != FALSE;
  } else if (kind == ReadKind::kText) {
    // From the first character to the end of the text.
    const dbus_int32_t start = 0;
    const dbus_int32_t end = -1;
    packed = dbus_message_append_args(message, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                                      DBUS_TYPE_INVALID) != FALSE;
  } else if (kind == ReadKind::kActionName) {
    packed = dbus_message_append_args(message, DBUS_TYPE_INT32, &action, DBUS_TYPE_INVALID) != FALSE;
  } else if (kind == ReadKind::kChildCount || kind == ReadKind::kValue) {
    const char* propertyInterface =
        kind == ReadKind::kValue ? "org.a11y.atspi.Value" : "org.a11y.atspi.Accessible";
    const char* property = kind == ReadKind::kValue ? "CurrentValue" : "ChildCount";
    packed = dbus_message_append_args(message, DBUS_TYPE_STRING, &propertyInterface,
                                      DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID) != FALSE;
  }
  DBusPendingCall* pending = nullptr;
  DBusConnection* via = read.connection != nullptr ? read.connection : bus;
  if (packed && dbus_connection_send_with_reply(via, message, &pending, timeoutMs) == FALSE)
    pending = nullptr;
  dbus_message_unref(message);
  return pending;
}

std::optional<std::array<int, 4>> extentsOf(DBusMessage* reply) {
  DBusMessageIter iter;
  DBusMessageIter fields;
  if (dbus_message_iter_init(reply, &iter) == FALSE ||
      dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT) {
    return std::nullopt;
  }
  dbus_message_iter_recurse(&iter, &fields);
  std::array<int, 4> box{};
  for (int& value : box) {
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_INT32) return std::nullopt;
    dbus_int32_t number = 0;
    dbus_message_iter_get_basic(&fields, &number);
    value = number;
    dbus_message_iter_next(&fields);
  }
  return box;
}

// GetActions answers a(sss): name, description and key binding of each action.
std::optional<std::vector<std::string>> actionNamesOf(DBusMessage* reply) {
  DBusMessageIter iter;
  DBusMessageIter items;
  if (dbus_message_iter_init(reply, &iter) == FALSE ||
      dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  dbus_message_iter_recurse(&iter, &items);
  while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
    DBusMessageIter fields;
    dbus_message_iter_recurse(&items, &fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) return std::nullopt;
    const char* name = nullptr;
    dbus_message_iter_get_basic(&fields, &name);
    names.emplace_back(name != nullptr ? name : "");
    dbus_message_iter_next(&items);
  }
  return names;
}

// Properties.Get answers a variant: the value it holds, when that is of the D-Bus type asked.
template <typename Basic>
std::optional<Basic> variantHolding(DBusMessage* reply, int type) {
  DBusMessageIter iter;
  DBusMessageIter value;
  if (dbus_message_iter_init(reply, &iter) == FALSE ||
      dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) {
    return std::nullopt;
  }
  dbus_message_iter_recurse(&iter, &value);
  if (dbus_message_iter_get_arg_type(&value) != type) return std::nullopt;
  Basic basic{};
  dbus_message_iter_get_basic(&value, &basic);
  return basic;
}

// ChildCount's variant holds an int32.
std::optional<int> countOf(DBusMessage* reply) {
  const std::optional<dbus_int32_t> count = variantHolding<dbus_int32_t>(reply, DBUS_TYPE_INT32);
  if (!count || *count < 0) return std::nullopt;
  return static_cast<int>(*count);
}

// GetState answers au: the state bits, the lower 32 first.
std::optional<std::uint64_t> statesOf(DBusMessage* reply) {
  DBusMessageIter iter;
  DBusMessageIter words;
  if (dbus_message_iter_init(reply, &iter) == FALSE ||
      dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
    return std::nullopt;
  }
  dbus_message_iter_recurse(&iter, &words);
  std::uint64_t states = 0;
  for (int shift : {0, 32}) {
    if (dbus_message_iter_get_arg_type(&words) != DBUS_TYPE_UINT32) return std::nullopt;
    dbus_uint32_t word = 0;
    dbus_message_iter_get_basic(&words, &word);
    states |= static_cast<std::uint64_t>(word) << shift;
    dbus_message_iter_next(&words);
  }
  return states;
}

// CurrentValue's variant holds a double.
std::optional<double> numberOf(DBusMessage* reply) {
  return variantHolding<double>(reply, DBUS_TYPE_DOUBLE);
}

// GetRelationSet answers a(ua(so)): each relation's type and its targets (bus name, path).
std::optional<bool> hasLabelledByTargets(DBusMessage* reply) {
  DBusMessageIter iter;
  DBusMessageIter relations;
  if (dbus_message_iter_init(reply, &iter) == FALSE ||
      dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
    return std::nullopt;
  }
  dbus_message_iter_recurse(&iter, &relations);
  bool labelled = false;
  while (dbus_message_iter_get_arg_type(&relations) == DBUS_TYPE_STRUCT) {
    DBusMessageIter fields;
    dbus_message_iter_recurse(&relations, &fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_UINT32) return std::nullopt;
    dbus_uint32_t type = 0;
    dbus_message_iter_get_basic(&fields, &type);
    dbus_message_iter_next(&fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_ARRAY) return std::nullopt;
    DBusMessageIter targets;
    dbus_message_iter_recurse(&fields, &targets);
    if (type == ATSPI_RELATION_LABELLED_BY &&
        dbus_message_iter_get_arg_type(&targets) == DBUS_TYPE_STRUCT) {
      labelled = true;
    }
    dbus_message_iter_next(&relations);
  }
  return labelled;
}

std::optional<std::string> textOf(DBusMessage* reply) {
  DBusMessageIter iter;
  if (dbus_message_iter_init(reply, &iter) == FALSE ||
      dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) {
    return std::nullopt;
  }
  const char* text = nullptr;
  dbus_message_iter_get_basic(&iter, &text);
  return std::string(text != nullptr ? text : "");
}

}  // namespace

std::vector<BatchAnswer> readInOneBatch(DBusConnection* bus, const std::vector<BatchRead>& reads,
                                        int timeoutMs) {
  std::vector<BatchAnswer> answers(reads.size());
  if (bus == nullptr) return answers;
  std::vector<InFlight> inFlight;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const BatchRead& read = reads[i];
    if (read.busName.empty() || read.path.empty()) continue;
    for (const auto& [wanted, kind] : {std::pair{read.extents, ReadKind::kExtents},
                                       std::pair{read.actions, ReadKind::kActions},
                                       std::pair{read.text, ReadKind::kText},
                                       std::pair{read.value, ReadKind::kValue},
                                       std::pair{read.childCount, ReadKind::kChildCount},
                                       std::pair{read.states, ReadKind::kStates},
                                       std::pair{read.labelledBy, ReadKind::kRelations}}) {
      if (!wanted) continue;
      if (DBusPendingCall* pending = send(bus, read, kind, timeoutMs))
        inFlight.push_back(InFlight{i, kind, pending, 0});
    }
    for (dbus_int32_t action = 0; action < read.actionNames; ++action) {
      if (DBusPendingCall* pending = send(bus, read, ReadKind::kActionName, timeoutMs, action))
        inFlight.push_back(InFlight{i, ReadKind::kActionName, pending, action});
    }
  }
  // kActionName: the names read so far, and how many answered.
  std::vector<std::vector<std::string>> names(reads.size());
  std::vector<int> named(reads.size(), 0);
  for (std::size_t i = 0; i < reads.size(); ++i) names[i].resize(static_cast<std::size_t>(reads[i].actionNames));
  dbus_connection_flush(bus);
  std::vector<DBusConnection*> flushed{bus};
  for (const BatchRead& read : reads) {
    if (read.connection == nullptr ||
        std::find(flushed.begin(), flushed.end(), read.connection) != flushed.end()) {
      continue;
    }
    dbus_connection_flush(read.connection);
    flushed.push_back(read.connection);
  }
  // GetActions and GetRelationSet that had no reply in time, by element.
  std::vector<bool> actionsTimedOut(reads.size(), false);
  std::vector<bool> relationsTimedOut(reads.size(), false);
  std::vector<bool> othersAnswered(reads.size(), false);
  for (const InFlight& call : inFlight) {
    // Messages that are not these replies stay queued for libatspi's own dispatch.
    dbus_pending_call_block(call.pending);
    DBusMessage* reply = dbus_pending_call_steal_reply(call.pending);
    dbus_pending_call_unref(call.pending);
    if (reply == nullptr) continue;
    BatchAnswer& answer = answers[call.index];
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
      const char* name = dbus_message_get_error_name(reply);
      if (name != nullptr && std::strcmp(name, DBUS_ERROR_NO_REPLY) == 0) {
        if (call.kind == ReadKind::kActions) {
          actionsTimedOut[call.index] = true;
        } else if (call.kind == ReadKind::kValue) {
      answer.value = numberOf(reply);
    } else if (call.kind == ReadKind::kRelations) {
          relationsTimedOut[call.index] = true;
        } else {
          answer.timedOut = true;
        }
      } else if (call.kind != ReadKind::kActions && call.kind != ReadKind::kRelations) {
        othersAnswered[call.index] = true;
      }
    } else if (call.kind == ReadKind::kExtents) {
      answer.extents = extentsOf(reply);
    } else if (call.kind == ReadKind::kActions) {
      answer.actionNames = actionNamesOf(reply);
    } else if (call.kind == ReadKind::kChildCount) {
      answer.childCount = countOf(reply);
    } else if (call.kind == ReadKind::kStates) {
      answer.states = statesOf(reply);
    } else if (call.kind == ReadKind::kValue) {
      answer.value = numberOf(reply);
    } else if (call.kind == ReadKind::kRelations) {
      answer.labelledBy = hasLabelledByTargets(reply);
    } else if (call.kind == ReadKind::kActionName) {
      if (std::optional<std::string> name = textOf(reply)) {
        names[call.index][static_cast<std::size_t>(call.action)] = std::move(*name);
        ++named[call.index];
      }
    } else {
      answer.text = textOf(reply);
    }
    if (call.kind != ReadKind::kActions && call.kind != ReadKind::kRelations &&
        dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_ERROR) {
      othersAnswered[call.index] = true;
    }
    dbus_message_unref(reply);
  }
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (reads[i].actionNames > 0 && named[i] == reads[i].actionNames)
      answers[i].namedActions = std::move(names[i]);
  }
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (!actionsTimedOut[i] && !relationsTimedOut[i]) continue;
    if (othersAnswered[i] && !answers[i].timedOut) {
      answers[i].actionsUnanswered = actionsTimedOut[i];
      answers[i].relationsUnanswered = relationsTimedOut[i];
    } else {
      answers[i].timedOut = true;
    }
  }
  return answers;
}

}  // namespace orvanel::platform::x11
