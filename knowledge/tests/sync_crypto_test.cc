// The sync key file, the sealed envelope and the private writes of sync, in a temp folder.
#include "knowledge/sync/sync_crypto.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "knowledge/tests/temp_folder.h"

namespace orvanel::knowledge {
namespace {

using testing::TempFolder;

// Reads two digits at a time, so "cafe" gives the bytes 0xCA 0xFE and an empty string gives no
// bytes. The bound i + 1 < size leaves out a lone last digit. The input must be hexadecimal, since
// std::stoi throws on a pair that starts with no digit.
std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Writes lower case because the expected values in the vectors are lower case and are compared as
// text.
std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The loop variable is unsigned so that a byte of 0x80 or more shifts down to an index from 8 to
  // 15 and not to a negative one.
  for (unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

// Gives the key that loadKey should produce for the same digits. The text must not decode to more
// bytes than a SyncKey holds, because the copy has no bound of its own; with fewer, the rest stays
// zero.
SyncCrypto::SyncKey keyFromHex(std::string_view hex) {
  SyncCrypto::SyncKey key{};
  const std::string bytes = fromHex(hex);
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// Sixty-four digits, that is 32 bytes. The key file cases cut or extend this text to get one digit
// too few or too many, so its length matters to them.
constexpr std::string_view kKeyHex =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// A key file with the given text and mode, in a private folder of the temp folder.
std::string plantKey(const TempFolder& folder, const std::string& text, mode_t mode = 0600,
                     const std::string& name = "sync.key") {
  // Folders that already exist are no error here, so a test can plant several keys side by side.
  // The chmod calls set the modes exactly, whatever the umask took away at creation.
  std::filesystem::create_directories(folder / "keys");
  ::chmod((folder / "keys").c_str(), 0700);
  const std::string path = folder / ("keys/" + name);
  testing::writeFile(path, text);
  ::chmod(path.c_str(), mode);
  return path;
}

// Seals each vector and compares ciphertext and tag, then opens the result again, so both
// directions are held to the same fixed values.
TEST(SyncCipher, MatchesThePublishedAesGcmVectors) {
  struct Vector {
    std::string_view name, key, nonce, plaintext, aad, ciphertext, tag;
  };
  // The first vector has neither plaintext nor additional data, so the tag is its whole output.
  // The last has 60 bytes of plaintext, three blocks of 16 and one of 12, with 20 bytes of
  // additional data, which covers the handling of a short last block.
  const Vector vectors[] = {
      {"empty plaintext", "0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"one zero block", "0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "00000000000000000000000000000000", "",
       "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"partial block with additional data",
       "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
       "49a6b525b16aedf5aa0de657ba637b39",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
       "56828838c5f61e6393ba7a0abcc9f662",
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    const SyncCrypto::SyncKey key = keyFromHex(v.key);
    const std::string aad = fromHex(v.aad);
    std::optional<SyncCrypto::SealedBox> box =
        SyncCrypto::sealBytes(key, fromHex(v.nonce), fromHex(v.plaintext), aad);
    // An ASSERT and not an EXPECT, because the lines below dereference the box.
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(toHex(box->ciphertext), v.ciphertext);
    EXPECT_EQ(toHex(box->tag), v.tag);
    std::optional<std::string> opened = SyncCrypto::openBytes(key, *box, aad);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(toHex(*opened), v.plaintext);
  }
}

// Starts from a box that opens, then changes one thing at a time, so each refusal has a single
// cause.
TEST(SyncCipher, RefusesEveryNonceAndTagOfAnotherSize) {
  const SyncCrypto::SyncKey key = keyFromHex(kKeyHex);
  std::optional<SyncCrypto::SealedBox> good =
      SyncCrypto::sealBytes(key, std::string(12, '\x07'), "payload", "aad");
  ASSERT_TRUE(good.has_value());
  ASSERT_TRUE(SyncCrypto::openBytes(key, *good, "aad").has_value());
  // The additional data is not part of the box. Whoever opens it must supply the same bytes that
  // were sealed, or the tag does not match.
  EXPECT_FALSE(SyncCrypto::openBytes(key, *good, "other aad").has_value());
  // A shortened tag is a prefix of the right one: the cipher alone would accept it.
  for (std::size_t length = 0; length < 16; ++length) {
    SCOPED_TRACE("tag bytes " + std::to_string(length));
    SyncCrypto::SealedBox cut = *good;
    // Keeps the first bytes of the right tag: length 0 leaves an empty tag and length 15 lacks
    // just the last byte.
    cut.tag.resize(length);
    EXPECT_FALSE(SyncCrypto::openBytes(key, cut, "aad").has_value());
  }
  // The lengths lie on both sides of the one accepted size, 12, with the nearest neighbours 11 and
  // 13 and the empty nonce among them.
  for (std::size_t length : {0, 8, 11, 13, 16}) {
    SCOPED_TRACE("nonce bytes " + std::to_string(length));
    SyncCrypto::SealedBox other = *good;
    // Growing fills with the byte the nonce already consists of, so the changed nonce differs from
    // the good one in length alone.
    other.nonce.resize(length, '\x07');
    EXPECT_FALSE(SyncCrypto::openBytes(key, other, "aad").has_value());
    // Sealing has to refuse the same sizes, or it could write boxes that openBytes never accepts.
    EXPECT_FALSE(SyncCrypto::sealBytes(key, other.nonce, "payload", "aad").has_value());
  }
}

// An empty code in a case means that the key must load; otherwise the exact code and message are
// expected.
TEST(SyncKeyFile, LoadsOnlyOwnerOnlyHexadecimalText) {
  const std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
  struct Case {
    std::string name;
    std::string text;
    mode_t mode;
    std::string code;
    std::string message;
  };
  // The cases also fix the order of the checks. The size limit applies to the raw bytes before
  // blanks are trimmed: 64 + 961 = 1025. Length is counted in visible characters, not bytes: an
  // accented letter with 63 digits is 65 bytes but 64 characters, so it passes the count and fails
  // as a non-digit. A letter with a combining mark also counts as one. The inner blank replaces a
  // digit, 32 + 1 + 31 = 64, for the same reason.
  const Case cases[] = {
      {"lower case and a line feed", std::string(kKeyHex) + "\n", 0600, "", ""},
      {"upper case between blanks, CRLF", "  " + upper + " \r\n", 0600, "", ""},
      {"Unicode white space around", "\u00a0\u3000" + std::string(kKeyHex) + "\u2028", 0600, "",
       ""},
      {"63 digits", std::string(kKeyHex.substr(1)), 0600, "invalid_key",
       "The sync key must contain exactly 32 bytes as hexadecimal"},
      {"65 digits", std::string(kKeyHex) + "0", 0600, "invalid_key",
       "The sync key must contain exactly 32 bytes as hexadecimal"},
      {"a g", "g" + std::string(kKeyHex.substr(1)), 0600, "invalid_key",
       "The sync key contains non-hexadecimal data"},
      {"a plus", std::string(kKeyHex.substr(1)) + "+", 0600, "invalid_key",
       "The sync key contains non-hexadecimal data"},
      {"an accented letter counts once", "\u00e9" + std::string(kKeyHex.substr(1)), 0600,
       "invalid_key", "The sync key contains non-hexadecimal data"},
      {"a combining mark joins its digit", "a\u0301" + std::string(kKeyHex.substr(1)), 0600,
       "invalid_key", "The sync key contains non-hexadecimal data"},
      {"inner blank", std::string(kKeyHex.substr(0, 32)) + " " + std::string(kKeyHex.substr(33)),
       0600, "invalid_key", "The sync key contains non-hexadecimal data"},
      {"1025 bytes, mostly blanks", std::string(kKeyHex) + std::string(961, ' '), 0600,
       "invalid_key", "The sync key is too large"},
      {"not UTF-8", std::string(kKeyHex.substr(1)) + "\xff", 0600, "invalid_key",
       "The sync key is not valid UTF-8"},
      {"group readable", std::string(kKeyHex), 0640, "insecure_key_permissions",
       "The sync key must be owner-only"},
      {"other readable", std::string(kKeyHex), 0604, "insecure_key_permissions",
       "The sync key must be owner-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so no key file or mode is carried over from the case before.
    TempFolder folder;
    const std::string path = plantKey(folder, c.text, c.mode);
    KnowledgeResult<SyncCrypto::SyncKey> key = SyncCrypto::loadKey(path);
    if (c.code.empty()) {
      ASSERT_TRUE(key.ok()) << key.error().message;
      // Each accepted spelling, in upper or lower case and with white space around it, must decode
      // to the same 32 bytes.
      EXPECT_EQ(key.value(), keyFromHex(kKeyHex));
    } else {
      ASSERT_FALSE(key.ok());
      EXPECT_EQ(key.error().code, c.code);
      EXPECT_EQ(key.error().message, c.message);
    }
  }
}

// A valid key lies next to the odd entries, and the link points to it, so the link is refused for
// being a link and not for what it leads to.
TEST(SyncKeyFile, RefusesPathsThatAreNotPlainFiles) {
  TempFolder folder;
  const std::string key = plantKey(folder, std::string(kKeyHex));
  ::symlink(key.c_str(), (folder / "keys/link.key").c_str());
  ::mkfifo((folder / "keys/fifo.key").c_str(), 0600);
  // The fifo and the folder exist under their names but are no regular files. Opening a fifo for
  // reading normally waits for a writer, so a loader that did so would hang this test instead of
  // failing it.
  std::filesystem::create_directory(folder / "keys/dir.key");
  struct Case {
    std::string path, code, message;
  };
  // A relative path is refused for its form, whether or not a file is there. A missing file and a
  // missing folder give the same answer, while a link is reported as a bad path component and not
  // as a bad file type.
  const Case cases[] = {
      {"keys/sync.key", "invalid_path", "The sync key path must be absolute"},
      {folder / "keys/missing.key", "file_not_found", "The sync key does not exist or is unsafe"},
      {folder / "missing/sync.key", "file_not_found", "The sync key does not exist or is unsafe"},
      {folder / "keys/link.key", "insecure_file",
       "The sync key path contains an unsafe component"},
      {folder / "keys/fifo.key", "insecure_file",
       "The sync key must be a current-user-owned regular file, not a link"},
      {folder / "keys/dir.key", "insecure_file",
       "The sync key must be a current-user-owned regular file, not a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    KnowledgeResult<SyncCrypto::SyncKey> loaded = SyncCrypto::loadKey(c.path);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, c.code);
    EXPECT_EQ(loaded.error().message, c.message);
  }
}

// Goes through creation, a second creation, a dangling link, a relative path, a folder with too
// wide a mode and paths that name a folder. After a refusal that could have touched the disk, it
// checks that nothing was written or changed.
TEST(SyncKeyFile, IsCreatedOwnerOnlyAndNeverOverwritten) {
  TempFolder folder;
  // Neither folder exists yet, and the path takes a detour through "..". createKey has to resolve
  // the detour, make the folders and report the short path.
  const std::string path = folder / "new/keys/../keys/sync.key";
  KnowledgeResult<Json> made = SyncCrypto::createKey(path);
  ASSERT_TRUE(made.ok()) << made.error().message;
  const std::string normalized = folder / "new/keys/sync.key";
  // The parentheses around the expected object are needed: braces do not shield commas from the
  // preprocessor, which would otherwise split it into several macro arguments.
  EXPECT_EQ(made.value(),
            (Json{{"algorithm", "AES-256-GCM"}, {"owner_only", true}, {"path", normalized}}));
  const std::string text = testing::readFile(normalized);
  // Sixty-four digits and one line feed. The next check finds the first character that is no
  // lower-case digit at index 64, so it is the line feed and the 64 before it are all digits.
  ASSERT_EQ(text.size(), 65u);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), 64u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(testing::modeOf(normalized), 0600u);
  EXPECT_EQ(testing::modeOf(folder / "new/keys"), 0700u);
  // What createKey writes must meet loadKey's own rules on mode, length and digits.
  EXPECT_TRUE(SyncCrypto::loadKey(normalized).ok());

  KnowledgeResult<Json> again = SyncCrypto::createKey(normalized);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, "key_exists");
  EXPECT_EQ(again.error().message, "Refusing to overwrite the existing sync key");
  // Compares with the text read before the second call, since a replaced key would make everything
  // sealed under the old one unreadable.
  EXPECT_EQ(testing::readFile(normalized), text);

  // The existence test follows the link and finds nothing; the exclusive create refuses it.
  ::symlink((folder / "new/keys/nowhere").c_str(), (folder / "new/keys/dangling.key").c_str());
  KnowledgeResult<Json> dangling = SyncCrypto::createKey(folder / "new/keys/dangling.key");
  ASSERT_FALSE(dangling.ok());
  EXPECT_EQ(dangling.error().code, "key_create_failed");
  // Had the create followed the link, the key would now lie at the link's target.
  EXPECT_FALSE(std::filesystem::exists(folder / "new/keys/nowhere"));

  KnowledgeResult<Json> relative = SyncCrypto::createKey("keys/rel.key");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().code, "invalid_path");
  EXPECT_EQ(relative.error().message, "The sync key path must be absolute");

  std::filesystem::create_directory(folder / "open");
  ::chmod((folder / "open").c_str(), 0755);
  // Folders that createKey makes itself get mode 0700, but one that already exists with mode 0755
  // is refused, and no key is left in it.
  KnowledgeResult<Json> shared = SyncCrypto::createKey(folder / "open/sync.key");
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error().code, "store_permissions_unsafe");
  EXPECT_FALSE(std::filesystem::exists(folder / "open/sync.key"));
  // A file already there is refused as the existing key it is, whatever its folder.
  testing::writeFile(folder / "open/old.key", "kept");
  // The same open folder now gives key_exists, which shows that the test for an existing file
  // comes before the test of the folder's mode.
  KnowledgeResult<Json> overOld = SyncCrypto::createKey(folder / "open/old.key");
  ASSERT_FALSE(overOld.ok());
  EXPECT_EQ(overOld.error().code, "key_exists");
  EXPECT_EQ(overOld.error().message, "Refusing to overwrite the existing sync key");
  EXPECT_EQ(testing::readFile(folder / "open/old.key"), "kept");

  // A trailing "/" or "." names the folder itself, which exists.
  for (const std::string leaf : {"", "."}) {
    SCOPED_TRACE("leaf '" + leaf + "'");
    KnowledgeResult<Json> folderItself = SyncCrypto::createKey(folder / ("new/keys/" + leaf));
    ASSERT_FALSE(folderItself.ok());
    EXPECT_EQ(folderItself.error().code, "key_exists");
  }
}

// writeExclusive takes the folder flush as a callback, so the test can make it fail without a
// failing disk.
TEST(SyncKeyFile, AKeyWhoseFolderCannotBeFlushedIsRemoved) {
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0700);
  const std::string path = folder / "sync.key";
  // Starts at -1, which is no valid descriptor, so the later check for 0 or more proves that the
  // callback ran and was given an open one.
  int flushedFolder = -1;
  KnowledgeStatus written = SyncCrypto::writeExclusive("key\n", path, [&](int fd) {
    flushedFolder = fd;
    return -1;
  });
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, "key_write_failed");
  EXPECT_EQ(written.error().message, "Could not persist the sync key");
  EXPECT_GE(flushedFolder, 0);
  // The flush comes after the file is made, so a failure there has to remove the file again.
  // Otherwise the exclusive create would refuse the next attempt at the same path, which the lines
  // below make.
  EXPECT_FALSE(std::filesystem::exists(path));

