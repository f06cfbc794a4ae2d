// The History window's journal: its caches of days, blocks and snapshots, the search, the
// erase actions and the revealing of an answer's sources.
#include "app/history-window/history_journal.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/history/history_records.h"
#include "app/history/local_day.h"

namespace orvanel::app::history_window {
namespace {

// The JSON text of a day's block list through the project's writer; an absent list is
// "null", so a first empty list still counts as a change.
std::string journalBlocksText(const std::vector<hands::HistoryBlock>* list) {
  if (list == nullptr) return jsonText(Json(nullptr));
  Json array = Json::array();
  for (const hands::HistoryBlock& block : *list) array.push_back(toJson(block));
  return jsonText(array);
}

}  // namespace

std::shared_ptr<HistoryJournal> HistoryJournal::create(std::shared_ptr<ActivityHistory> history,
                                                       std::shared_ptr<HistoryQuestion> question,
                                                       const Clock& clock) {
  // The constructor is private, so `make_shared` cannot reach it. Shared ownership is needed
  // because the completions use `weak_from_this()`, which would otherwise be empty and make them
  // all drop their results.
  return std::shared_ptr<HistoryJournal>(
      new HistoryJournal(std::move(history), std::move(question), clock));
}

HistoryJournal::HistoryJournal(std::shared_ptr<ActivityHistory> history,
                               std::shared_ptr<HistoryQuestion> question, const Clock& clock)
    : history_(std::move(history)), question_(std::move(question)), clock_(clock) {}

void HistoryJournal::refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  if (*recording != history_->recording()) recording.set(history_->recording());
  if (const std::string text = history_->recordingStatus(); *recordingStatus != text) {
    recordingStatus.set(text);
  }
  const double today = dayKey(now());
  // This comes before the copy below, so that today's blocks are loaded by the same refresh that
  // opens it.
  if (opened->empty() && days->empty()) opened.set({today});
  // Looping over a copy keeps the iterators valid even if `opened` is replaced while the loads are
  // being started.
  const std::set<double> open = *opened;
  for (double day : open) load(day, nullptr);
  ++outstanding_;
  std::weak_ptr<HistoryJournal> weak = weak_from_this();
  history_->days([weak](std::vector<HistoryDay> list) {
    const std::shared_ptr<HistoryJournal> self = weak.lock();
    if (!self) return;
    --self->outstanding_;
    // The guard falls when the day list arrives, whether or not the block loads and the search
    // have finished.
    self->refreshing_ = false;
    if (list != *self->days) self->days.set(std::move(list));
  });
  if (!query->empty()) search();
}

void HistoryJournal::load(double day, std::function<void()> completion) {
  ++outstanding_;
  std::weak_ptr<HistoryJournal> weak = weak_from_this();
  history_->blocks(day,
                   [weak, day, completion = std::move(completion)](std::vector<hands::HistoryBlock> list) {
                     const std::shared_ptr<HistoryJournal> self = weak.lock();
                     if (!self) return;
                     --self->outstanding_;
                     const auto stored = self->blocks->find(day);
                     const std::vector<hands::HistoryBlock>* old =
                         stored == self->blocks->end() ? nullptr : &stored->second;
                     // An unchanged list is not published again, so a repeated refresh does not
                     // set `blocks` for nothing.
                     if (journalBlocksText(old) != journalBlocksText(&list)) {
                       std::map<double, std::vector<hands::HistoryBlock>> changed = *self->blocks;
                       changed[day] = std::move(list);
                       self->blocks.set(std::move(changed));
                     }
                     // Called even when the list was unchanged, because `revealSources()` counts
                     // these calls to know when all its days have arrived.
                     if (completion) completion();
                   });
}

void HistoryJournal::search() {
  const std::int64_t generation = ++searchGeneration_;
  ++outstanding_;
  std::weak_ptr<HistoryJournal> weak = weak_from_this();
  history_->matchingBlocks(*query, [weak, generation](std::set<double> found) {
    const std::shared_ptr<HistoryJournal> self = weak.lock();
    if (!self) return;
    // Counted down before the generation test, since a dropped result has still arrived. If search
    // 4 answers after search 5 has begun, it lowers the count and goes no further.
    --self->outstanding_;
    if (generation != self->searchGeneration_) return;
    self->matches.set(found);
    // With an empty query the result is still published, but no day is opened for it.
    if (self->query->empty()) return;
    std::set<double> added;
    for (double start : found) {
      // Results are block starts while cards are keyed by midnight; several matches on one day
      // collapse into one entry and one load.
      const double day = self->dayKey(start);
      if (!self->opened->count(day)) added.insert(day);
    }
    if (added.empty()) return;
    std::set<double> open = *self->opened;
    open.insert(added.begin(), added.end());
    self->opened.set(std::move(open));
    for (double day : added) self->load(day, nullptr);
  });
}

