// Operation: one row of the engine's operation registry. A row holds every fact about one
// operation that the engine, its service and its command line need: its name and verb,
// the namespace words that reach it, its handler, whether it may change something outside
// the engine and whether the audit log records it, whether plans, trajectories and undo take
// it, whether it writes a file its caller names, which facets of the desktop its handler
// reaches, how its route is answered and how long a socket may wait for it. A feature folder
// contributes its rows; nothing else lists operations.
#pragma once

#include <array>
#include <string_view>

#include "base/json.h"
#include "platform/desktop/desktop_facets.h"

namespace orvanel::engine {

struct OperationContext;

// Runs one request and answers its result envelope; never throws.
using OperationHandler = Json (*)(OperationContext& context, const Json& request);

// How long, in whole seconds, each socket wait of a request may last.
using DeadlineRule = int (*)(const Json& request);

// The local backend class "route" names for a capability.
enum class Backend {
  kNone,           // not a routable capability
  kAccessibility,  // "orvanel-ax"
  kVision,         // "orvanel-vision"
  kDevTools,       // "orvanel-cdp"
  kNativeFiles,    // the engine's own file operations ("orvanel-native")
  kProgram,        // a purpose-built program found on the machine
};

// What the undo stack keeps of a successful run, and how undo checks its target first.
enum class UndoKind {
  kNone,        // cannot be undone
  kTyping,      // "cmd+z" in the frontmost application's focused field
  kClipboard,   // the pasteboard as it was
  kWindow,      // the window's frame as it was
  kActivation,  // the application that was in front
};

// The share of the service's workers a long standalone read runs on, so that no one kind of
// read ever takes every worker: a read of a share runs only on that share's own threads,
// beside the engine's operations and the other share, and one that finds none of them free
// is sent back at once to run in its caller's own process.
enum class ReadShare {
  kNone,       // not such a read
  kChat,       // a read of whole chat archives
  kKnowledge,  // a knowledge command run for its caller
};

// A word of a command namespace ("browser", "chat") that stands for the operation's verb.
struct NamespaceWord {
  std::string_view space;
  std::string_view word;
};

struct Operation {
  std::string_view name{};
  // The command-line verb; empty for the name with every "_" turned into "-".
  std::string_view verb{};
  // Position in the doctor's capability list (ascending); "ping" and "doctor" are unlisted.
  int doctorPosition = 0;
  Backend backend = Backend::kNone;
  // Nothing until the operation is built: the request answers "unknown_operation".
  OperationHandler handler = nullptr;
  // The facets of the desktop (platform/desktop/desktop.h) the handler may reach: calls of
  // any other facet reach no desktop and its reply becomes "internal_error". Empty for an
  // operation that never touches the desktop.
  platform::DesktopFacets desktop{};
  // May change something outside the engine: the gate applies the heartbeat rule and the
  // audit records, and a lost reply may mean the effect happened.
  bool mutating = false;
  // Recorded by the audit log (mutating operations only).
  bool audited = false;
  // For a mutating operation whose effect is optional: the request's boolean that allows it
  // (without it true, nothing can have been changed). Empty: any run may have an effect.
  std::string_view effectOnlyWith{};
  // For an operation that changes something only when the request names it as a text under
  // this key (a file to write): only such requests are mutations; the others pass the gate
  // untouched and leave no audit record. Empty: every request of a mutating row is one.
  std::string_view mutatingOnlyWith{};
  // Needs none of the engine's state: it reads only its request, the environment and files,
  // so the service answers it on the connection's own thread, also while another operation
  // runs. Never a mutating row, never one a trajectory records.
  bool standalone = false;
  // Quick and bounded (a self-description, a bounded read): the service runs it on a lane of
  // its own that no long operation ever holds, so it is answered beside one.
  bool prompt = false;
  // Answers from its request alone, at once (no file, no wait, no engine state): the
  // service answers it on its connection thread itself, with no hand-over. Standalone rows
  // only.
  bool instant = false;
  // For a standalone read that may take long: the workers it runs on (ReadShare).
  ReadShare readShare = ReadShare::kNone;
  // Asked for only through the local service, by the engine's own command line on behalf of
  // another command: no verb, no usage line, not in the doctor's list.
  bool serviceOnly = false;
  // A step an input plan may run.
  bool planStep = false;
  // Recorded by a trajectory and replayed from one; a step an effect trace accepts.
  bool recordable = false;
  // What a successful run leaves on the undo stack.
  UndoKind undo = UndoKind::kNone;
  // Writes the file its request names under mutatingOnlyWith, only by the caller-named-file
  // rule (engine/core/caller_named_file.h): never over an existing file, never one of the
  // engine's own.
  bool writesCallerNamedFile = false;
  // Nothing: 30 seconds.
  DeadlineRule deadline = nullptr;
  // Namespace words standing for the verb; empty entries are unused.
  std::array<NamespaceWord, 2> aliases{};
  // Outside programs "route" names, first found wins (only for Backend::kProgram).
  std::array<std::string_view, 2> programs{};
};

// A mutating row: audited, any run may have an effect.
constexpr Operation mutatingOperation(Operation row) {
  row.mutating = true;
  row.audited = true;
  return row;
}

}  // namespace orvanel::engine
