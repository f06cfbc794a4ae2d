// TeachingDesktop: the text editor the teaching chain demonstrates in, and MousepadDesktop,
// that editor on this desktop (Mousepad) driven through the engine's own commands.
#pragma once

#include <string>

#include "app/core/log/app_log.h"
#include "app/selftest/engine_commands.h"

namespace orvanel::app::selftest {

inline constexpr char kEditorName[] = "Mousepad";
inline constexpr char kEditorId[] = "org.xfce.mousepad";
// Why a run stops rather than type into another application.
inline constexpr char kEditorNotInFront[] =
    "Mousepad isn't in front (someone is using this computer); stopped before typing anywhere else";

class TeachingDesktop {
 public:
  virtual ~TeachingDesktop() = default;
  // Opens the editor (it comes to the front).
  virtual void open() = 0;
  // Quits the editor, answering each question to save with "Don't Save"; closes every
  // document. Errors are ignored: the later checks show their effect.
  virtual void quitSavingNo() = 0;
  // Whether the editor is the frontmost application.
  virtual bool inFront() = 0;
  // A new document; false, having pressed nothing, when the editor is not in front.
  virtual bool newDocument() = 0;
  // Types the text into the editor; false when the editor is not in front or stopped being
  // focused while typing, which stops the typing.
  virtual bool typeText(const std::string& text) = 0;
  // The text of the editor's documents, one per line; "" when none can be read.
  virtual std::string documentsText() = 0;
};

class MousepadDesktop final : public TeachingDesktop {
 public:
  // `commands` must outlive the object.
  MousepadDesktop(EngineCommands& commands, Trace trace);

  void open() override;
  void quitSavingNo() override;
  bool inFront() override;
  bool newDocument() override;
  bool typeText(const std::string& text) override;
  std::string documentsText() override;

 private:
  EngineCommands& commands_;
  Trace trace_;
};

}  // namespace orvanel::app::selftest
