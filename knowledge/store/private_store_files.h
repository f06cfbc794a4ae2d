// PrivateStoreFiles: the owner-only file rules of the knowledge module. Store paths are
// normalized lexically and walked one descriptor at a time: the system's part of a path
// (down to the user's home or an XDG folder the user named, base/path_walk.h) as it is,
// the rest without following links, and the program's own folders on the way only when
// they are the user's and closed to writes by others; private folders are 0700 and files
// 0600, owned by the effective user; finished
// staging folders are published by an exclusive rename followed by a flush of the parent.
// Nothing here opens a file in a way that waits for a peer (a FIFO is never blocked on).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "knowledge/model/knowledge_error.h"

namespace orvanel::knowledge::PrivateStoreFiles {

// The path taken against the current directory when relative, with "." and ".."
// components and redundant separators removed. Links are not resolved and nothing is
// rewritten: "/tmp/x" stays "/tmp/x".
std::string normalizedSecurityPath(std::string_view path);

// Walks the normalized path from its system's part (base/path_walk.h), with search
// permission only: every component below it but the last must be a directory reached
// without following a link (inside the program's own folders also the user's, not
// writable by group or others), the last must be no link. Returns the normalized path.
// Fails with store_path_unsafe, "Could not bind the knowledge store root" or "Knowledge
// store path component is unsafe: NAME (errno N): WHY" (ENOTDIR for a link or non-folder
// on the way, ELOOP for a link at the end, EACCES for an own folder of another user or
// open to writes; WHY names the path, the rule it breaks and what to do, as
// base/folder_refusal.h words it, or the error's text), carrying that errno as its
// systemError; a missing last component is
// accepted when finalMayBeMissing. The path returned has its system's part as the kernel
// resolved it (a home that is a link gives the folder it names).
KnowledgeResult<std::string> componentSafePath(std::string_view path, bool finalMayBeMissing);

// lstat of the path, or nothing when that fails.
std::optional<struct stat> lstatValue(const std::string& path);

// True for a regular file of the effective user that neither its group nor others may use.
bool privateRegularFile(const struct stat& info);
// True when nothing is at the path, or a privateRegularFile is (looked up without
// following a link; the file is not opened).
bool missingOrPrivateRegularFile(const std::string& path);

// Creates the folder (and missing parents) with mode 0700, or verifies that an existing
// one is an owner-only directory of the effective user that is no link, then sets it to
// exactly 0700. The path is walked as componentSafePath walks it (its errors). Fails with
// store_permissions_unsafe "Knowledge store must be a private owner-owned directory, not a
// link: WHY" (as above; an existing 0755 folder is refused, not repaired),
// store_permissions_failed "Could not make the knowledge store owner-only", or
// knowledge_failed naming the folder that could not be created.
KnowledgeStatus prepareDirectory(const std::string& folder);

// A folder of the user's that is not the store: missing folders are created as
// prepareDirectory creates them (mode 0700); an existing one must be a directory of the
// effective user reached without links, and its mode is left as it is whatever its bits
// (an ordinary 0755 folder, or /tmp, stays so). Errors: prepareDirectory's and
// componentSafePath's.
KnowledgeStatus prepareUserDirectory(const std::string& folder);

// The user's temporary directory of the knowledge module, "tmp" inside the knowledge home
// (the system's /tmp is shared by every user), prepared with prepareUserDirectory.
// Returns its path as componentSafePath returns it.
KnowledgeResult<std::string> userTemporaryDirectory(const std::string& knowledgeHome);

// True when nothing exists at the path (also when it went away before it could be opened),
// or when the entry there opens read-write without following a link or blocking, is a
// regular file owned by the effective user and could be set to mode 0600. False for
// anything else (a link, a FIFO, another user's file), or when a call failed; then
// `error`, when given, receives that call's errno (so that a want of descriptors is told
// from a file found wrong, for which it is 0).
bool secureExistingRegularFile(const std::string& path, int* error = nullptr);

// True for a non-empty single path component other than "." and "..", without "/" or
// NUL, at most 255 bytes.
bool safeLeaf(std::string_view name);

// Flushes a directory descriptor; returns 0 on success (fsync's contract).
using DirectorySync = std::function<int(int fd)>;

// Publishes the owner-only folder `staging` under the name of `destination`, both
// directly inside `parent`, by a rename that never replaces anything
// (renameat2 RENAME_NOREPLACE), then flushes the parent with `syncDirectory`. Failures
// carry `errorCode` with messages built from `purpose` ("Could not bind the P parent
// directory", "The P directory name is invalid", "The staged P directory is unsafe",
// "Refusing to replace an existing P", "Could not publish the P"); a failed flush after
// the rename is publication_commit_unknown. Nothing is ever replaced or deleted.
KnowledgeStatus publishDirectoryExclusive(const std::string& staging,
                                          const std::string& destination, const std::string& parent,
                                          const std::string& errorCode, const std::string& purpose,
                                          const DirectorySync& syncDirectory);

}  // namespace orvanel::knowledge::PrivateStoreFiles
