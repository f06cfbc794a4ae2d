// ProviderRow: everything the knowledge library does differently for one transcript
// provider, gathered in one row: where its transcripts live, how its line reader and
// mapper read them, and how a session is written back in its format. Code that depends on
// the provider asks its row; a new provider is a reader of its records and one row here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "knowledge/model/provider.h"
#include "knowledge/model/transcript_message.h"

namespace orvanel::knowledge {

// How a provider keeps its transcripts: JSON-lines files under a root folder, or one
// SQLite database, read by a reader of its own (OpenCode).
enum class TranscriptForm { kJsonLines, kDatabase };

// One provider's row. Every column is set for every provider; a database provider's
// line-reader columns answer "nothing" (no record is placed, relevant or mapped).
struct ProviderRow {
  Provider provider;
  TranscriptForm form;

  // Discovery: the environment variable that moves the root, and the root under the home
  // folder otherwise (a folder of transcripts, or the database file).
  std::string_view rootVariable;
  std::string_view defaultRoot;

  // Line reader: a decoded JSON object in the form the mapper reads (the Codex envelope;
  // as it is for the others), whether that form is one the provider writes (a line that
  // is not counts as skipped), and whether the record matters to the reader.
  Json (*placeRecord)(Json record);
  bool (*isPlaced)(const Json& record);
  bool (*isRelevant)(const Json& record);

  // Message mapping: the record's time (possibly empty), and its canonical message at
  // `ordinal`, or nothing when the record holds none.
  std::string (*recordTimestamp)(const Json& record);
  std::optional<TranscriptMessage> (*message)(const Json& record, std::int64_t ordinal,
                                              const std::string& timestamp);

  // Translation: the session (the store's session dictionary with its messages) and its
  // lineage as records of this format (SessionTranslation), and where a translated
  // transcript is laid out for the line reader to read it back: the folder under a fresh
  // root ("" for the root itself) and the file name; both empty for a database form.
  Json (*translate)(const Json& session, const Json& lineage);
  std::string_view translationFolder;
  std::string_view translationFile;
};

// The row of `provider`; every provider has one.
const ProviderRow& providerRow(Provider provider);

// Every row, in Provider order.
const std::array<ProviderRow, kAllProviders.size()>& providerRows();

}  // namespace orvanel::knowledge
