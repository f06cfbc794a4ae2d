// Each socket is a Session living on the I/O thread; the main thread's transport object
// only posts calls to it. A session reports to the main loop until its first close or
// failure, and never after the client closed it.
#include "app/speech/realtime/beast_ws_transport.h"

#include "app/speech/realtime/ws_outbox.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <thread>

namespace orvanel::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

// Runs WebSocket streams over TLS on one io_context and its single thread. A session's completion
// handlers form a chain from name lookup through TCP connect, TLS handshake and HTTP upgrade,
// after which a read loop and a write loop run side by side. The pending operations hold the
// session by shared_ptr, so it lives until the last of them ends. Outgoing text goes through an
// outbox shared by both threads, and results go back through the main loop's post(). No text is
// written until the upgrade is done and sendFirst() has delivered its text, whichever comes
// second.
struct WsIoThread::State {
  // First, so it outlives the sessions that the context destroys with its handlers.
  std::atomic<int> sessions{0};
  asio::io_context ioc;
  // Keeps run() from returning while no socket has work pending; the destructor lets go of it.
  asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
  std::thread thread;
};

namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(60);
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr auto kCloseGrace = std::chrono::seconds(1);
constexpr std::size_t kMaxMessage = 16777216;
constexpr std::size_t kMaxWaiting = 64u * 1024 * 1024;

struct ParsedUrl {
  std::string host;  // without brackets
  std::string port;
  std::string target;
  std::string hostHeader;
};