  ASSERT_TRUE(SyncCrypto::writeExclusive("key\n", path, [](int) { return 0; }).ok());
  EXPECT_EQ(testing::readFile(path), "key\n");
  // Without a callback the default flush is used. The existing file has to stop the call, and its
  // text must stay as it was.
  KnowledgeStatus twice = SyncCrypto::writeExclusive("other\n", path);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().code, "key_create_failed");
  EXPECT_EQ(twice.error().message, "Could not exclusively create the sync key");
  EXPECT_EQ(testing::readFile(path), "key\n");
}

// Gives the envelope tests two loadable key files and two ways to make faulty envelopes:
// withMember edits the outer JSON of a good one, and sealedText puts any bytes inside one that
// authenticates.
class SyncEnvelope : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = plantKey(folder_, std::string(kKeyHex) + "\n");
    // Sixty-four times 'e' is a well-formed key, so it loads without error and an envelope fails
    // under it only when the cipher checks the tag.
    otherKey_ = plantKey(folder_, std::string(64, 'e'), 0600, "other.key");
  }

  // The envelope of `payload` with one member replaced (or removed, with a null value).
  std::string withMember(const std::string& envelope, const std::string& name, const Json& value) {
    // Parsing and writing again keeps the result valid JSON, so a refusal concerns the member and
    // not the syntax. A name not yet present is added, which the test of unknown members uses.
    Json object = parseJsonDocument(envelope).value();
    if (value.is_null()) {
      object.erase(name);
    } else {
      object[name] = value;
    }
    return writeJson(object).value();
  }

  // An envelope that seals exactly these plaintext bytes under the test key.
  std::string sealedText(std::string_view plaintext) {
    // Calls sealBytes directly, as seal takes a Json value and could not be given text that is no
    // JSON. The schema string goes in as additional data, which open must supply too for the
    // envelope to authenticate.
    std::optional<SyncCrypto::SealedBox> box = SyncCrypto::sealBytes(
        keyFromHex(kKeyHex), std::string(12, '\x01'), plaintext, SyncCrypto::kEnvelopeSchema);
    return writeJson(Json{{"schema", SyncCrypto::kEnvelopeSchema},
                          {"algorithm", "AES-256-GCM"},
                          {"nonce", base64Encode(box->nonce)},
                          {"ciphertext", base64Encode(box->ciphertext)},
                          {"tag", base64Encode(box->tag)}})
        .value();
  }

  TempFolder folder_;
  // Both members hold paths of key files, not key bytes, because seal and open load the key
  // themselves.
  std::string key_;
  std::string otherKey_;
};

