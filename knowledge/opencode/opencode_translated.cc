// Reading a translated OpenCode document back into a session through the same mapping as
// the database reader.
#include "base/json_writer.h"
#include "knowledge/model/canonical_json.h"
#include "knowledge/opencode/opencode_reader.h"

namespace orvanel::knowledge::OpenCodeReader {
namespace {

// An empty string counts as no identifier. Callers rely on a true result when they read the id
// with at("id").get<std::string>(), which would throw on a missing or non-string member.
bool hasIdentifier(const Json& object) {
  const Json* id = jsonMember(object, "id");
  return id != nullptr && id->is_string() && !id->get_ref<const std::string&>().empty();
}

// An empty array passes, so a document with no messages is still accepted. One element that is not
// an object fails the whole array.
bool holdsArrayOfObjects(const Json* value) {
  if (value == nullptr || !value->is_array()) return false;
  for (const Json& element : *value) {
    if (!element.is_object()) return false;
  }
  return true;
}

KnowledgeError invalid(const char* message) {
  return KnowledgeError{codes::kOpencodeTranslationInvalid, message};
}

// Counts one row and the canonical text of `object` as one cell; the text on success.
KnowledgeResult<std::string> countedRow(OpenCodeReadBudget& budget, const Json& object) {
  // Only the cell is charged here; the caller has already charged the row. Two messages with three
  // parts each therefore cost eight rows and eight cells.
  std::string text = CanonicalJSON::payload(object);
  if (KnowledgeStatus counted = budget.countCell(static_cast<std::int64_t>(text.size()));
      !counted) {
    return counted.error();
  }
  return text;
}

}  // namespace

KnowledgeResult<ParsedSession> parseTranslated(const Json& document,
                                               const OpenCodeReadLimits& limits) {
  if (limits.maximumDatabaseBytes < 0 || limits.maximumRows < 1 || limits.maximumResultBytes < 0 ||
      limits.maximumCellBytes < 0) {
    return KnowledgeError{codes::kOpencodeInvalidLimits,
                          "OpenCode read limits must be nonnegative"};
  }
  const Json* info = jsonMember(document, "info");
  const Json* messages = jsonMember(document, "messages");
  if (info == nullptr || !info->is_object() || !hasIdentifier(*info) ||
      !holdsArrayOfObjects(messages)) {
    return invalid("Translated OpenCode data has no session metadata");
  }
  const Json* foundTime = jsonMember(*info, "time");
  // A missing or malformed time becomes an empty object, so both lookups below find nothing
  // instead of failing.
  const Json time = foundTime != nullptr && foundTime->is_object() ? *foundTime : Json::object();
  const std::string sessionID = info->at("id").get<std::string>();
  // The cells are positional: parseSession takes the same row shape from the database reader, with
  // the session id first.
  const std::vector<std::string> sessionRow{sessionID,
                                            string(jsonMember(*info, "parentID"), ""),
                                            string(jsonMember(*info, "directory"), ""),
                                            string(jsonMember(*info, "title"), ""),
                                            scalar(jsonMember(time, "created")),
                                            scalar(jsonMember(time, "updated"))};
  OpenCodeReadBudget budget(limits);
  std::vector<OpenCodeMessageRow> messageRows;
  OpenCodePartGroups partsByMessage;
  for (const Json& message : *messages) {
    if (KnowledgeStatus counted = budget.countRow(); !counted) return counted.error();
    const Json* messageInfo = jsonMember(message, "info");
    if (messageInfo == nullptr || !messageInfo->is_object() || !hasIdentifier(*messageInfo)) {
      return invalid("Translated OpenCode message metadata is incomplete");
    }
    KnowledgeResult<std::string> data = countedRow(budget, *messageInfo);
    if (!data) return data.error();
    const std::string messageID = messageInfo->at("id").get<std::string>();
    const Json* messageTime = jsonMember(*messageInfo, "time");
    // Message id, creation time and data text, in the order the database reader fills them. The
    // data is the canonical text of the info object alone, without the parts.
    messageRows.push_back(OpenCodeMessageRow{
        messageID,
        scalar(messageTime != nullptr && messageTime->is_object() ? jsonMember(*messageTime, "created")
                                                                  : nullptr),
        std::move(data).value()});
    std::vector<OpenCodeRow> partRows;
    const Json* parts = jsonMember(message, "parts");
    // Parts that are absent, not an array or mixed with non-objects leave the message in place
    // with no parts at all. A part that is an object but lacks an id ends the read instead.
    if (holdsArrayOfObjects(parts)) {
      for (const Json& part : *parts) {
        if (KnowledgeStatus counted = budget.countRow(); !counted) return counted.error();
        if (!hasIdentifier(part)) return invalid("Translated OpenCode part has no identifier");
        KnowledgeResult<std::string> partData = countedRow(budget, part);
        if (!partData) return partData.error();
        partRows.push_back(
            OpenCodeRow{messageID, part.at("id").get<std::string>(), std::move(partData).value()});
      }
    }
    // A later message with the same id takes the parts; its earlier row stays.
    partsByMessage[messageID] = std::move(partRows);
  }
  // Stands where the database reader passes the path of its database file.
  const std::string path = "translated://opencode/" + sessionID;
  Result<std::string> serialized = writeJson(document);
  // A document that cannot be serialized reports zero bytes consumed; that alone does not end the
  // read.
  const std::int64_t consumed =
      serialized ? static_cast<std::int64_t>(serialized.value().size()) : 0;
  KnowledgeResult<ParsedSession> session =
      parseSession(sessionRow, messageRows, partsByMessage, path, consumed, {});
  if (!session) return session;
  // Any skipped record rejects the document, whereas the streamed database read tolerates those
  // that parseSession reports as partless.
  if (session.value().skippedRecords != 0) {
    return invalid("Translated OpenCode data has incomplete messages");
  }
  return session;
}

}  // namespace orvanel::knowledge::OpenCodeReader
