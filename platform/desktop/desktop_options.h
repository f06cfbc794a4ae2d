// DesktopOptions: what the process opening a desktop backend hands it, so the backend finds
// its own files and the user's where the process resolved them, never from the environment.
#pragma once

#include <string>

#include "base/user_folders.h"

namespace orvanel::platform {

struct DesktopOptions {
  // Where the backend keeps the record that puts back a session-wide setting it switched
  // for its own use (the toolkits' accessibility), also after a process that was killed:
  // the engine's log folder, shared by every process that opens the desktop. None (an
  // empty root) keeps no record, so nothing switched is remembered for putting back.
  UserFolder stateFolder;
  // The base of the user's data files (userDataHome), whose "applications" folder holds the
  // user's own desktop entries. Empty looks only in the system's data folders.
  std::string dataHome;
};

// The options of a process whose engine folders are `engine`: its log folder and data home.
inline DesktopOptions desktopOptionsFor(const ProgramFolders& engine) {
  return DesktopOptions{engine.logs, engine.dataHome};
}

}  // namespace orvanel::platform
