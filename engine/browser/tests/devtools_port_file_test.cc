/*
 * Checks how a DevTools endpoint is found without a browser running, in three layers: the port is
 * parsed from text, the port file is read from disk under limits on its kind, size and encoding,
 * and a request is turned into an endpoint from its cdp_url or profile_path. The parsing cases
 * need no files. The others build real folders, links and a FIFO under a temporary home that the
 * fixture creates before and removes after each case. Expected error texts are compared in full,
 * so a change of wording has to be made here as well.
 */
#include "engine/browser/devtools_port_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/browser/browser_operations.h"
#include "engine/dispatch/native_engine.h"

namespace orvanel::engine {
namespace {

TEST(DevToolsPortFile, ReadsThePortOfTheFirstNonEmptyLine) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::uint16_t> port;
  };
  // The first non-empty line alone decides, and all of it must be a number from 1 to 65535, with
  // at most a plus sign before it; even a trailing space fails. Some literals are split after \x85
  // or \xA9 because a hex escape would otherwise take in the digits of 9222.
  const Case cases[] = {
      {"port and browser path", "9222\n/devtools/browser/abc\n", 9222},
      {"blank line first", "\n\n9222\n/devtools/browser/abc", 9222},
      {"carriage return and line feed", "9222\r\n/devtools/browser/abc", 9222},
      {"vertical tab", "\v9222\v", 9222},
      {"next line",
       "\xC2\x85"
       "9222\xC2\x85/x",
       9222},
      {"line separator", "9222\xE2\x80\xA8/x", 9222},
      {"paragraph separator",
       "\xE2\x80\xA9"
       "9222",
       9222},
      {"plus sign", "+9222\n", 9222},
      {"largest port", "65535", 65535},
      {"smallest port", "1", 1},
      {"zero", "0\n", std::nullopt},
      {"too large", "65536\n", std::nullopt},
      {"huge", "99999999999999999999999\n", std::nullopt},
      {"negative", "-1\n", std::nullopt},
      {"letter after digits", "9222a\n", std::nullopt},
      {"trailing space", "9222 \n", std::nullopt},
      {"sign alone", "+\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"only newlines", "\n\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(devToolsPortFromText(c.text), c.port);
  }
}

class ProfileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/orvanel-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  // Creates missing parent folders first; binary mode keeps the byte counts exact for the size
  // limit.
  void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string home_;
};