void HistoryJournal::toggleDay(double day) {
  std::set<double> open = *opened;
  // `erase` returns 1 when the day was open, which makes this press a close; its loaded blocks
  // stay in `blocks`.
  if (open.erase(day) > 0) {
    opened.set(std::move(open));
    return;
  }
  open.insert(day);
  opened.set(std::move(open));
  load(day, nullptr);
}

void HistoryJournal::toggleBlock(const hands::HistoryBlock& block) {
  std::set<double> shown = *expanded;
  if (shown.erase(block.start) > 0) {
    expanded.set(std::move(shown));
    return;
  }
  shown.insert(block.start);
  expanded.set(std::move(shown));
  ++outstanding_;
  std::weak_ptr<HistoryJournal> weak = weak_from_this();
  // Only the start is captured: `block` is the caller's reference and may be gone when the
  // snapshots arrive.
  history_->snapshots(block, [weak, start = block.start](std::vector<HistoryEntry> entries) {
    const std::shared_ptr<HistoryJournal> self = weak.lock();
    if (!self) return;
    --self->outstanding_;
    std::map<double, std::vector<HistoryEntry>> loaded = *self->snapshots;
    loaded[start] = std::move(entries);
    self->snapshots.set(std::move(loaded));
  });
}

void HistoryJournal::erase(const std::string& key, double from, double to) {
  // An empty confirmation differs from every key, so a first press only arms. Pressing "today"
  // while "hour" is armed moves the arming and deletes nothing.
  if (*confirmation != key) {
    confirmation.set(key);
    return;
  }
  // Disarmed before the delete is sent, so a further press while it runs arms the action again and
  // does not send a second delete.
  confirmation.set(std::nullopt);
  ++outstanding_;
  std::weak_ptr<HistoryJournal> weak = weak_from_this();
  history_->deleteRange(from, to, [weak](std::optional<std::int64_t> count) {
    const std::shared_ptr<HistoryJournal> self = weak.lock();
    if (!self) return;
    --self->outstanding_;
    // No count means the delete failed; a count of 0 still reads "Deleted 0 snapshots." Either way
    // the caches below are emptied and reloaded.
    self->status.set(count ? "Deleted " + std::to_string(*count) + " snapshots." : kDeleteFailed);
    self->snapshots.set({});
    self->blocks.set({});
    self->refresh();
  });
}

void HistoryJournal::revealSources(std::function<void(std::optional<double>)> completion) {
  query.set("");
  const std::vector<double> cited = *question_->sources;
  highlighted.set(std::set<double>(cited.begin(), cited.end()));
  // A set, so that several citations from one day cause a single load and count once in `waiting`.
  std::set<double> citedDays;
  for (double time : cited) citedDays.insert(dayKey(time));
  if (citedDays.empty()) {
    if (completion) completion(std::nullopt);
    return;
  }
  std::set<double> open = *opened;
  open.insert(citedDays.begin(), citedDays.end());
  opened.set(std::move(open));
  // The loads still to finish; the last one to arrive reports the newest cited time.
  auto waiting = std::make_shared<std::size_t>(citedDays.size());
  // The callback is shared because each day's load gets its own lambda, and whichever arrives last
  // must be able to call it. With three cited days the count goes 2, 1, 0 and the third load
  // reports.
  auto done = std::make_shared<std::function<void(std::optional<double>)>>(std::move(completion));
  std::weak_ptr<HistoryJournal> weak = weak_from_this();
  for (double day : citedDays) {
    load(day, [weak, waiting, done] {
      if (--*waiting > 0) return;
      const std::shared_ptr<HistoryJournal> self = weak.lock();
      if (!self || !*done) return;
      // Read again here, as the question may have changed while the days loaded. The empty test
      // must come first, because `max_element` on an empty list gives an iterator that cannot be
      // dereferenced.
      const std::vector<double>& sources = *self->question_->sources;
      if (sources.empty()) return (*done)(std::nullopt);
      (*done)(*std::max_element(sources.begin(), sources.end()));
    });
  }
}

double HistoryJournal::now() const {
  // The conversion to double seconds keeps the fraction: 1500 ms since the epoch gives 1.5.
  return std::chrono::duration<double>(clock_.wallNow().time_since_epoch()).count();
}

double HistoryJournal::dayKey(double time) const { return localMidnight(time, 0); }

}  // namespace orvanel::app::history_window
