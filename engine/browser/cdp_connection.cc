// Boost.Beast over Asio, for the page WebSocket and for the target list's HTTP exchange:
// every Beast use of the engine is in this file, so Beast is compiled once. Each exchange
// posts its chain of asynchronous steps and runs the io_context on the calling thread until
// the chain ends or the deadline passes; on a time-out the socket is closed and the aborted
// handlers are run before the exchange's state goes away, so nothing outlives the call. The
// HTTP client judges the header before any body byte is read, and the parser's body limit
// cuts a longer body.
#include "engine/browser/cdp_connection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "base/json_reader.h"
#include "engine/browser/listener_owner.h"
#include "engine/browser/target_list_http.h"

namespace orvanel::engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

struct CDPConnection::Impl {
  explicit Impl(LoopbackURL u) : url(std::move(u)), resolver(io), ws(io) {
    ws.read_message_max(kCDPMessageMaxBytes);
  }

  struct State {
    const std::string* text = nullptr;
    std::int64_t id = 0;
    Exchange out;
    bool done = false;
  };

  void finish(State& st, CDPError error) {
    if (st.done) return;
    st.done = true;
    error.requestFailure = true;
    error.requestSent = st.out.requestSent;
    st.out.error = std::move(error);
    broken = true;
  }

  void connect(State& st) {
    if (const CDPResult<Done> owner = checkEndpointOwner(url.port); !owner.ok()) {
      finish(st, owner.error());
      return;
    }
    boost::system::error_code ec;
    const asio::ip::address literal = asio::ip::make_address(url.host, ec);
    if (!ec) {
      ws.next_layer().async_connect(tcp::endpoint(literal, url.port),
                                    [this, &st](boost::system::error_code e) { handshake(st, e); });
      return;
    }
    resolver.async_resolve(
        url.host, std::to_string(url.port),
        [this, &st](boost::system::error_code e, tcp::resolver::results_type results) {
          if (e) return finish(st, platformError(e.message()));
          asio::async_connect(ws.next_layer(), results,
                              [this, &st](boost::system::error_code e2, const tcp::endpoint&) {
                                handshake(st, e2);
                              });
        });
  }

  void handshake(State& st, boost::system::error_code ec) {
    if (ec) return finish(st, platformError(ec.message()));
    ws.async_handshake(url.hostHeader(), url.target(), [this, &st](boost::system::error_code e) {
      if (e) return finish(st, platformError(e.message()));
      open = true;
      write(st);
    });
  }

  void write(State& st) {
    ws.text(true);
    ws.async_write(asio::buffer(*st.text), [this, &st](boost::system::error_code e, std::size_t) {
      if (e) return finish(st, platformError(e.message()));
      st.out.requestSent = true;
      read(st);
    });
  }

  void read(State& st) {
    buffer.clear();
    ws.async_read(buffer, [this, &st](boost::system::error_code e, std::size_t) {
      if (e == websocket::error::message_too_big) {
        return finish(st, cdpError(kCDPResponseTooLarge, "CDP response exceeds byte limit"));
      }
      if (e) return finish(st, platformError(e.message()));
      if (buffer.size() > kCDPMessageMaxBytes) {
        return finish(st, cdpError(kCDPResponseTooLarge, "CDP response exceeds byte limit"));
      }
      Result<Json> parsed = parseJsonDocument(beast::buffers_to_string(buffer.data()));
      if (!parsed.ok()) return finish(st, platformError(parsed.error()));
      const Json& message = parsed.value();
      if (message.is_object()) {
        const auto id = message.find("id");
        if (id != message.end() && id->is_number_integer() &&
            !(id->is_number_unsigned() && id->get<std::uint64_t>() > INT64_MAX) &&
            id->get<std::int64_t>() == st.id) {
          st.done = true;
          st.out.reply = std::move(parsed).value();
          return;
        }
      }
      read(st);
    });
  }

  // Closes the TCP socket and runs every handler still pending, which then see an error.
  void abandon() {
    boost::system::error_code ignored;
    resolver.cancel();
    ws.next_layer().close(ignored);
    io.restart();
    io.run();
    broken = true;
    open = false;
  }

  LoopbackURL url;
  asio::io_context io;
  tcp::resolver resolver;
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer buffer;
  bool open = false;
  bool broken = false;
};

CDPConnection::CDPConnection(LoopbackURL url) : impl_(std::make_unique<Impl>(std::move(url))) {}

CDPConnection::~CDPConnection() {
  if (!impl_->broken) impl_->abandon();
}

CDPConnection::Exchange CDPConnection::exchange(const std::string& text, std::int64_t id,
                                                SteadyTime deadline) {
  Impl::State st;
  st.text = &text;
  st.id = id;
  if (impl_->broken) {
    CDPError closed = platformError("the DevTools connection is closed");
    closed.requestFailure = true;
    st.out.error = closed;
    return st.out;
  }
  if (impl_->url.scheme != "ws") {
    CDPError unsupported = platformError("TLS DevTools connections are not supported");
    unsupported.requestFailure = true;
    st.out.error = unsupported;
    impl_->broken = true;
    return st.out;
  }
  impl_->io.restart();
  if (impl_->open) {
    impl_->write(st);
  } else {
    impl_->connect(st);
  }
  if (!st.done) impl_->io.run_until(deadline);
  if (!st.done) {
    st.out.timedOut = true;
    st.done = true;
    impl_->abandon();
    return st.out;
  }
  if (st.out.error) impl_->abandon();
  return st.out;
}