TEST_F(ProfileFolder, RefusesUnsafeOrOversizedPortFiles) {
  const std::string dir = home_ + "/p";
  struct Case {
    std::string name;
    std::function<void(const std::string& file)> make;
    std::string message;
  };
  // "9222\n" is 5 bytes, so 4091 more make 4096, the largest accepted size, and 4092 more make
  // 4097. An ordinary blocking open of the FIFO would wait for a writer, so that row also checks
  // that the reader returns at all.
  const Case cases[] = {
      {"4096 bytes", [&](const std::string& f) { write(f, "9222\n" + std::string(4091, 'x')); },
       ""},
      {"4097 bytes", [&](const std::string& f) { write(f, "9222\n" + std::string(4092, 'x')); },
       "profile has no safe DevToolsActivePort"},
      {"a symbolic link",
       [&](const std::string& f) {
         write(dir + "/real", "9222\n");
         std::filesystem::create_symlink(dir + "/real", f);
       },
       "profile has no safe DevToolsActivePort"},
      {"a FIFO", [&](const std::string& f) { ::mkfifo(f.c_str(), 0600); },
       "profile has no safe DevToolsActivePort"},
      {"a folder", [&](const std::string& f) { std::filesystem::create_directories(f); },
       "profile has no safe DevToolsActivePort"},
      {"missing", [](const std::string&) {}, "profile has no safe DevToolsActivePort"},
      {"not UTF-8", [&](const std::string& f) { write(f, "9222\n\xff\n"); },
       "profile DevToolsActivePort is invalid or too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs an empty folder, since a link or FIFO cannot be created where the last row
    // left a file.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/DevToolsActivePort";
    c.make(file);
    CDPResult<std::string> text = readDevToolsActivePort(file);
    if (c.message.empty()) {
      EXPECT_TRUE(text.ok());
    } else {
      ASSERT_FALSE(text.ok());
      EXPECT_EQ(text.error().code, kCDPPortFile);
      EXPECT_EQ(text.error().message, c.message);
    }
  }
}

TEST_F(ProfileFolder, TheEndpointOfARequestComesFromCdpURLOrAProfileInsideHome) {
  write(home_ + "/prof/DevToolsActivePort", "\n9333\n/devtools/browser/x\n");
  write(home_ + "/DevToolsActivePort", "9444\n");
  write(home_ + "/bad/DevToolsActivePort", "0\n");
  // A sibling of the home folder, with the process id in its name to keep parallel runs apart.
  std::filesystem::create_directories(home_ + "/../orvanel-outside-" + std::to_string(::getpid()));
  const std::string outside = std::filesystem::canonical(home_ + "/..").string() +
                              "/orvanel-outside-" + std::to_string(::getpid());
  write(outside + "/DevToolsActivePort", "9555\n");
  // The port file behind the link is valid, so only the place the link resolves to can cause the
  // refusal.
  std::filesystem::create_directory_symlink(outside, home_ + "/link");

  struct Case {
    std::string name;
    Json request;
    std::string endpoint;  // empty: fails with `error`
    std::string error;
  };
  // A cdp_url that is text decides alone, even when it is refused; one of another type is ignored
  // and the profile is used. Paths are judged after resolution, so "bad/../prof/" gives 9333 from
  // prof, not the port 0 in bad.
  const Case cases[] = {
      {"cdp_url is returned unchanged", Json{{"cdp_url", "http://LOCALHOST:9222"}},
       "http://LOCALHOST:9222", ""},
      {"a bad cdp_url does not fall back to the profile",
       Json{{"cdp_url", "http://10.0.0.1:9222"}, {"profile_path", home_ + "/prof"}}, "",
       "Orvanel.CDP error 4: CDP endpoint must be HTTP(S) loopback"},
      {"a cdp_url that is not text counts as absent",
       Json{{"cdp_url", 9222}, {"profile_path", home_ + "/prof"}}, "http://127.0.0.1:9333", ""},
      {"profile inside home", Json{{"profile_path", home_ + "/prof"}}, "http://127.0.0.1:9333", ""},
      {"profile through dot-dot", Json{{"profile_path", home_ + "/bad/../prof/"}},
       "http://127.0.0.1:9333", ""},
      {"home itself", Json{{"profile_path", home_}}, "http://127.0.0.1:9444", ""},
      {"outside home", Json{{"profile_path", "/etc"}}, "",
       "Orvanel.CDP error 13: profile_path must resolve inside the current user's home directory"},
      {"out of home through a link", Json{{"profile_path", home_ + "/link"}}, "",
       "Orvanel.CDP error 13: profile_path must resolve inside the current user's home directory"},
      {"a port of 0", Json{{"profile_path", home_ + "/bad"}}, "",
       "Orvanel.CDP error 14: profile has no valid DevToolsActivePort"},
      {"no port file", Json{{"profile_path", home_ + "/none"}}, "",
       "Orvanel.CDP error 14: profile has no safe DevToolsActivePort"},
      {"neither key", Json{{"target_url_contains", "x"}}, "",
       "Orvanel.CDP error 10: cdp_url or profile_path is required"},
  };
  NativeEngine engine{Environment{{"HOME", home_}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDPResult<std::string> endpoint = endpointForRequest(engine.context(), c.request);
    if (c.endpoint.empty()) {
      ASSERT_FALSE(endpoint.ok());
      EXPECT_EQ(endpoint.error().text(), c.error);
    } else {
      ASSERT_TRUE(endpoint.ok()) << endpoint.error().text();
      EXPECT_EQ(endpoint.value(), c.endpoint);
    }
  }
  // Lies beyond home_, and TearDown() removes only the link to it.
  std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace orvanel::engine