// "wss://host[:port][/path][?query]"; nothing for any other form.
std::optional<ParsedUrl> parseWssUrl(const std::string& url) {
  constexpr std::string_view kScheme = "wss://";
  if (url.rfind(kScheme, 0) != 0) return std::nullopt;
  const std::string rest = url.substr(kScheme.size());
  const std::size_t slash = rest.find_first_of("/?");
  std::string authority = rest.substr(0, slash);
  ParsedUrl parsed;
  parsed.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (!parsed.target.empty() && parsed.target[0] == '?') parsed.target.insert(0, "/");
  if (authority.find('@') != std::string::npos || authority.empty()) return std::nullopt;
  std::string hostPart;
  // An IPv6 literal: "[::1]:8443" gives host "::1", port "8443" and host header "[::1]:8443". The
  // brackets are left off for the resolver and the certificate check, but kept in the header.
  if (authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    parsed.host = authority.substr(1, close - 1);
    hostPart = authority.substr(0, close + 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      parsed.port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    parsed.host = authority.substr(0, colon);
    hostPart = parsed.host;
    if (colon != std::string::npos) parsed.port = authority.substr(colon + 1);
  }
  if (parsed.host.empty()) return std::nullopt;
  if (parsed.port.empty()) parsed.port = "443";
  if (parsed.port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // The default port is left out of the header: "h:443" gives "h", while "h:8443" stays as it is.
  parsed.hostHeader = parsed.port == "443" ? hostPart : hostPart + ":" + parsed.port;
  return parsed;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(WsIoThread::State& io, MainLoop& loop, std::shared_ptr<WsOutbox> outbox)
      : io_(io),
        loop_(loop),
        outbox_(std::move(outbox)),
        resolver_(io.ioc),
        context_(makeContext()),
        ws_(io.ioc, context_),
        teardown_(io.ioc) {
    ++io_.sessions;
  }
  ~Session() { --io_.sessions; }

  // Everything below runs on the I/O thread.
  void start(const std::string& url, const std::string& headerName, const std::string& headerValue,
             WsHandlers handlers) {
    handlers_ = std::move(handlers);
    std::optional<ParsedUrl> parsed = parseWssUrl(url);
    if (!parsed) {
      fail(WsFailureStage::kConnection, "unsupported URL", 0);
      return;
    }
    url_ = std::move(*parsed);
    headerName_ = headerName;
    headerValue_ = headerValue;
    // Sets a fixed point 60 s ahead that the TCP connect and the TLS handshake share; time spent
    // on the name lookup counts against it. secured() takes it off again.
    beast::get_lowest_layer(ws_).expires_after(kRequestTimeout);
    resolver_.async_resolve(url_.host, url_.port, [self = shared_from_this()](ErrorCode ec, tcp::resolver::results_type results) {
      self->resolved(ec, std::move(results));
    });
  }

  // The outbox asked for a wake: frames wait.
  void flush() { writeNext(); }

  // More than the outbox's limit waited: a stalled link must not grow memory without bound.
  void overflowed() {
    // fail() comes first: it marks the session finished, so the errors that dropNow() causes in
    // pending operations are not reported in place of this reason.
    fail(WsFailureStage::kSend, "too much data waiting", 0);
    dropNow();
  }

  void sendFirst(std::string text) {
    if (closing_ || finished_) return;
    first_ = std::move(text);
    hasFirst_ = true;
    started_ = true;
    writeNext();
  }

  void ping() {
    if (!opened_ || closing_ || finished_ || pinging_) return;
    pinging_ = true;
    // Completion means the ping was written, not answered. A missing answer shows up in the read
    // loop, through the idle timeout.
    ws_.async_ping({}, [self = shared_from_this()](ErrorCode ec) {
      self->pinging_ = false;
      if (ec && !self->closing_) {
        self->fail(WsFailureStage::kPing, ec.message(), 0);
        self->dropNow();
      }
    });
  }

  void close(int code) {
    if (closing_) return;
    closing_ = true;
    // The frame being written stays; everything behind it goes.
    outbox_->close();
    // Limits the wait for the peer's half of the closing handshake to one second. dropNow()
    // cancels the timer, whose handler then gets an error and does nothing.
    teardown_.expires_after(kCloseGrace);
    teardown_.async_wait([self = shared_from_this()](ErrorCode ec) {
      if (!ec) self->dropNow();
    });
    // Before the upgrade there is no WebSocket to close, and with a ping still being written no
    // close frame is sent either; both cut the connection at once.
    if (opened_ && !pinging_) {
      ws_.async_close(websocket::close_reason(static_cast<std::uint16_t>(code)),
                      [self = shared_from_this()](ErrorCode) { self->dropNow(); });
    } else {
      dropNow();
    }
  }

  // Drops the connection without a close frame; a pending operation then fails.
  void abort() {
    // closing_ stays false here, so the error of the pending operation is reported like a network
    // drop.
    ErrorCode ignored;
    resolver_.cancel();
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

 private:
  static ssl::context makeContext() {
    ssl::context context(ssl::context::tls_client);
    ErrorCode ignored;
    context.set_default_verify_paths(ignored);
    context.set_verify_mode(ssl::verify_peer);
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
    return context;
  }

  void resolved(ErrorCode ec, tcp::resolver::results_type results) {
    if (ec) return failConnection(ec);
    beast::get_lowest_layer(ws_).async_connect(results, [self = shared_from_this()](ErrorCode ec, const tcp::endpoint&) {
      self->connected(ec);
    });
  }

  void connected(ErrorCode ec) {
    if (ec) return failConnection(ec);
    // Events are small and each waits for an answer: without this, a frame's last segment
    // waits for the peer's delayed acknowledgement (tens of milliseconds).
    ErrorCode noDelayIgnored;
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), noDelayIgnored);
    SSL* ssl = ws_.next_layer().native_handle();
    ErrorCode notAddress;
    asio::ip::make_address(url_.host, notAddress);
    bool named;
    if (!notAddress) {
      // OpenSSL's host check covers DNS names only; an address is checked as an address
      // and sends no server name.
      named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url_.host.c_str()) == 1;
    } else {
      named = SSL_set1_host(ssl, url_.host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, url_.host.c_str()) == 1;
    }
    // Chain verification alone would accept a valid certificate issued for another host, so a
    // session that cannot set the name check ends here.
    if (!named) {
      fail(WsFailureStage::kConnection, "cannot check the server's name " + url_.host, 0);
      dropNow();
      return;
    }
    ws_.next_layer().set_verify_mode(ssl::verify_peer);
    ws_.next_layer().async_handshake(ssl::stream_base::client, [self = shared_from_this()](ErrorCode ec) {
      self->secured(ec);
    });
  }

  void secured(ErrorCode ec) {
    if (ec) return failConnection(ec);
    // The peer is verified; only now is the request with its key written.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = kRequestTimeout;
    // With Beast's own keep-alive pings off, a silent peer ends the stream after this time. The
    // client's 20-second pings draw answers that count as activity, so a quiet conversation stays
    // open.
    timeout.idle_timeout = kIdleTimeout;
    timeout.keep_alive_pings = false;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator(
        [name = headerName_, value = headerValue_](websocket::request_type& request) { request.set(name, value); }));
    ws_.read_message_max(kMaxMessage);
    ws_.auto_fragment(false);
    ws_.async_handshake(response_, url_.hostHeader, url_.target,
                        [self = shared_from_this()](ErrorCode ec) { self->upgraded(ec); });
  }

  void upgraded(ErrorCode ec) {
    if (ec) {
      // A 401 answer is passed on as 401, which the client can treat as fatal. 101 becomes 0,
      // because then the server agreed and the failure lies elsewhere in the handshake.
      const int status = static_cast<int>(response_.result_int());
      fail(WsFailureStage::kConnection, ec.message(), status >= 100 && status != 101 ? status : 0);
      dropNow();
      return;
    }
    opened_ = true;
    // Comes before the first read, so the opening is posted ahead of any message.
    report([handlers = handlers_] { handlers.opened(); });
    readNext();
    writeNext();
  }

  // A read is kept pending even with nothing expected: Beast handles pings, pongs and close frames
  // only inside a read.
  void readNext() {
    ws_.async_read(buffer_, [self = shared_from_this()](ErrorCode ec, std::size_t) { self->read(ec); });
  }

  void read(ErrorCode ec) {
    if (ec) {
      if (closing_) return;
      if (ec == websocket::error::closed) {
        const websocket::close_reason& reason = ws_.reason();
        const int code = reason.code;
        std::string text(reason.reason.data(), reason.reason.size());
        report([handlers = handlers_, code, text = std::move(text)] { handlers.closed(code, text); });
        // Stops a write or ping that fails from here on from reporting a second ending.
        finished_ = true;
        dropNow();
        return;
      }
      failConnection(ec);
      return;
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    // async_read appends, so the buffer is emptied before the next read; otherwise the next
    // message would carry this one in front.
    buffer_.consume(buffer_.size());
    const bool binary = !ws_.got_text();
    report([handlers = handlers_, text = std::move(text), binary]() mutable { handlers.message(std::move(text), binary); });
    readNext();
  }

  // Writes the setup first, then the outbox's frames one at a time, in call order.
  void writeNext() {
    // An early call is not lost: upgraded(), sendFirst() and written() call again once their
    // condition changes. writing_ keeps to the single outstanding write that Beast allows.
    if (!opened_ || !started_ || writing_ || finished_ || closing_) return;
    std::string_view frame;
    if (hasFirst_) {
      frame = first_;
    } else {
      // With three frames in the batch, batchNext_ goes 0, 1, 2; at 3 the batch is used up, its
      // byte total goes back to the outbox and the next batch is taken.
      if (batchNext_ >= batch_.ends.size()) {
        // One report per batch keeps the main thread's sends from waiting on the lock.
        if (!batch_.empty()) outbox_->written(batch_.bytes.size());
        batchNext_ = 0;
        if (!outbox_->take(batch_)) return;
      }
      frame = batch_.frame(batchNext_);
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(frame.data(), frame.size()),
                    [self = shared_from_this()](ErrorCode ec, std::size_t) { self->written(ec); });
  }

  void written(ErrorCode ec) {
    // Cleared first, since writeNext() returns at once while it is set. hasFirst_ still being true
    // means the setup was the frame just written.
    writing_ = false;
    if (hasFirst_) {
      hasFirst_ = false;
      first_ = std::string();
    } else {
      ++batchNext_;
    }
    if (ec) {
      if (!closing_) {
        fail(WsFailureStage::kSend, ec.message(), 0);
        dropNow();
      }
      return;
    }
    writeNext();
  }

  void failConnection(ErrorCode ec) {
    if (!closing_) fail(WsFailureStage::kConnection, ec.message(), 0);
    dropNow();
  }

  // Reports the failure once, unless the client closed the socket or something was
  // reported as final already.
  void fail(WsFailureStage stage, std::string description, int status) {
    if (closing_ || finished_) return;
    finished_ = true;
    outbox_->close();
    report([handlers = handlers_, failure = WsFailure{stage, std::move(description), status}] {
      handlers.failed(failure);
    });
  }

  void report(std::function<void()> call) { loop_.post(std::move(call)); }

  // Can run several times for one session. Closing the stream makes pending operations complete
  // with an error, and their handlers then release the references that keep the session alive.
  void dropNow() {
    ErrorCode ignored;
    resolver_.cancel();
    teardown_.cancel();
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
    outbox_->close();
  }

  WsIoThread::State& io_;
  MainLoop& loop_;
  std::shared_ptr<WsOutbox> outbox_;
  WsHandlers handlers_;
  ParsedUrl url_;
  std::string headerName_;
  std::string headerValue_;
  tcp::resolver resolver_;
  // Before ws_, which is constructed from it; members are initialised in this order.
  ssl::context context_;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  asio::steady_timer teardown_;
  http::response<http::string_body> response_;
  beast::flat_buffer buffer_;
  WsFrames batch_;             // taken from the outbox, written from batchNext_ on
  std::size_t batchNext_ = 0;
  std::string first_;          // the setup, written before any frame of the outbox
  bool hasFirst_ = false;
  bool opened_ = false;
  bool started_ = false;
  bool writing_ = false;
  bool pinging_ = false;
  bool closing_ = false;
  bool finished_ = false;
};