void CDPConnection::shutdown(SteadyTime deadline) {
  if (impl_->broken) return;
  if (impl_->open) {
    impl_->io.restart();
    // The outcome does not matter: the socket is closed right after either way.
    impl_->ws.async_close(websocket::close_code::going_away, [](boost::system::error_code) {});
    impl_->io.run_until(deadline);
  }
  impl_->abandon();
}

namespace {

namespace http = boost::beast::http;

// The request target of the list: the endpoint's path with "json" appended as one path
// component, then its query.
std::string listTarget(const LoopbackURL& url) {
  std::string path = url.path;
  if (path.empty() || path.back() != '/') path += '/';
  path += "json";
  if (!url.query.empty()) path += "?" + url.query;
  return path;
}

bool isProtocolError(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_version).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

class TargetListFetch {
 public:
  explicit TargetListFetch(LoopbackURL url) : url_(std::move(url)), resolver_(io_), socket_(io_) {
    parser_.header_limit(64 * 1024);
    parser_.body_limit(kTargetListMaxBytes);
  }

  std::optional<CDPResult<std::string>> run(std::chrono::steady_clock::time_point deadline) {
    boost::system::error_code ec;
    const asio::ip::address literal = asio::ip::make_address(url_.host, ec);
    if (!ec) {
      socket_.async_connect(tcp::endpoint(literal, url_.port),
                            [this](boost::system::error_code e) { send(e); });
    } else {
      resolver_.async_resolve(url_.host, std::to_string(url_.port),
                              [this](boost::system::error_code e, tcp::resolver::results_type r) {
                                if (e) return finish(platformError(e.message()));
                                asio::async_connect(socket_, r,
                                                    [this](boost::system::error_code e2,
                                                           const tcp::endpoint&) { send(e2); });
                              });
    }
    io_.run_until(deadline);
    if (!outcome_) {
      // Closing the socket aborts what is pending; the handlers run before `this` goes away.
      boost::system::error_code ignored;
      resolver_.cancel();
      socket_.close(ignored);
      io_.restart();
      io_.run();
      return std::nullopt;
    }
    return outcome_;
  }

 private:
  void finish(CDPResult<std::string> outcome) {
    if (outcome_) return;
    outcome_ = std::move(outcome);
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

  void send(boost::system::error_code ec) {
    if (ec) return finish(platformError(ec.message()));
    request_.method(http::verb::get);
    request_.target(listTarget(url_));
    request_.version(11);
    request_.set(http::field::host, url_.hostHeader());
    request_.set(http::field::accept, "application/json");
    request_.set(http::field::connection, "close");
    http::async_write(socket_, request_, [this](boost::system::error_code e, std::size_t) {
      if (e) return finish(platformError(e.message()));
      http::async_read_header(socket_, buffer_, parser_,
                              [this](boost::system::error_code e2, std::size_t) { header(e2); });
    });
  }

  void header(boost::system::error_code ec) {
    if (ec) return finish(failureOf(ec));
    const unsigned status = parser_.get().result_int();
    if (status >= 300 && status <= 399) {
      return finish(cdpError(kCDPDiscoveryRedirect, "CDP discovery redirects are forbidden"));
    }
    if (const auto length = parser_.content_length(); length && *length > kTargetListMaxBytes) {
      return finish(tooLarge());
    }
    if (status < 200 || status > 299) {
      return finish(cdpError(kCDPDiscoveryStatus, "CDP discovery returned a non-success status"));
    }
    http::async_read(socket_, buffer_, parser_, [this](boost::system::error_code e, std::size_t) {
      if (e) return finish(failureOf(e));
      finish(parser_.get().body());
    });
  }

  static CDPError tooLarge() {
    return cdpError(kCDPDiscoveryTooLarge, "CDP discovery response exceeds byte limit");
  }

  static CDPError failureOf(const boost::system::error_code& ec) {
    if (ec == http::error::body_limit) return tooLarge();
    if (isProtocolError(ec)) {
      return cdpError(kCDPDiscoveryNotHTTP, "CDP discovery returned a non-HTTP response");
    }
    return platformError(ec.message());
  }

  LoopbackURL url_;
  asio::io_context io_;
  tcp::resolver resolver_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
  http::request<http::empty_body> request_;
  http::response_parser<http::string_body> parser_;
  std::optional<CDPResult<std::string>> outcome_;
};

}  // namespace

std::optional<CDPResult<std::string>> getTargetListBody(
    const LoopbackURL& url, std::chrono::steady_clock::time_point deadline) {
  TargetListFetch fetch(url);
  return fetch.run(deadline);
}

}  // namespace orvanel::engine