// Checks the exact text of an envelope, then that it opens to the same payload.
TEST_F(SyncEnvelope, SealsCompactSortedMembersAndOpensToThePayload) {
  const Json payload = {{"b", "x/y"}, {"a", {1, 2, {{"z", true}, {"c", nullptr}}}}};
  KnowledgeResult<std::string> first = SyncCrypto::seal(payload, key_);
  // The same payload and key a second time, to show below that the nonce is new for each call.
  KnowledgeResult<std::string> second = SyncCrypto::seal(payload, key_);
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(second.ok());
  const std::string& text = first.value();
  // Together with the two position checks that follow, this fixes the order algorithm, ciphertext,
  // nonce, schema, tag.
  EXPECT_TRUE(text.starts_with("{\"algorithm\":\"AES-256-GCM\",\"ciphertext\":\""));
  EXPECT_LT(text.find("\"nonce\":"), text.find("\"schema\":\"orvanel.sync.envelope.v1\""));
  EXPECT_LT(text.find("\"schema\":"), text.find("\"tag\":"));
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  const Json envelope = parseJsonDocument(text).value();
  EXPECT_EQ(envelope.size(), 5u);
  // Sizes are taken after decoding: 12 bytes of nonce and 16 of tag, the only sizes that openBytes
  // accepts.
  EXPECT_EQ(base64Decode(envelope["nonce"].get<std::string>())->size(), 12u);
  EXPECT_EQ(base64Decode(envelope["tag"].get<std::string>())->size(), 16u);
  // The plaintext is the payload's canonical text, as long as the ciphertext.
  EXPECT_EQ(base64Decode(envelope["ciphertext"].get<std::string>())->size(),
            writeJson(payload).value().size());

  const Json other = parseJsonDocument(second.value()).value();
  // GCM is deterministic for a given key, nonce and plaintext, so equal ciphertexts here would
  // mean that a nonce had been used twice.
  EXPECT_NE(envelope["nonce"], other["nonce"]);
  EXPECT_NE(envelope["ciphertext"], other["ciphertext"]);
  for (const std::string* sealed : {&first.value(), &second.value()}) {
    KnowledgeResult<Json> opened = SyncCrypto::open(*sealed, key_);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(opened.value(), payload);
  }
  // Written as the one JSON writer writes the envelope object, "\/" for each "/" of the
  // Base64 included; a payload of some kilobytes has many.
  const Json longer = {{"p", std::string(30000, 'q')}, {"q", "/"}};
  KnowledgeResult<std::string> sealedLonger = SyncCrypto::seal(longer, key_);
  ASSERT_TRUE(sealedLonger.ok());
  // Reading and writing again must give back the same bytes, so an envelope has one spelling only.
  EXPECT_EQ(writeJson(parseJsonDocument(text).value()).value(), text);
  EXPECT_EQ(writeJson(parseJsonDocument(sealedLonger.value()).value()).value(),
            sealedLonger.value());
  // Makes sure that the comparison above met an escaped slash at all. The ciphertext is about
  // 40000 Base64 characters, and with one in 64 being a slash on average that gives some 600.
  EXPECT_NE(sealedLonger.value().find("\\/"), std::string::npos);
  KnowledgeResult<Json> openedLonger = SyncCrypto::open(sealedLonger.value(), key_);
  ASSERT_TRUE(openedLonger.ok());
  EXPECT_EQ(openedLonger.value(), longer);
  // Readers take the members in any order and ignore others.
  KnowledgeResult<Json> extra = SyncCrypto::open(withMember(text, "comment", "hi"), key_);
  ASSERT_TRUE(extra.ok());
  EXPECT_EQ(extra.value(), payload);
}

