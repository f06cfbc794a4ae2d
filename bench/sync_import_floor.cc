// The floor a carrier's import is held to, in the same language as the import: read every
// part file of a carrier folder once, hash it (SHA-256), parse its envelope, open it with the
// sync key (AES-256-GCM) and decode the part's Base64 content; and write each external
// record the parts carry once into a file of its own in RECORDS_DIR, synced when the record
// is whole, then that folder synced: an import must stage and sync every record before it
// commits. Nothing else is stored.
//   sync_import_floor KEY_FILE CARRIER_DIR RECORDS_DIR
// Prints the seconds it took; exits 1 when a part does not open or a record is not written.
#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every buffer is kept from one part to the next, as an importer would: a fresh one each
// time costs this machine more in page faults than the work itself.
void readWhole(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.resize(std::filesystem::file_size(path));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The value of the string member `name` of a JSON object whose strings hold no escape but
// "\/" (Base64 as JSON writers may write it): found by a scan instead of a full parse.
// Empty when absent.
void stringMember(std::string_view json, std::string_view name, std::string& value) {
  value.clear();
  std::string key;
  key.append(1, '"').append(name).append("\":");
  size_t at = json.find(key);
  if (at == std::string_view::npos) return;
  at = json.find('"', at + key.size());
  if (at == std::string_view::npos) return;
  const size_t end = json.find('"', at + 1);
  if (end == std::string_view::npos) return;
  for (size_t from = at + 1; from < end;) {
    size_t escape = json.find('\\', from);
    if (escape == std::string_view::npos || escape > end) escape = end;
    value.append(json.data() + from, escape - from);
    from = escape + 1;
  }
}

void decodeBase64(std::string_view text, std::string& out) {
  out.resize(text.size() / 4 * 3 + 3);
  int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (written < 0) {
    out.clear();
    return;
  }
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i) ++padding;
  out.resize(static_cast<size_t>(written) - padding);
}

std::vector<unsigned char> hexKey(const std::string& text) {
  std::vector<unsigned char> key;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    if (!isxdigit(static_cast<unsigned char>(text[i]))) break;
    key.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return key;
}

bool openSealed(const std::vector<unsigned char>& key, const std::string& nonce,
                const std::string& ciphertext, const std::string& tag, std::string& plain) {
  static const std::string aad = "orvanel.sync.envelope.v1";
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
  int length = 0;
  plain.resize(ciphertext.size());
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  return EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                             nullptr) == 1 &&
         EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytes(nonce)) == 1 &&
         EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(aad), static_cast<int>(aad.size())) == 1 &&
         EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                           bytes(ciphertext), static_cast<int>(ciphertext.size())) == 1 &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                             const_cast<char*>(tag.data())) == 1 &&
         EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length,
                             &length) == 1;
}

// The record file being written: created at a record's first chunk, synced and closed at
// its last.
class RecordFile {
 public:
  explicit RecordFile(std::string folder) : folder_(std::move(folder)) {}
  ~RecordFile() { (void)close(); }

  bool write(const std::string& name, std::string_view bytes) {
    if (name != name_) {
      if (!close()) return false;
      name_ = name;
      fd_ = ::open((folder_ + "/" + name).c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0) return false;
    }
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) return false;
      done += static_cast<size_t>(wrote);
    }
    return true;
  }

  // Syncs and closes the open record, if any.
  bool close() {
    if (fd_ < 0) return true;
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return synced && closed;
  }

  bool syncFolder() const {
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0) ::close(folder);
    return synced;
  }

 private:
  std::string folder_;
  std::string name_;
  int fd_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sync_import_floor KEY_FILE CARRIER_DIR RECORDS_DIR\n");
    return 2;
  }
  std::string keyText;
  readWhole(argv[1], keyText);
  const std::vector<unsigned char> key = hexKey(keyText);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::filesystem::path> parts;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2]))
    if (entry.path().filename().string().rfind("part-", 0) == 0) parts.push_back(entry.path());
  std::sort(parts.begin(), parts.end());
  size_t decoded = 0;
  std::string sealed, text, nonce, ciphertext, tag, plain, chunk, recordName;
  RecordFile record(argv[3]);
  for (const auto& path : parts) {
    readWhole(path, sealed);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(), digest);
    stringMember(sealed, "nonce", text);
    decodeBase64(text, nonce);
    stringMember(sealed, "ciphertext", text);
    decodeBase64(text, ciphertext);
    stringMember(sealed, "tag", text);
    decodeBase64(text, tag);
    if (!openSealed(key, nonce, ciphertext, tag, plain)) {
      std::fprintf(stderr, "sync_import_floor: %s does not open with this key\n", path.c_str());
      return 1;
    }
    // A chunk's bytes are Base64 inside the part; any other part is JSON content to parse.
    stringMember(plain, "data_base64", text);
    if (!text.empty()) {
      decodeBase64(text, chunk);
      decoded += chunk.size();
      // A chunk of an external record names its record: by its digest in a carrier an
      // export wrote, by its file in one the export floor wrote. Other streams name none.
      stringMember(plain, "sha256", recordName);
      if (recordName.empty()) stringMember(plain, "record", recordName);
      if (!recordName.empty()) {
        if (!record.write(recordName, chunk)) {
          std::fprintf(stderr, "sync_import_floor: could not write a record into %s\n", argv[3]);
          return 1;
        }
      }
    } else {
      decoded += nlohmann::json::parse(plain).at("content").size();
    }
  }
  if (!record.close() || !record.syncFolder()) {
    std::fprintf(stderr, "sync_import_floor: could not sync the records in %s\n", argv[3]);
    return 1;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f\n", took.count());
  if (parts.empty() || decoded == 0) {
    std::fprintf(stderr, "sync_import_floor: no part with content in %s\n", argv[2]);
    return 1;
  }
  return 0;
}