class BeastWsTransport final : public WsTransport {
 public:
  BeastWsTransport(WsIoThread::State& io, MainLoop& loop)
      : io_(io),
        outbox_(std::make_shared<WsOutbox>(kMaxWaiting)),
        session_(std::make_shared<Session>(io, loop, outbox_)) {}
  ~BeastWsTransport() override {
    // The posted call holds its own reference, so the session outlives this object for the closing
    // handshake. After an explicit close() it does nothing.
    onIo([](Session& session) { session.close(1001); });
  }

  void open(const std::string& url, const std::string& headerName, const std::string& headerValue,
            WsHandlers handlers) override {
    onIo([url, headerName, headerValue, handlers = std::move(handlers)](Session& session) mutable {
      session.start(url, headerName, headerValue, std::move(handlers));
    });
  }
  // Costs the main thread one copy; the I/O thread is posted to only when it is idle.
  void sendText(std::string_view text) override {
    switch (outbox_->add(text)) {
      case WsOutbox::Added::kWake:
        onIo([](Session& session) { session.flush(); });
        break;
      case WsOutbox::Added::kOverflow:
        onIo([](Session& session) { session.overflowed(); });
        break;
      case WsOutbox::Added::kQueued:
      case WsOutbox::Added::kRefused:
        break;
    }
  }
  void sendFirst(std::string text) override {
    // Bypasses the outbox, so frames added earlier by sendText() still go out after this one.
    onIo([text = std::move(text)](Session& session) mutable { session.sendFirst(std::move(text)); });
  }
  void ping() override {
    onIo([](Session& session) { session.ping(); });
  }
  void close(int code) override {
    onIo([code](Session& session) { session.close(code); });
  }
  void abort() override {
    onIo([](Session& session) { session.abort(); });
  }

