/*
 * Checks how the app works out its settings: the .env and property list parsers, the paths that
 * decide between a development and a release build, and the Config built from all of them. Most
 * tests are tables of inputs and expected values. File reads, the stored voice and the test for
 * runnable programs are passed in as functions, so the Config tests depend on no real
 * installation. The build kind comes first, because it decides which sources a value may come
 * from, where the programs are looked for and what environment child processes receive.
 */
#include "app/core/paths/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/core/paths/info_plist.h"
#include "app/core/paths/runtime_paths.h"

namespace orvanel::app {
namespace {

// The app's folders below `home`, as the app's start resolves them.
ProgramFolders appFoldersBelow(const std::string& home) { return resolveProgramFolders(Program::kApp, {}, home); }

// Only the first equals sign splits a line, so A=x=y gives x=y. One matching pair of outer quotes
// is removed: "in"side" becomes in"side, while a lone quote or a mixed pair stays as written.
// Backslashes are literal, a later line for the same key wins, and "export" is not treated
// specially but becomes part of the key.
TEST(DotEnv, ReadsTheLineRules) {
  struct Case {
    const char* text;
    Environment expected;
  };
  const Case cases[] = {
      {" KEY = value ", {{"KEY", "value"}}},
      {"\tKEY\t=\t\"a b\"\t", {{"KEY", "a b"}}},
      {"KEY='single'", {{"KEY", "single"}}},
      {"KEY=\"mixed'", {{"KEY", "\"mixed'"}}},
      {"KEY=\"", {{"KEY", "\""}}},
      {"KEY=\"\"", {{"KEY", ""}}},
      {"KEY=\"in\"side\"", {{"KEY", "in\"side"}}},
      {"export KEY=1", {{"export KEY", "1"}}},
      {"=empty key", {{"", "empty key"}}},
      {"KEY=first\nKEY=second", {{"KEY", "second"}}},
      {"# KEY=comment\nno equals sign\n\n", {}},
      {"  # indented comment", {}},
      {"A=1\r\nB=\"2\"\r\n", {{"A", "1"}, {"B", "2"}}},
      {"A=x=y", {{"A", "x=y"}}},
      {"A=\\n", {{"A", "\\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDotEnv(c.text), c.expected);
  }
}

// A bundle at packages/mac/build below some folder makes that folder the repository; the match is
// case-sensitive, so Build or Packages gives a release. A non-empty CORVANTIS_REPO decides instead
// and is normalized: /src/x/../repo/ becomes /src/repo. An empty one counts as not set here.
TEST(RuntimePaths, TellsTheBuildKindFromTheBundleAndTheEnvironment) {
  struct Case {
    const char* bundle;
    Environment environment;
    std::optional<std::string> repository;
  };
  const Case cases[] = {
      {"/r/packages/mac/build/OrvanelCorvantis.app", {}, "/r"},
      {"/r/packages/mac/Build/OrvanelCorvantis.app", {}, std::nullopt},
      {"/r/Packages/mac/build/OrvanelCorvantis.app", {}, std::nullopt},
      {"/Applications/OrvanelCorvantis.app", {}, std::nullopt},
      {"/Applications/OrvanelCorvantis.app", {{"CORVANTIS_REPO", "/src/x/../repo/"}}, "/src/repo"},
      {"/r/packages/mac/build/OrvanelCorvantis.app", {{"CORVANTIS_REPO", ""}}, "/r"},
      {"/Applications/OrvanelCorvantis.app", {{"CORVANTIS_REPO", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    const RuntimePaths paths = RuntimePaths::make(c.bundle, c.environment, appFoldersBelow("/home/u").data);
    EXPECT_EQ(paths.repository, c.repository);
    // A release build is simply one without a repository. Its working directory then falls back to
    // the data folder.
    EXPECT_EQ(paths.isRelease(), !c.repository);
    EXPECT_EQ(paths.data, "/home/u/.local/share/orvanel-corvantis");
    EXPECT_EQ(paths.workingDirectory(), c.repository.value_or(paths.data));
  }
}

// The program must sit in a bin folder directly inside a build folder, here build or
// build-release, and the folder above must pass the checkout test. /src/build/bin/sub is one level
// too deep and /src/build one too shallow. CORVANTIS_REPO skips the checkout test: /elsewhere is
// accepted although the function below says no to it.
TEST(RuntimePaths, AProgramBuiltInACheckoutIsADevelopmentBuildOfIt) {
  // Only /src and / hold the checkout's script.
  const auto isCheckout = [](const std::string& folder) { return folder == "/src" || folder == "/"; };
  struct Case {
    const char* bundle;
    Environment environment;
    std::optional<std::string> repository;
  };
  const Case cases[] = {
      {"/src/build/bin", {}, "/src"},
      {"/src/build-release/bin", {}, "/src"},
      {"/src/./build/bin/", {}, "/src"},
      {"/build/bin", {}, "/"},
      {"/other/build/bin", {}, std::nullopt},
      {"/src/Build/bin", {}, std::nullopt},
      {"/src/build/bin/sub", {}, std::nullopt},
      {"/src/build", {}, std::nullopt},
      {"/usr/bin", {}, std::nullopt},
      {"/src/build/bin", {{"CORVANTIS_REPO", "/elsewhere"}}, "/elsewhere"},
      {"/src/build/bin", {{"CORVANTIS_REPO", ""}}, "/src"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    EXPECT_EQ(RuntimePaths::make(c.bundle, c.environment, appFoldersBelow("/home/u").data, isCheckout).repository,
              c.repository);
  }
  // Without a way to tell a checkout, a build folder alone does not make one.
  EXPECT_TRUE(RuntimePaths::make("/src/build/bin", {}, appFoldersBelow("/home/u").data).isRelease());
}

TEST(RuntimePaths, ACheckoutHoldsItsScriptAsARegularFile) {
  const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "checkout-probe";
  // The probe folder has a fixed name, so leftovers of an interrupted run are cleared before the
  // folders are made.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "plain");
  // Makes orvanel.sh a directory, so a check for mere existence would wrongly accept this folder.
  std::filesystem::create_directories(root / "folder/orvanel.sh");
  std::filesystem::create_directories(root / "checkout");
  { std::ofstream(root / "checkout/orvanel.sh") << "#!/bin/sh\n"; }
  EXPECT_TRUE(isSourceCheckout((root / "checkout").string()));
  EXPECT_FALSE(isSourceCheckout((root / "plain").string()));
  EXPECT_FALSE(isSourceCheckout((root / "folder").string()));
  EXPECT_FALSE(isSourceCheckout((root / "missing").string()));
  std::filesystem::remove_all(root);
}

// A relative value is joined to the current folder and then normalized: rel/./repo/ loses its dot
// and its trailing slash.
TEST(RuntimePaths, ARelativeRepositoryIsTakenFromTheCurrentFolder) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(RuntimePaths::make("/A.app", {{"CORVANTIS_REPO", "rel/./repo/"}}, appFoldersBelow("/h").data).repository,
            here + "/rel/repo");
}

// Inside Contents/MacOS the app's main program maps to the enclosing .app, three levels up.
// Another program in that same folder gets just its own folder, as does the main program when it
// lies outside a bundle.
TEST(RuntimePaths, FindsTheBundleOfAnExecutable) {
  EXPECT_EQ(bundleOfExecutable("/Apps/X.app/Contents/MacOS/OrvanelCorvantis"), "/Apps/X.app");
  EXPECT_EQ(bundleOfExecutable("/src/build/bin/OrvanelCorvantis"), "/src/build/bin");
  EXPECT_EQ(bundleOfExecutable("/Apps/X.app/Contents/MacOS/corvantis-probe"), "/Apps/X.app/Contents/MacOS");
}

// The integer and the nested dictionary are dropped without an error, and the nested key "inner"
// must not surface at the top level. Text that is not a plist, or a plist whose root is an array,
// gives an empty map.
TEST(InfoPlist, KeepsTopLevelStringsAndBooleans) {
  const InfoPlist values = parseInfoPlist(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
      "<key>S</key><string>text</string><key>B</key><true/><key>N</key><integer>3</integer>"
      "<key>D</key><dict><key>inner</key><string>x</string></dict></dict></plist>");
  EXPECT_EQ(values, (InfoPlist{{"S", std::string("text")}, {"B", true}}));
  EXPECT_TRUE(parseInfoPlist("not a plist").empty());
  EXPECT_TRUE(parseInfoPlist("<plist version=\"1.0\"><array/></plist>").empty());
}

// Builds a Config from tables: the bundle decides the build kind, `plist` and `dotEnv`
// stand in for the files.
struct Inputs {
  // This default path makes /r the repository, so a test that sets no bundle gets a development
  // build.
  std::string bundle = "/r/packages/mac/build/OrvanelCorvantis.app";
  Environment environment = {};
  InfoPlist plist = {};
  // No value means that there is no .env file at all.
  std::optional<std::string> dotEnv = std::nullopt;
  // No value means that no voice was ever stored, which differs from a stored empty voice.
  std::optional<std::string> storedVoice = std::nullopt;
  std::vector<std::string> programs = {};  // the paths where a program may be run
};

// Turns a table row into a built Config. The lambdas hold copies of the row's data, so they stay
// valid however long the Config keeps them. The two file readers also check which path they are
// asked for.
Config configFrom(const Inputs& in) {
  ConfigInputs inputs;
  inputs.bundle = in.bundle;
  inputs.environment = in.environment;
  inputs.folders = appFoldersBelow("/home/u");
  // A fixed process id makes the socket name predictable: s-4242.sock.
  inputs.pid = 4242;
  inputs.readInfoPlist = [plist = in.plist](const std::string& path) {
    // "Contents/Info.plist" is 19 characters long. A shorter path would make the subtraction wrap
    // around and substr throw.
    EXPECT_EQ(path.substr(path.size() - 19), "Contents/Info.plist");
    return plist;
  };
  inputs.readDotEnv = [text = in.dotEnv](const std::string& path) {
    // Development tests that use this helper have /r as their repository, so a request for another
    // .env path fails here.
    EXPECT_EQ(path, "/r/.env");
    return text;
  };
  inputs.storedVoice = [voice = in.storedVoice] { return voice; };
  inputs.isExecutable = [programs = in.programs](const std::string& path) {
    return std::find(programs.begin(), programs.end(), path) != programs.end();
  };
  return Config::build(inputs);
}

// Matches neither development layout, so it gives a release build unless the environment or the
// plist names a repository.
constexpr char kRelease[] = "/Applications/OrvanelCorvantis.app";

// Development looks in the environment, then in .env, and ignores the plist; a release looks in
// the plist and ignores the environment. A variable that is present but empty hides the .env value
// and itself reads as missing, so K set to "" with K=file gives nothing. A release also refuses
// both API keys even when its plist holds them.
TEST(Config, ValuesComeFromTheSourcesOfTheBuildKind) {
  struct Case {
    const char* name;
    Inputs inputs;
    const char* key;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"environment first", {.environment = {{"K", "env"}}, .dotEnv = "K=file"}, "K", "env"},
      {".env when absent", {.dotEnv = "K=file"}, "K", "file"},
      {"present but empty hides .env", {.environment = {{"K", ""}}, .dotEnv = "K=file"}, "K", std::nullopt},
      {"empty .env value", {.dotEnv = "K="}, "K", std::nullopt},
      {"development ignores the plist", {.plist = {{"K", std::string("plist")}}}, "K", std::nullopt},
      {"release reads the plist", {.bundle = kRelease, .environment = {{"K", "env"}}, .plist = {{"K", std::string("plist")}}}, "K", "plist"},
      {"release refuses the OpenAI key", {.bundle = kRelease, .plist = {{"OPENAI_API_KEY", std::string("sk")}}}, "OPENAI_API_KEY", std::nullopt},
      {"release refuses the Azure key", {.bundle = kRelease, .plist = {{"AZURE_OPENAI_API_KEY", std::string("k")}}}, "AZURE_OPENAI_API_KEY", std::nullopt},
      {"release ignores plist Booleans", {.bundle = kRelease, .plist = {{"K", true}}}, "K", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(configFrom(c.inputs).value(c.key), c.expected);
  }
}

// A bundle in a release location still counts as development when its plist carries the install
// flag and a repository.
TEST(Config, ADevelopmentInstallNamesItsRepositoryInThePlist) {
  const InfoPlist plist{{"OrvanelDevelopmentInstall", true}, {"CorvantisDevelopmentRepo", std::string("/r")}};
  Config installed = configFrom({.bundle = kRelease, .plist = plist});
  EXPECT_FALSE(installed.isRelease());
  EXPECT_EQ(installed.repo(), "/r");
  // The repository found in the plist is not added to what child processes inherit.
  EXPECT_EQ(installed.processEnvironment().count("CORVANTIS_REPO"), 0u);

  // A present key, even empty, wins over the plist.
  EXPECT_TRUE(configFrom({.bundle = kRelease, .environment = {{"CORVANTIS_REPO", ""}}, .plist = plist}).isRelease());
  InfoPlist notInstalled = plist;
  // The flag has to be a plist Boolean; the string "true" does not count.
  notInstalled["OrvanelDevelopmentInstall"] = std::string("true");
  EXPECT_TRUE(configFrom({.bundle = kRelease, .plist = notInstalled}).isRelease());
}

// Built by hand instead of through configFrom, which would copy the text. The reader here shares
// the pointer, so changing the text later acts like an edit of the file.
TEST(Config, ReadingTheDotEnvAgainSeesAKeyAddedSinceTheStart) {
  auto text = std::make_shared<std::optional<std::string>>();
  ConfigInputs inputs;
  inputs.bundle = "/b";
  // The bundle /b alone says nothing about a checkout, so this variable is what makes the build a
  // development one.
  inputs.environment = {{"CORVANTIS_REPO", "/r"}};
  inputs.folders = appFoldersBelow("/home/u");
  inputs.readInfoPlist = [](const std::string&) { return InfoPlist{}; };
  inputs.readDotEnv = [text](const std::string&) { return *text; };
  Config config = Config::build(inputs);
  EXPECT_EQ(config.openAIKey(), std::nullopt);
  *text = "OPENAI_API_KEY=sk-later\n";
  // The file has already changed, but its content was taken at build time and stays in use until
  // rereadDotEnv is called.
  EXPECT_EQ(config.openAIKey(), std::nullopt);
  config.rereadDotEnv();
  EXPECT_EQ(config.openAIKey(), "sk-later");
  // A file that went away takes its values with it.
  *text = std::nullopt;
  config.rereadDotEnv();
  EXPECT_EQ(config.openAIKey(), std::nullopt);

  // A release build reads no ".env", also not again.
  inputs.environment = {};
  inputs.bundle = kRelease;
  *text = "OPENAI_API_KEY=sk-later\n";
  Config release = Config::build(inputs);
  release.rereadDotEnv();
  EXPECT_EQ(release.openAIKey(), std::nullopt);
}

TEST(Config, RealtimeSettings) {
  const Environment azure{{"AZURE_OPENAI_ENDPOINT", "https://h.test/openai?api-version=2"},
                          {"AZURE_OPENAI_REALTIME_DEPLOYMENT", "dep"},
                          {"AZURE_OPENAI_API_KEY", "k"}};
  struct Case {
    const char* name;
    Inputs inputs;
    bool azure;
    std::optional<std::string> key;
    std::string model;
    std::string url;
  };
  Environment slashPath = azure;
  slashPath["AZURE_OPENAI_ENDPOINT"] = "https://h.test:8443/openai/";
  // With the Azure key missing, the other two Azure values must have no effect: the key is then
  // sk, and the model m1 comes from .env.
  Environment twoOfThree = azure;
  twoOfThree.erase("AZURE_OPENAI_API_KEY");
  twoOfThree["OPENAI_API_KEY"] = "sk";
  Environment unparsable = azure;
  unparsable["AZURE_OPENAI_ENDPOINT"] = "not a url";
  Environment hostless = azure;
  hostless["AZURE_OPENAI_ENDPOINT"] = "/openai";
  const Case cases[] = {
      {"azure", {.environment = azure}, true, "k", "dep", "wss://h.test/openai/realtime?model=dep"},
      {"azure path with slash", {.environment = slashPath}, true, "k", "dep", "wss://h.test:8443/openai/realtime?model=dep"},
      {"two of three", {.environment = twoOfThree, .dotEnv = "CORVANTIS_REALTIME_MODEL=m1"}, false, "sk", "m1",
       "wss://api.openai.com/v1/realtime?model=m1"},
      {"unparsable endpoint", {.environment = unparsable}, true, "k", "dep", "wss://api.openai.com/v1/realtime?model=dep"},
      {"endpoint without host", {.environment = hostless}, true, "k", "dep", "wss://api.openai.com/v1/realtime?model=dep"},
      {"defaults", {}, false, std::nullopt, "gpt-realtime-2.1", "wss://api.openai.com/v1/realtime?model=gpt-realtime-2.1"},
      {"model that breaks the URL", {.environment = {{"CORVANTIS_REALTIME_MODEL", "a b"}}}, false, std::nullopt, "a b",
       "wss://api.openai.com/v1/realtime?model=a+b"},
      {"release never has a key", {.bundle = kRelease, .environment = azure, .plist = {{"OPENAI_API_KEY", std::string("sk")}}},
       false, std::nullopt, "gpt-realtime-2.1", "wss://api.openai.com/v1/realtime?model=gpt-realtime-2.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Config config = configFrom(c.inputs);
    EXPECT_EQ(config.azureRealtime(), c.azure);
    EXPECT_EQ(config.openAIKey(), c.key);
    EXPECT_EQ(config.model(), c.model);
    EXPECT_EQ(config.realtimeURL(), c.url);
  }
}

// The order is the stored voice, then the environment, then "marin". A stored empty voice counts
// as a choice and beats v2.
TEST(Config, VoicePrefersTheStoredOneEvenWhenEmpty) {
  EXPECT_EQ(configFrom({}).voice(), "marin");
  EXPECT_EQ(configFrom({.environment = {{"CORVANTIS_REALTIME_VOICE", "v2"}}}).voice(), "v2");
  EXPECT_EQ(configFrom({.environment = {{"CORVANTIS_REALTIME_VOICE", "v2"}}, .storedVoice = ""}).voice(), "");
  EXPECT_EQ(configFrom({.storedVoice = "v3"}).voice(), "v3");
}

TEST(Config, ExecutablesAndSetupMessages) {
  const Config development = configFrom({});
  EXPECT_EQ(development.handsExecutable(), "/r/.venv/bin/corvantis");
  EXPECT_EQ(development.handsSetupMessage(),
            "The action service is not installed: Orvanel looks for it at /r/.venv/bin/corvantis. It is a "
            "separate program that this project does not include; conversation, chats, history and teaching "
            "recordings work without it.");
  EXPECT_EQ(development.orvanelExecutable(), "/home/u/.local/bin/orvanel");
  EXPECT_EQ(configFrom({.dotEnv = "ORVANEL_BIN=/x/orvanel"}).orvanelExecutable(), "/x/orvanel");
  // A variable that is set but empty still wins and gives an empty path, neither the .env value
  // nor the installed default.
  EXPECT_EQ(configFrom({.environment = {{"ORVANEL_BIN", ""}}, .dotEnv = "ORVANEL_BIN=/x"}).orvanelExecutable(), "");

  const Config release = configFrom({.bundle = kRelease, .environment = {{"ORVANEL_BIN", "/x"}}});
  // A release uses the launcher inside its own bundle, even when one is installed in the home
  // folder or ORVANEL_BIN names another.
  EXPECT_EQ(configFrom({.bundle = kRelease, .programs = {"/home/u/.local/bin/orvanel"}}).orvanelExecutable(),
            "/Applications/OrvanelCorvantis.app/Contents/Helpers/orvanel");
  EXPECT_EQ(release.handsExecutable(), "/Applications/OrvanelCorvantis.app/Contents/Resources/python/bin/corvantis");
  EXPECT_EQ(release.orvanelExecutable(), "/Applications/OrvanelCorvantis.app/Contents/Helpers/orvanel");
  EXPECT_EQ(release.handsSetupMessage(), "The app's action service is missing. Download a fresh copy of Orvanel.");
}

// A development child gets the app's own environment unchanged, including empty values such as
// CORVANTIS_CHROME. ORVANEL_BIN is already in it and equals the chosen launcher, so the two maps
// match exactly.
TEST(Config, DevelopmentChildrenInheritTheEnvironmentPlusTheLauncher) {
  const Environment own{{"FOO", "bar"}, {"ORVANEL_BIN", "/x/orvanel"}, {"CORVANTIS_CHROME", ""}, {"DISPLAY", ":1"}};
  const Config config = configFrom({.environment = own});
  EXPECT_EQ(config.processEnvironment(), own);
  EXPECT_TRUE(config.helperArguments().empty());
}

// A release child gets a newly built environment, not a filtered copy. HOME comes from the
// resolved folders and not from the variable, so /elsewhere is ignored, and the API key and the
// proxy do not get through. The Chrome path and the display settings are carried over, but the
// empty WAYLAND_DISPLAY is left out.
TEST(Config, ReleaseChildrenGetTheFixedEnvironment) {
  const Config config = configFrom({.bundle = kRelease,
                                    .environment = {{"HOME", "/elsewhere"},
                                                    {"OPENAI_API_KEY", "sk"},
                                                    {"https_proxy", "http://p"},
                                                    {"CORVANTIS_CHROME", "/usr/bin/chromium"},
                                                    {"DISPLAY", ":7"},
                                                    {"WAYLAND_DISPLAY", ""},
                                                    {"XAUTHORITY", "/home/u/.Xauthority"}}});
  const std::string data = "/home/u/.local/share/orvanel-corvantis";
  const std::string socket = data + "/s-4242.sock";
  // Whole maps are compared, so a variable that is added to release children has to be listed here
  // too.
  const Environment expected{
      {"HOME", "/home/u"},
      {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
      {"LANG", "en_US.UTF-8"},
      {"ORVANEL_BIN", "/Applications/OrvanelCorvantis.app/Contents/Helpers/orvanel"},
      {"CORVANTIS_RELEASE", "1"},
      {"ORVANEL_SOCKET_PATH", socket},
      {"ORVANEL_AUDIT_PATH", data + "/logs/helper.jsonl"},
      {"PYTHONNOUSERSITE", "1"},
      {"CORVANTIS_RESOURCES", "/Applications/OrvanelCorvantis.app/Contents/Resources"},
      {"CORVANTIS_DATA_DIR", data},
      {"CORVANTIS_SKILLS_DIR", data + "/skills"},
      {"CORVANTIS_HISTORY_DIR", data + "/history"},
      {"CORVANTIS_CHROME_PROFILE", data + "/Chrome"},
      {"CORVANTIS_LOGS_DIR", data + "/logs/tasks"},
      {"CORVANTIS_CHROME", "/usr/bin/chromium"},
      {"DISPLAY", ":7"},
      {"XAUTHORITY", "/home/u/.Xauthority"},
  };
  EXPECT_EQ(config.processEnvironment(), expected);
  EXPECT_EQ(config.helperSocket(), socket);
  // The helper is told the same socket that children receive in ORVANEL_SOCKET_PATH; if the two
  // differed, the children would look for it in the wrong place.
  EXPECT_EQ(config.helperArguments(), (std::vector<std::string>{"--socket", socket}));
}

// ORVANEL_BIN comes first, then the installed launcher if it can be run, then the one built in the
// checkout. When neither can be run, the installed path is returned anyway, so the result is a
// path and not an empty string.
TEST(Config, ADevelopmentBuildFindsTheLauncherItBuiltWhenNoneIsInstalled) {
  const std::string installed = "/home/u/.local/bin/orvanel";
  const std::string built = "/r/build/bin/orvanel";
  struct Case {
    const char* name;
    Environment environment;
    std::vector<std::string> programs;
    std::string expected;
  };
  const Case cases[] = {
      {"installed and built: the installed one", {}, {installed, built}, installed},
      {"built only: the built one", {}, {built}, built},
      {"neither: the installed path, which a failure then names", {}, {}, installed},
      {"ORVANEL_BIN wins over both", {{"ORVANEL_BIN", "/x/orvanel"}}, {installed, built}, "/x/orvanel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment environment = c.environment;
    // configFrom supplies no checkout test, so /r/build/bin would not be recognized as a
    // development build by its path. Naming the repository here makes it one in every row.
    environment["CORVANTIS_REPO"] = std::string("/r");
    const Config config = configFrom({.bundle = "/r/build/bin", .environment = environment, .programs = c.programs});
    EXPECT_FALSE(config.isRelease());
    EXPECT_EQ(config.orvanelExecutable(), c.expected);
    // Every child the app starts is told the same launcher.
    EXPECT_EQ(lookup(config.processEnvironment(), "ORVANEL_BIN"), c.expected);
  }
}

}  // namespace
}  // namespace orvanel::app
