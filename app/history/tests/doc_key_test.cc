#include "app/history/doc_key.h"

#include <gtest/gtest.h>

namespace orvanel::app {
namespace {

TEST(DocKey, CleansTitles) {
  struct Case {
    const char* title;
    const char* app;
    const char* cleaned;
  };
  const Case cases[] = {
      {"(3) Inbox — Edited — Pages", "Pages", "Inbox"},
      {"Build 45% done 10:42", "X", "Build done"},
      {"• Notes.txt", "TextEdit", "Notes.txt"},
      {"Draft*", "Editor", "Draft"},
      {"Report - Edited", "Pages", "Report"},
      {"Q&A (1.5) — a+b (v2)", "a+b (v2)", "Q&A (1.5)"},  // an app name with pattern characters
      {"Cafe\xCC\x81 — \\E x", "\\E x", "Caf\xC3\xA9"},  // NFC; "\E" in a name is no escape
      {"", "Pages", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(DocKey::cleanedTitle(c.title, c.app), c.cleaned);
  }
}

TEST(DocKey, MakesKeys) {
  struct Case {
    const char* app;
    std::optional<std::string> bundle, window, url;
    const char* key;
  };
  const Case cases[] = {
      {"Visual Studio Code", "com.microsoft.vscode", "README — MyApp [SSH: devbox]", {}, "com.microsoft.vscode|myapp"},
      {"Xcode", {}, "README — MyApp [SSH: devbox]", {}, "xcode|readme"},
      {"Code", "", "a.cc – proj", "https://h.test/x", "code|proj"},  // editors ignore the address
      {"Browser", {}, {}, "https://www.h.test/a/?b=1&id=7", "h.test/a?id=7"},
      {"Browser", {}, {}, "https://h.test/a?id=7", "h.test/a?id=7"},
      {"Browser", {}, {}, "https://H.test/A?ID=7&Thread=X%20Y", "h.test/a?id=7&thread=x%20y"},
      {"Browser", {}, {}, "https://h.test/A?thread=2&id=1", "h.test/a?id=1&thread=2"},
      {"Browser", {}, {}, "http://h.test:8080/p/", "h.test:8080/p"},
      {"Browser", {}, {}, "https://docs.google.com/document/d/ABC/edit", "docs.google.com/document/d/abc"},
      {"Browser", {}, {}, "https://docs.google.com/document/d/ABC/view", "docs.google.com/document/d/abc"},
      {"Browser", {}, {}, "https://linear.app/team/issue/ENG-1/some-title", "linear.app/team/issue/eng-1"},
      {"Browser", {}, {}, "https://www.notion.so/Page-0123456789abcdef0123456789abcdef",
       "notion.so/0123456789abcdef0123456789abcdef"},
      {"Browser", {}, {}, "https://acme.notion.site/x-0123456789abcdef0123456789abcdef",
       "acme.notion.site/0123456789abcdef0123456789abcdef"},
      {"Browser", {}, {}, "https://mail.google.com/mail/u/0/#inbox/FMfcgzQ12345678", "mail.google.com/mail/u/0#thread/fmfcgzq12345678"},
      {"Browser", {}, {}, "https://mail.google.com/mail/u/0/#inbox/abcdefg", "mail.google.com/mail/u/0"},
      {"Browser", {}, {}, "https://mail.google.com/mail/u/0/#abcdefgh12", "mail.google.com/mail/u/0"},
      {"Browser", {}, "Start", "ftp://h.test/a", "browser|start"},
      {"Browser", {}, "Start", "about:blank", "browser|start"},
      {"Slack", {}, "Slack · #design", {}, "slack|#design"},
      {"Notes", {}, {}, {}, "notes|"},
      {"Notes", "com.example.notes", "Shopping", {}, "com.example.notes|shopping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.app) + " " + c.window.value_or("") + " " + c.url.value_or(""));
    EXPECT_EQ(DocKey::make(c.app, c.bundle, c.window, c.url), c.key);
  }
}

}  // namespace
}  // namespace orvanel::app