// Each case spoils one thing in an envelope that is otherwise good. Together they fix which error
// wins when open checks the form first, then the key file, the tag and the payload.
TEST_F(SyncEnvelope, RefusesWhatDoesNotAuthenticateWithTheExactError) {
  const std::string good = SyncCrypto::seal(Json{{"k", "v"}}, key_).value();
  const Json members = parseJsonDocument(good).value();
  std::string ciphertext = members["ciphertext"].get<std::string>();
  // Swaps one Base64 letter for another, so the text still decodes and the change is left for the
  // cipher to find.
  ciphertext[0] = ciphertext[0] == 'A' ? 'B' : 'A';
  std::string tag = *base64Decode(members["tag"].get<std::string>());
  // Index 15 is the last byte of the tag, and the exclusive or flips its lowest bit. A comparison
  // that stopped early would miss it.
  tag[15] = static_cast<char>(tag[15] ^ 1);
  const std::string nonceText = members["nonce"].get<std::string>();
  const std::string cutTag = base64Encode(base64Decode(members["tag"].get<std::string>())->substr(0, 4));
  // The first 12 bytes are the right nonce and 4 zero bytes follow, so code that cut the nonce to
  // size would open the envelope.
  const std::string longNonce = base64Encode(*base64Decode(nonceText) + std::string(4, '\0'));
  struct Case {
    std::string name, envelope, key, code, message;
  };
  const std::string envelopeInvalid = "The sync bundle envelope is invalid";
  const std::string notAuthentic = "The sync bundle could not be authenticated";
  // Text that does not decode as Base64 is an invalid envelope, while well-formed Base64 of the
  // wrong length is an authentication failure. A nonce of 12 bytes takes exactly 16 characters
  // with no padding, so cutting it to 15 leaves a broken group of four. Inside the envelope, text
  // that is no JSON document, a bare string included, counts as not authentic, but an array parses
  // and is refused later as a payload.
  const Case cases[] = {
      {"another schema", withMember(good, "schema", "x"), key_, "invalid_sync_envelope",
       envelopeInvalid},
      {"no schema", withMember(good, "schema", nullptr), key_, "invalid_sync_envelope",
       envelopeInvalid},
      {"another algorithm", withMember(good, "algorithm", "AES-128-GCM"), key_,
       "invalid_sync_envelope", envelopeInvalid},
      {"nonce not a string", withMember(good, "nonce", 12), key_, "invalid_sync_envelope",
       envelopeInvalid},
      {"no tag", withMember(good, "tag", nullptr), key_, "invalid_sync_envelope",
       envelopeInvalid},
      {"Base64 with a line break",
       withMember(good, "ciphertext",
                  members["ciphertext"].get<std::string>().insert(4, "\n")),
       key_, "invalid_sync_envelope", envelopeInvalid},
      {"Base64 without padding", withMember(good, "nonce", nonceText.substr(0, 15)), key_,
       "invalid_sync_envelope", envelopeInvalid},
      {"an array", "[1,2]", key_, "invalid_sync_envelope", envelopeInvalid},
      {"envelope checked before the key", withMember(good, "schema", "x"),
       folder_ / "keys/missing.key", "invalid_sync_envelope", envelopeInvalid},
      {"one ciphertext character changed", withMember(good, "ciphertext", ciphertext), key_,
       "sync_authentication_failed", notAuthentic},
      {"one tag bit changed", withMember(good, "tag", base64Encode(tag)), key_,
       "sync_authentication_failed", notAuthentic},
      {"tag cut to 4 bytes", withMember(good, "tag", cutTag), key_,
       "sync_authentication_failed", notAuthentic},
      {"nonce of 16 bytes", withMember(good, "nonce", longNonce), key_,
       "sync_authentication_failed", notAuthentic},
      {"another key", good, otherKey_, "sync_authentication_failed", notAuthentic},
      {"plaintext that is no JSON", sealedText("not json"), key_, "sync_authentication_failed",
       notAuthentic},
      {"plaintext that is a bare string", sealedText("\"text\""), key_,
       "sync_authentication_failed", notAuthentic},
      {"plaintext that is an array", sealedText("[{\"k\":1}]"), key_, "invalid_sync_payload",
       "The decrypted sync payload is invalid"},
      {"missing key file", good, folder_ / "keys/missing.key", "file_not_found",
       "The sync key does not exist or is unsafe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnowledgeResult<Json> opened = SyncCrypto::open(c.envelope, c.key);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, c.code);
    EXPECT_EQ(opened.error().message, c.message);
  }
  // Text that is no JSON document keeps the reader's own error.
  for (const std::string text : {"not json", "\"a bare string\"", "12"}) {
    SCOPED_TRACE(text);
    KnowledgeResult<Json> opened = SyncCrypto::open(text, key_);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, "knowledge_failed");
  }
}

