// The account's libcurl transport.
#include "app/account/curl_account_client.h"

#include <curl/curl.h>

#include <atomic>

namespace orvanel::app::account {

struct CurlAccountClient::Job {
  AccountRequestId id = 0;
  AccountRequest request;
  std::function<void(AccountAnswer)> done;
  // Atomic because cancel() and the destructor set it on their own threads while the worker reads
  // it inside a running transfer, where the client's mutex is not held.
  std::atomic<bool> cancelled{false};
};

namespace {

constexpr long kRequestTimeoutMs = 20000;
constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;

struct Received {
  std::string body;
  bool overLong = false;
};

// libcurl may call this many times for one body. The size is tested before appending, so a total
// of exactly 1048576 bytes is kept and one byte more ends the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const size_t bytes = size * count;
  if (received->body.size() + bytes > kMaxAnswerBytes) {
    received->overLong = true;
    return 0;  // ends the transfer with a write error
  }
  received->body.append(data, bytes);
  return bytes;
}

// A non-zero return makes libcurl abort, so perform() takes its failure path without waiting for
// the request's timeout.
int watchCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

struct EasyRelease {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListRelease {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The answer starts as a transport failure and is cleared only after a complete transfer, so each
// early return reports one. An HTTP error such as 429 is a completed transfer and comes back with
// its status and body.
AccountAnswer perform(CurlAccountClient::Job& job, const std::optional<std::string>& trustFile) {
  AccountAnswer answer;
  answer.transportFailed = true;
  std::unique_ptr<CURL, EasyRelease> easy(curl_easy_init());
  if (!easy) return answer;
  std::unique_ptr<curl_slist, ListRelease> headers;
  // "Expect:" without a value removes that header, so libcurl does not wait for a "100 Continue"
  // before sending a larger body.
  for (const std::string& line : {"apikey: " + job.request.apiKey, std::string("Content-Type: application/json"),
                                  std::string("Expect:")}) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return answer;
    (void)headers.release();
    // The append returns the head of the same list, so the old pointer is released first; a plain
    // reset would free the list it had just taken over.
    headers.reset(grown);
  }
  Received received;
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, job.request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (trustFile) curl_easy_setopt(h, CURLOPT_CAINFO, trustFile->c_str());
  // Timeouts must not use signals here, since the transfer runs on a worker thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the bytes; the job owns the body for the whole
  // transfer.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, job.request.body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.request.body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
  // Without this the progress callback is not called and a running transfer could not be
  // cancelled.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watchCancel);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &job.cancelled);
  if (curl_easy_perform(h) != CURLE_OK || received.overLong) return answer;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  answer.transportFailed = false;
  answer.status = status;
  answer.body = std::move(received.body);
  return answer;
}

}  // namespace

CurlAccountClient::CurlAccountClient(MainLoop& loop, std::optional<std::string> trustFile)
    : loop_(loop), trustFile_(std::move(trustFile)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  worker_ = std::thread([this] { work(); });
}

CurlAccountClient::~CurlAccountClient() {
  {
    // The lock is dropped before join(), because the worker needs it to finish its current job.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& [id, job] : live_) job->cancelled = true;
    queue_.clear();
  }
  wake_.notify_all();
  worker_.join();
  curl_global_cleanup();
}

AccountRequestId CurlAccountClient::send(AccountRequest request, std::function<void(AccountAnswer)> done) {
  // Counted before the job is queued, so the decrement in the posted answer cannot run first.
  ++*inFlight_;
  auto job = std::make_shared<Job>();
  job->request = std::move(request);
  job->done = std::move(done);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job->id = nextId_++;
    live_[job->id] = job;
    queue_.push_back(job);
  }
  wake_.notify_all();
  return job->id;
}

void CurlAccountClient::cancel(AccountRequestId id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = live_.find(id);
  // An id whose answer was already posted has left live_, so cancelling it changes nothing.
  if (found != live_.end()) found->second->cancelled = true;
}

void CurlAccountClient::work() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    AccountAnswer answer;
    answer.transportFailed = true;
    if (!job->cancelled) answer = perform(*job, trustFile_);
    // Checked again after the transfer: a cancel that came late still turns a complete answer into
    // a failure.
    if (job->cancelled) answer = AccountAnswer{true, 0, {}};
    {
      // The stop check and the post share one lock, so nothing is posted once the destructor has
      // set stopping_.
      std::lock_guard<std::mutex> lock(mutex_);
      live_.erase(job->id);
      if (stopping_) return;
      loop_.post([done = std::move(job->done), answer = std::move(answer), count = inFlight_] {
        --*count;
        done(answer);
      });
    }
  }
}

}  // namespace orvanel::app::account
