// import-legacy-metadata: legacy session metadata, session order, projects, work summaries
// and file diffs from the sources the user names, into the store's imported tables.
#include "knowledge/commands/memory_commands.h"
#include "knowledge/memory/legacy_metadata_importer.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge {

// Runs the legacy importer over the sources named in the options, writes to the runtime's database
// and answers with the receipt. A temporary directory must be available before the importer is
// built, so a failure there leaves the database untouched by this command.
KnowledgeResult<Json> importLegacyMetadataCommand(KnowledgeRuntime& runtime,
                                                  const CommandInput& input) {
  // The values are matched to the fields by position and share one type, so a swapped pair would
  // still compile and read the wrong source. An option that was not typed is passed on as absent.
  const LegacyMetadataImportOptions options{
      optionOf(input, "--session-metadata-sqlite"), optionOf(input, "--session-order-root"),
      optionOf(input, "--project-sqlite"), optionOf(input, "--work-sqlite"),
      optionOf(input, "--work-diff-sqlite")};
  KnowledgeResult<std::string> temporary =
      PrivateStoreFiles::userTemporaryDirectory(runtime.configuration().storeDirectory);
  if (!temporary) return temporary.error();
  LegacyMetadataImporter importer(kLegacyMaximumDiffBytes, temporary.value(), runtime.clock());
  KnowledgeResult<LegacyMetadataImportReceipt> receipt = importer.run(options, runtime.database());
  if (!receipt) return receipt.error();
  Json result = receipt.value().json();
  // Set after the receipt is converted, so this name stands even if the receipt has an "operation"
  // key.
  result["operation"] = "memory.import-legacy-metadata";
  return KnowledgeRuntime::basePayload(std::move(result));
}

}  // namespace orvanel::knowledge
