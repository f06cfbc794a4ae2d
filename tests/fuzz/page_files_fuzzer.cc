// Fuzzes the pages' private scheme: the input is the path of an address on that scheme
// ("/settings.html"). A fixed pages folder holds two pages, a link out of the folder, a
// link to a folder above it and a fifo; a secret lies beside the folder. Whatever the path,
// the scheme may only answer with one of the two pages, with a content type, and only for a
// path whose every name is a plain one.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/surfaces/bridge/page_files.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace orvanel;

constexpr char kPage[] = "<!doctype html><title>page</title>";
constexpr char kStyle[] = "body { color: #23206B }";
constexpr char kSecret[] = "secret outside the pages";

const std::string& pagesFolder() {
  static const std::string folder = [] {
    fuzz::scratchFile("secret.txt", kSecret);
    fuzz::scratchFile("web/page.html", kPage);
    fuzz::scratchFile("web/sub/style.css", kStyle);
    const std::string web = fuzz::scratch() / "web";
    std::error_code ignored;
    std::filesystem::create_symlink(fuzz::scratch() / "secret.txt", web + "/link.html", ignored);
    std::filesystem::create_directory_symlink(fuzz::scratch().path(), web + "/up", ignored);
    ::mkfifo((web + "/pipe.html").c_str(), 0600);
    return web;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(fuzz::text(data, size));
  std::string bytes;
  std::string type;
  if (!app::surfaces::readPageFile(pagesFolder(), path, bytes, type)) return 0;
  fuzz::require(bytes == kPage || bytes == kStyle, "the scheme served something other than a page");
  fuzz::require(!type.empty(), "a served file has no content type");
  fuzz::require(path.front() == '/', "a relative path was served");
  for (const std::string& name : fuzz::split(std::string_view(path).substr(1), '/')) {
    fuzz::require(!name.empty() && name != "." && name != "..", "a path with a special name was served");
  }
  return 0;
}