// Tries both sides of the plaintext limit, then an envelope one byte over its own larger limit.
TEST_F(SyncEnvelope, SealsAPlaintextOfExactlyTheLimitAndNotOneByteMore) {
  // {"p":"…"} is 8 bytes around the string.
  const std::size_t filler = SyncCrypto::kMaximumPlaintextBytes - 8;
  KnowledgeResult<std::string> atLimit =
      SyncCrypto::seal(Json{{"p", std::string(filler, 'a')}}, key_);
  ASSERT_TRUE(atLimit.ok()) << atLimit.error().message;
  KnowledgeResult<Json> opened = SyncCrypto::open(atLimit.value(), key_);
  ASSERT_TRUE(opened.ok());
  // A reference into the opened value avoids another copy of a string this long.
  const std::string& text = opened.value()["p"].get_ref<const std::string&>();
  EXPECT_EQ(text.size(), filler);
  // Checks every byte without building a second string for the comparison, and without printing
  // both on a failure.
  EXPECT_EQ(text.find_first_not_of('a'), std::string::npos);

  // One more byte in the string makes the plaintext exactly one byte too long.
  KnowledgeResult<std::string> over =
      SyncCrypto::seal(Json{{"p", std::string(filler + 1, 'a')}}, key_);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().code, "sync_bundle_too_large");
  EXPECT_EQ(over.error().message,
            "The sync payload exceeds 64 MiB; export a smaller revision batch with --limit");

  // An envelope one byte over its limit; its pages are never filled, since the size alone
  // refuses it (a reader that looked at the text would call it no JSON instead).
  const std::size_t hugeSize = SyncCrypto::kMaximumEnvelopeBytes + 1;
  // An anonymous mapping reserves the address range, and memory is taken only for pages that are
  // touched. They would read as zero bytes.
  void* pages = ::mmap(nullptr, hugeSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  // Releases the mapping when a failing ASSERT returns early as well. The deleter captures the
  // size because munmap needs it.
  const std::unique_ptr<void, std::function<void(void*)>> unmap(
      pages, [hugeSize](void* at) { ::munmap(at, hugeSize); });
  KnowledgeResult<Json> huge =
      SyncCrypto::open(std::string_view(static_cast<const char*>(pages), hugeSize), key_);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().code, "sync_bundle_too_large");
  EXPECT_EQ(huge.error().message, "The encrypted sync envelope exceeds 96 MiB");
}

