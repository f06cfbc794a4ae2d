/*
 * Checks the one-shot SHA-256 digest against published vectors and then uses it as the reference
 * for the incremental stream.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

TEST(Sha256, MatchesFips180Vectors) {
  EXPECT_EQ(sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // This message is 56 bytes long. With the padding byte and the 8-byte length it needs 65, so the
  // padding spills into a second 64-byte block.
  EXPECT_EQ(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, HashesBytesIncludingNul) {
  // The explicit length keeps the bytes after the NUL; without it the string would end at "a" and
  // the digests would match.
  EXPECT_NE(sha256(std::string("a\0b", 3)), sha256("a"));
}

}  // namespace
}  // namespace orvanel

namespace orvanel {
namespace {

TEST(Sha256Stream, PrefixDigestsMatchTheOneShotDigestAndFeedingGoesOn) {
  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256Stream stream;
  EXPECT_EQ(stream.hexDigest(), sha256(""));
  for (std::size_t cut = 0; cut < text.size(); cut += 7) {
    SCOPED_TRACE(cut);
    stream.update(text.substr(cut, 7));
    // Taking a digest must not finish the stream, since the next piece is fed to the same object.
    // The 56 bytes go in as eight pieces of 7.
    EXPECT_EQ(stream.hexDigest(), sha256(text.substr(0, cut + 7)));
  }
  Sha256Stream copy(stream);
  copy.update("x");
  EXPECT_EQ(stream.hexDigest(), sha256(text));
  EXPECT_EQ(copy.hexDigest(), sha256(text + "x"));
  stream = copy;
  EXPECT_EQ(stream.hexDigest(), sha256(text + "x"));
}

}  // namespace
}  // namespace orvanel
