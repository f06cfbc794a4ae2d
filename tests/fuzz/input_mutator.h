// The mutator of the replay program: from a seed and the corpus of a harness, the same
// sequence of mutated inputs on every machine and every run (its own generator and its own
// arithmetic, no standard distribution whose results differ between libraries). Each input
// is one corpus input with one to four changes stacked: a bit flipped, a byte set, bytes
// inserted or deleted, a run duplicated, another corpus input spliced or inserted, or an
// interesting value (an extreme integer, in binary or as text) put in. No input grows past
// `maxSize` bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanel::fuzz {

class InputMutator {
 public:
  InputMutator(std::uint64_t seed, std::vector<std::string> corpus, std::size_t maxSize)
      : state_(seed), corpus_(std::move(corpus)), maxSize_(std::max<std::size_t>(maxSize, 1)) {
    if (corpus_.empty()) corpus_.emplace_back();
  }

  std::string next() {
    std::string input = pick();
    const std::uint64_t changes = 1 + below(4);
    for (std::uint64_t i = 0; i < changes; ++i) {
      change(input);
      if (input.size() > maxSize_) input.resize(maxSize_);
    }
    return input;
  }

 private:
  // splitmix64: small, fast, and the same everywhere.
  std::uint64_t random() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number below `bound` (0 when `bound` is 0).
  std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : random() % bound; }
  std::size_t position(const std::string& input) {
    return static_cast<std::size_t>(below(input.size() + 1));
  }
  const std::string& pick() { return corpus_[static_cast<std::size_t>(below(corpus_.size()))]; }

  // A byte that often matters to a parser: a delimiter, a control character, the start of
  // a multi-byte UTF-8 sequence; or any byte.
  char byte() {
    static constexpr char kSpecialBytes[] =
        "\0\n\r\t \"'\\{}[],:;=/%&<>#-+.0e\x7f\x80\xbf\xc3\xe2\xef\xf0\xff";
    static constexpr std::string_view kSpecial(kSpecialBytes, sizeof(kSpecialBytes) - 1);
    return below(2) == 0 ? kSpecial[static_cast<std::size_t>(below(kSpecial.size()))]
                         : static_cast<char>(random() & 0xFF);
  }

  // An extreme integer of one, two, four or eight bytes, in either byte order.
  std::string binaryValue() {
    static constexpr std::uint64_t kValues[] = {0,
                                                1,
                                                0x7F,
                                                0x80,
                                                0xFF,
                                                0x7FFF,
                                                0x8000,
                                                0xFFFF,
                                                0x7FFFFFFF,
                                                0x80000000,
                                                0xFFFFFFFF,
                                                0x7FFFFFFFFFFFFFFF,
                                                0x8000000000000000,
                                                0xFFFFFFFFFFFFFFFF};
    static constexpr std::size_t kWidths[] = {1, 2, 4, 8};
    const std::uint64_t value = kValues[below(std::size(kValues))];
    const std::size_t width = kWidths[below(std::size(kWidths))];
    const bool bigEndian = below(2) == 0;
    std::string bytes(width, '\0');
    for (std::size_t i = 0; i < width; ++i) {
      bytes[bigEndian ? width - 1 - i : i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
  }

  // A number or token that text formats often get wrong.
  std::string_view textValue() {
    static constexpr std::string_view kValues[] = {"0",
                                                   "-0",
                                                   "-1",
                                                   "1e999",
                                                   "-1e999",
                                                   "1e-999",
                                                   "0.0000001",
                                                   "NaN",
                                                   "inf",
                                                   "2147483647",
                                                   "2147483648",
                                                   "-2147483649",
                                                   "4294967295",
                                                   "4294967296",
                                                   "9223372036854775807",
                                                   "9223372036854775808",
                                                   "-9223372036854775809",
                                                   "18446744073709551615",
                                                   "18446744073709551616",
                                                   "99999999999999999999999999",
                                                   "null",
                                                   "true",
                                                   "\"\"",
                                                   "[]",
                                                   "{}",
                                                   "\\u0000",
                                                   "\\ud800",
                                                   "\\udfff",
                                                   "%s%n",
                                                   "\xef\xbb\xbf"};
    return kValues[below(std::size(kValues))];
  }

  void change(std::string& input) {
    switch (below(10)) {
      case 0:  // flip a bit
        if (input.empty()) break;
        input[static_cast<std::size_t>(below(input.size()))] ^= static_cast<char>(1u << below(8));
        return;
      case 1:  // set a byte
        if (input.empty()) break;
        input[static_cast<std::size_t>(below(input.size()))] = byte();
        return;
      case 2: {  // delete a range
        if (input.empty()) break;
        const std::size_t at = static_cast<std::size_t>(below(input.size()));
        input.erase(
            at, static_cast<std::size_t>(1 + below(std::min<std::size_t>(input.size() - at, 64))));
        return;
      }
      case 3: {  // duplicate a run, once or many times
        if (input.empty()) break;
        const std::size_t at = static_cast<std::size_t>(below(input.size()));
        const std::size_t length =
            static_cast<std::size_t>(1 + below(std::min<std::size_t>(input.size() - at, 64)));
        const std::string run = input.substr(at, length);
        const std::uint64_t times = below(4) == 0 ? 1 + below(256) : 1;
        std::string copies;
        for (std::uint64_t i = 0; i < times && copies.size() < maxSize_; ++i) copies += run;
        input.insert(position(input), copies);
        return;
      }
      case 4: {  // splice: this input's start, another's end
        const std::string& other = pick();
        input = input.substr(0, position(input)) +
                other.substr(static_cast<std::size_t>(below(other.size() + 1)));
        return;
      }
      case 5: {  // a piece of another input put in
        const std::string& other = pick();
        const std::size_t from = static_cast<std::size_t>(below(other.size() + 1));
        input.insert(position(input), other.substr(from, static_cast<std::size_t>(1 + below(256))));
        return;
      }
      case 6: {  // an extreme integer written over the bytes, or put in
        const std::string value = binaryValue();
        const std::size_t at = position(input);
        if (below(2) == 0 && at + value.size() <= input.size()) {
          input.replace(at, value.size(), value);
        } else {
          input.insert(at, value);
        }
        return;
      }
      case 7: {  // a number of the text replaced by a troublesome one, or such a token put in
        const std::string_view value = textValue();
        const std::size_t digit = input.find_first_of("0123456789", position(input));
        if (digit != std::string::npos && below(4) != 0) {
          const std::size_t end =
              std::min(input.find_first_not_of("0123456789.eE+-", digit), input.size());
          input.replace(digit, end - digit, value);
        } else {
          input.insert(position(input), value);
        }
        return;
      }
      default:
        break;
    }
    // insert one to eight bytes (also what an empty input gets)
    std::string bytes(static_cast<std::size_t>(1 + below(8)), '\0');
    for (char& b : bytes) b = byte();
    input.insert(position(input), bytes);
  }

  std::uint64_t state_;
  std::vector<std::string> corpus_;
  std::size_t maxSize_;
};

}  // namespace orvanel::fuzz
