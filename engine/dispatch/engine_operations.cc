// Adding a family is one line here; adding an operation is a row in its family.
#include "engine/dispatch/engine_operations.h"

#include "engine/browser/browser_operations.h"
#include "engine/chat/chat_operations.h"
#include "engine/dispatch/browser_attachment.h"
#include "engine/core/core_operations.h"
#include "engine/desktop/desktop_operations.h"
#include "engine/desktop/wait_operations.h"
#include "engine/knowledge/knowledge_read_operations.h"
#include "engine/reliability/reliability_state.h"

namespace orvanel::engine {

const OperationRegistry& engineOperations() {
  static const OperationRegistry registry(
      {coreOperations(), observationOperations(), inputOperations(), appWindowOperations(),
       waitOperations(),
       reliabilityOperations(), browserOperations(), browserAttachmentOperations(),
       chatOperations(), knowledgeReadOperations()});
  return registry;
}

}  // namespace orvanel::engine
