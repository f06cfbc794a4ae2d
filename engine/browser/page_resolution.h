// Which pages the engine refuses to drive over DevTools.
#pragma once

#include <string>
#include <string_view>

namespace orvanel::engine {

// True for an http(s) address on the search provider that requires an established user
// browser identity: its domain "google.com", a subdomain of it, or a host that begins
// with "google." or contains ".google." (the national domains). False for every other
// address, an address without host and any other scheme.
bool browserURLRequiresEstablishedIdentity(std::string_view url);

// The profile folder or home folder as an absolute path with links resolved; a path that
// does not exist is made absolute and standardised lexically.
std::string resolvedFolder(const std::string& path);

}  // namespace orvanel::engine
