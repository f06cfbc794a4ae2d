// import-archive: the notes of another program's SQLite archive into the memory log.
#include "knowledge/commands/memory_commands.h"
#include "knowledge/memory/local_archive_importer.h"
#include "knowledge/runtime/knowledge_runtime.h"
#include "knowledge/store/private_store_files.h"

namespace orvanel::knowledge {

// Imports a SQLite archive into the local memory and answers with the importer's receipt. The
// temporary directory is obtained first, since the importer is built on it, and a failure there
// ends the command before the archive is touched.
KnowledgeResult<Json> importArchiveCommand(KnowledgeRuntime& runtime, const CommandInput& input) {
  KnowledgeResult<std::string> temporary =
      PrivateStoreFiles::userTemporaryDirectory(runtime.configuration().storeDirectory);
  if (!temporary) return temporary.error();
  LocalArchiveImporter importer(temporary.value());
  // The option is dereferenced without a test, so the grammar must refuse words that lack
  // "--sqlite".
  KnowledgeResult<ArchiveImportReceipt> receipt =
      importer.importSQLite(*optionOf(input, "--sqlite"), runtime.localMemory());
  if (!receipt) return receipt.error();
  Json result = receipt.value().json();
  result["operation"] = "memory.import-archive";
  return KnowledgeRuntime::basePayload(std::move(result));
}

}  // namespace orvanel::knowledge