 private:
  template <typename Call>
  void onIo(Call call) {
    // Always queued, never run inline. What the call needs is captured by value, since the
    // caller's references may be gone when it runs.
    asio::post(io_.ioc, [session = session_, call = std::move(call)]() mutable { call(*session); });
  }

  WsIoThread::State& io_;
  std::shared_ptr<WsOutbox> outbox_;
  std::shared_ptr<Session> session_;
};

}  // namespace

WsIoThread::WsIoThread() : state_(std::make_shared<State>()) {
  State* state = state_.get();
  state_->thread = std::thread([state] { state->ioc.run(); });
}

WsIoThread::~WsIoThread() {
  state_->work.reset();
  // stop() makes run() return after the handler in progress; open sockets would otherwise keep it
  // going. Handlers still waiting are destroyed with the context, which releases their sessions.
  state_->ioc.stop();
  state_->thread.join();
}

void WsIoThread::drain(int milliseconds) {
  // A closing session can take kCloseGrace, one second, so a shorter wait may end with sockets
  // still open.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (state_->sessions.load() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

WsConnector beastWsConnector(WsIoThread& io, MainLoop& loop) {
  return [&io, &loop]() -> std::unique_ptr<WsTransport> { return std::make_unique<BeastWsTransport>(*io.state(), loop); };
}

}  // namespace orvanel::app
