// The files the pages' private scheme serves: only regular files inside the pages' folder,
// reached one name at a time without following links.
#pragma once

#include <cstddef>
#include <string>

namespace orvanel::app::surfaces {

// Larger files are not served.
inline constexpr std::size_t kMaxPageFileBytes = 32 * 1024 * 1024;

// The content type of a file name by its extension; "application/octet-stream" for others.
const char* pageContentType(const std::string& name);

// The file the private scheme answers for `path` ("/settings.html") out of `webFolder`: its
// bytes and content type; false for anything but a regular file inside the folder (no "..",
// no empty or "." names, no links, no absolute names, nothing larger than the limit).
bool readPageFile(const std::string& webFolder, const std::string& path, std::string& bytes, std::string& contentType);

}  // namespace orvanel::app::surfaces
