// Usage cache storage: the owner-only folder reached from "/" without following links, the
// lock that serializes engine processes, the bounded load and the atomic, durable save.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/protocol/local_tool_error.h"
#include "engine/usage/native_usage_cache.h"

namespace orvanel::engine {

inline constexpr std::uint64_t kUsageCacheMaximumBytes = 67108864;

// The location with a leading "/tmp" or "/var" alias resolved by realpath (left as given
// when that fails). The path must already be standardized.
std::string canonicalCacheURL(const std::string& location);

// Where the steps of a save may be replaced in tests (the rename, to fail it).
struct UsageCacheFileSystem {
  std::function<int(int, const char*, int, const char*)> renameat = ::renameat;
};

// Opens the cache's folder one component at a time from "/" without following links,
// making missing folders with mode 0700, checks that the last one is owner-only, and runs
// the body with its descriptor and the cache name; the descriptor is closed afterwards.
ToolStatus withPrivateCacheDirectory(
    const std::string& location,
    const std::function<ToolStatus(int directoryFd, const std::string& cacheName)>& body);

// Folder, lock, load, body, save, unlock. A failure at any step, the body's included, is
// returned and no later step runs; the lock is still released and every descriptor closed.
// Nothing is saved after a failed load or body, nor when the cache's file text would be
// the stored file's bytes (a missing cache or one of another schema is written). On a
// read-only file system the existing lock file is locked through a descriptor opened for
// reading, so a run that changes nothing answers and one that must save fails with the
// system's "Read-only file system".
ToolStatus withLockedCache(const std::string& location,
                           const std::function<ToolStatus(NativeUsageCache&)>& body,
                           const UsageCacheFileSystem& fileSystem = {});

// The stored cache, or an empty one when there is none or it is of another schema.
ToolResult<NativeUsageCache> loadCache(int directoryFd, const std::string& cacheName);

// Replaces the stored cache through a staged file, fsync, rename and a folder fsync.
ToolStatus saveCache(const NativeUsageCache& cache, int directoryFd, const std::string& cacheName,
                     const UsageCacheFileSystem& fileSystem = {});

// Passes for a regular, singly linked file of the effective user with no group or other
// bits and a size within `maximumBytes`; otherwise "usage_cache_permissions" with
// LABEL + " must be singly linked, owner-owned, private, and bounded".
ToolStatus validatePrivateFileDescriptor(int fd, std::uint64_t maximumBytes, const std::string& label);

}  // namespace orvanel::engine
