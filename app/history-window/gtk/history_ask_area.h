// HistoryAskArea: the History page's ask bar (the gradient dot, the question field and
// "Return") and the answer area below it (the answer text and the sources link). Both show
// only while the user is asking; the answer area only while the question's answer is not
// empty, and its link only while no question is loading.
//
// Main thread only; GTK must be initialised first. The journal must outlive the area.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/json.h"

typedef struct _GtkWidget GtkWidget;

namespace orvanel::app::history_window {

class HistoryJournal;

class HistoryAskArea {
 public:
  explicit HistoryAskArea(std::shared_ptr<HistoryJournal> journal);
  ~HistoryAskArea();
  HistoryAskArea(const HistoryAskArea&) = delete;
  HistoryAskArea& operator=(const HistoryAskArea&) = delete;

  // The two widgets the page stacks; the area keeps a reference of its own to each.
  GtkWidget* bar() const { return bar_; }
  GtkWidget* answer() const { return answer_; }

  // The ask button: shows the bar and gives its field the focus.
  void open();
  // Escape: abandons the question, hides the bar and empties the answer.
  void dismiss();
  // The question field has the keyboard focus.
  bool fieldFocused() const;
  // Replaces the field's text, as typing it would.
  void type(const std::string& text);
  // Presses the sources link; false when it is not shown or not enabled.
  bool pressSources();

  // Called with the newest cited time once the sources are revealed.
  std::function<void(double)> onRevealed;

  // What the widgets show: the page's "ask_bar" (bool) and "answer" (null or {"text",
  // "sources": null or {"label", "enabled"}}).
  Json dumpBar() const;
  Json dumpAnswer() const;

 private:
  void submit();
  void showAnswer();

  std::shared_ptr<HistoryJournal> journal_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool asking_ = false;
  GtkWidget* bar_ = nullptr;
  GtkWidget* field_ = nullptr;
  GtkWidget* answer_ = nullptr;
  GtkWidget* answerText_ = nullptr;
  GtkWidget* sources_ = nullptr;
  GtkWidget* sourcesLabel_ = nullptr;
  std::uint64_t answerWatch_ = 0;
  std::uint64_t sourcesWatch_ = 0;
  std::uint64_t loadingWatch_ = 0;
};

}  // namespace orvanel::app::history_window