// The bundle has mode 0644 and still loads: unlike the key file, it need not be owner-only, as its
// content is encrypted.
TEST(SyncBundleFile, ReadsOwnFilesAndRefusesTheRest) {
  TempFolder folder;
  testing::writeFile(folder / "b.sync", "{}");
  ::chmod((folder / "b.sync").c_str(), 0644);
  KnowledgeResult<std::string> read = SyncCrypto::readBundle(folder / "b.sync");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read.value(), "{}");

  ::mkfifo((folder / "fifo.sync").c_str(), 0600);
  ::symlink((folder / "b.sync").c_str(), (folder / "link.sync").c_str());
  // A sparse file is judged by its size before anything is read.
  testing::writeFile(folder / "big.sync", "");
  // Growing the file sets its length without writing the data.
  std::filesystem::resize_file(folder / "big.sync", SyncCrypto::kMaximumEnvelopeBytes + 1);
  struct Case {
    std::string path, code, message;
  };
  // The same path rules as for the key file, with messages that name the bundle, and the same size
  // limit as open has for an envelope.
  const Case cases[] = {
      {"b.sync", "invalid_path", "The sync bundle path must be absolute"},
      {folder / "fifo.sync", "insecure_file",
       "The sync bundle must be a current-user-owned regular file, not a link"},
      {folder / "link.sync", "insecure_file",
       "The sync bundle path contains an unsafe component"},
      {folder / "none.sync", "file_not_found", "The sync bundle does not exist or is unsafe"},
      {folder / "none/b.sync", "file_not_found", "The sync bundle does not exist or is unsafe"},
      {folder / "big.sync", "sync_bundle_too_large",
       "The encrypted sync envelope exceeds 96 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    KnowledgeResult<std::string> refused = SyncCrypto::readBundle(c.path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().message, c.message);
  }
}

// Covers replacing a bundle, the destinations that are refused, and what is on disk after a failed
// folder flush.
TEST(SyncBundleFile, IsReplacedAtomicallyAndNeverThroughALinkOrFolder) {
  TempFolder folder;
  const std::string bundle = folder / "b.sync";
  // Stands for a folder flush that succeeds, so the outcomes below do not depend on the file
  // system of the temp folder.
  const auto flushed = [](int) { return 0; };
  ASSERT_TRUE(SyncCrypto::writeAtomicPrivate("one", bundle, "sync bundle", flushed).ok());
  // Unlike writeExclusive, a second write to the same path succeeds and takes the place of the
  // first.
  ASSERT_TRUE(SyncCrypto::writeAtomicPrivate("two", bundle, "sync bundle", flushed).ok());
  EXPECT_EQ(testing::readFile(bundle), "two");
  EXPECT_EQ(testing::modeOf(bundle), 0600u);

  ::symlink(bundle.c_str(), (folder / "link.sync").c_str());
  std::filesystem::create_directory(folder / "dir.sync");
  for (const std::string name : {"link.sync", "dir.sync"}) {
    SCOPED_TRACE(name);
    // The link points to the good bundle. Writing through it would show up below as "three" in
    // that file.
    KnowledgeStatus refused =
        SyncCrypto::writeAtomicPrivate("three", folder / name, "sync bundle", flushed);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "insecure_file");
    EXPECT_EQ(refused.error().message, "The sync bundle destination is unsafe");
  }
  EXPECT_EQ(testing::readFile(bundle), "two");
  EXPECT_TRUE(std::filesystem::is_directory(folder / "dir.sync"));

  // Here the flush fails after the new file is in place, and the file stays. This is the reverse
  // of writeExclusive, which removes its file: the old bundle is already gone, so taking the new
  // one away would leave none.
  KnowledgeStatus unknown =
      SyncCrypto::writeAtomicPrivate("four", bundle, "sync bundle", [](int) { return -1; });
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().code, "bundle_commit_unknown");
  EXPECT_EQ(unknown.error().message,
            "The sync bundle was installed but directory durability is unknown; do not retry "
            "automatically");
  EXPECT_EQ(testing::readFile(bundle), "four");

  // Neither name can be a file of its own, and the name is refused with a message different from
  // that for an unsuitable destination.
  for (const std::string leaf : {".", ".."}) {
    SCOPED_TRACE(leaf);
    KnowledgeStatus invalid =
        SyncCrypto::writeAtomicPrivate("six", folder / leaf, "sync bundle", flushed);
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().code, "bundle_write_failed");
    EXPECT_EQ(invalid.error().message, "The sync bundle filename is invalid");
  }

  // A missing parent is an error here, whereas createKey makes the folders it needs.
  KnowledgeStatus noFolder =
      SyncCrypto::writeAtomicPrivate("five", folder / "missing/b.sync", "sync bundle", flushed);
  ASSERT_FALSE(noFolder.ok());
  EXPECT_EQ(noFolder.error().code, "bundle_write_failed");
  EXPECT_EQ(noFolder.error().message, "The sync bundle parent directory is unsafe");

  // Runs last, after the successes and the failures, so a temporary file left behind by any of the
  // calls above would be found.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".orvanel-sync-"));
  }
}

// The independent peer (python3-cryptography) opens what we seal and seals what we open.
class SyncEnvelopePeer : public SyncEnvelope {
 protected:
  // Runs the peer with the words; its standard output, or nothing when it failed.
  std::optional<std::string> peer(const std::string& words) {
    // The variable gives the root of the source tree, where the peer script lies. Without it there
    // is nothing to run.
    const char* source = std::getenv("ORVANEL_SOURCE_DIR");
    if (source == nullptr) return std::nullopt;
    const std::string out = folder_ / "peer.out";
    const std::string command = std::string("/usr/bin/python3 ") + source +
                                "/tests/peers/sync_peer.py " + words + " > " + out;
    // std::system gives only the exit status, so the output goes through a file, which is read
    // only when the status is zero.
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return testing::readFile(out);
  }
};

// Opening only our own envelopes would not show a mistake made the same way in seal and open; a
// second implementation does.
TEST_F(SyncEnvelopePeer, OpensWhatWeSealAndSealsWhatWeOpen) {
  // Must come before the first use of the peer, which returns nothing without the variable and
  // would turn a skip into a failure.
  if (std::getenv("ORVANEL_SOURCE_DIR") == nullptr) GTEST_SKIP() << "run through ctest";
  // Has slashes, text outside ASCII, a null and a fraction, where two JSON writers are most likely
  // to differ.
  const Json payload = {{"path", "/a/b"}, {"text", "caf\u00e9 \u2603"}, {"n", 42},
                        {"list", {true, nullptr, 1.5}}};
  const std::string ours = folder_ / "ours.sync";
  testing::writeFile(ours, SyncCrypto::seal(payload, key_).value());
  testing::writeFile(folder_ / "payload.json", writeJson(payload).value());

  struct Case {
    std::string name, words, code, message;
  };
  const std::string notAuthentic = "The sync bundle could not be authenticated";
  const std::string json = folder_ / "payload.json";
  // OUT stands for the output path, which is filled in further down. These envelopes are made by
  // the peer, so a short tag or an unusual nonce length is one that the cipher really produced,
  // not one cut from a good envelope.
  const Case cases[] = {
      {"tag of 4 bytes", "seal-with " + json + " " + key_ + " OUT --tag-bytes 4",
       "sync_authentication_failed", notAuthentic},
      {"tag of 1 byte", "seal-with " + json + " " + key_ + " OUT --tag-bytes 1",
       "sync_authentication_failed", notAuthentic},
      {"nonce of 16 bytes", "seal-with " + json + " " + key_ + " OUT --nonce-bytes 16",
       "sync_authentication_failed", notAuthentic},
      {"nonce of 8 bytes", "seal-with " + json + " " + key_ + " OUT --nonce-bytes 8",
       "sync_authentication_failed", notAuthentic},
      {"sealed under another key", "seal " + json + " " + otherKey_ + " OUT",
       "sync_authentication_failed", notAuthentic},
      {"a sealed array", "seal-raw '[1,2]' " + key_ + " OUT", "invalid_sync_payload",
       "The decrypted sync payload is invalid"},
      {"sealed text that is no JSON", "seal-raw 'hello' " + key_ + " OUT",
       "sync_authentication_failed", notAuthentic},
  };
  // One run of the peer does all its work, one command a line: it opens ours (the only
  // command that prints), seals the payload, then seals each faulty case.
  std::string commands = "open " + ours + " " + key_ + "\n" + "seal " + json + " " + key_ +
                         " " + folder_ / "theirs.sync" + "\n";
  std::vector<std::string> outs;
  for (const Case& c : cases) {
    // The number is the size before the push, so the files are case0.sync, case1.sync and so on,
    // and outs[i] belongs to cases[i].
    outs.push_back(folder_ / ("case" + std::to_string(outs.size()) + ".sync"));
    std::string words = c.words;
    words.replace(words.find("OUT"), 3, outs.back());
    commands += words + "\n";
  }
  testing::writeFile(folder_ / "peer.commands", commands);
  std::optional<std::string> opened = peer("each " + folder_ / "peer.commands");
  ASSERT_TRUE(opened.has_value());
  // The peer's text must match our writer's byte for byte, apart from the line feed at its end, so
  // both agree on the order of members and on escapes.
  EXPECT_EQ(*opened, writeJson(payload).value() + "\n");

  KnowledgeResult<Json> theirs =
      SyncCrypto::open(testing::readFile(folder_ / "theirs.sync"), key_);
  ASSERT_TRUE(theirs.ok()) << theirs.error().message;
  // The other direction: an envelope sealed by the peer with our key file opens to the same
  // payload.
  EXPECT_EQ(theirs.value(), payload);

  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.name);
    // Shows that the peer wrote this file, so the refusal below is about an envelope and not about
    // a missing one.
    ASSERT_TRUE(std::filesystem::is_regular_file(outs[index]));
    KnowledgeResult<Json> refused = SyncCrypto::open(testing::readFile(outs[index]), key_);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().message, c.message);
  }
}

}  // namespace
}  // namespace orvanel::knowledge
