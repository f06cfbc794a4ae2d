// Boost.Beast's HTTP client driven on the calling thread until the deadline; the header is
// judged before any body byte is read, and the parser's body limit cuts a longer body.
#include "engine/browser/cdp_discovery.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>

#include "base/json_reader.h"
#include "engine/browser/listener_owner.h"
#include "engine/browser/loopback_url.h"

namespace orvanel::engine {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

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

class Fetch {
 public:
  explicit Fetch(LoopbackURL url) : url_(std::move(url)), resolver_(io_), socket_(io_) {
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

CDPResult<Json> fetchCDPTargets(std::string_view endpoint, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeoutSeconds));
  CDPResult<LoopbackURL> url = loopbackBaseURL(endpoint);
  if (!url.ok()) return url.error();
  if (url.value().scheme != "http") {
    return platformError("TLS DevTools endpoints are not supported");
  }
  if (const CDPResult<Done> owner = checkEndpointOwner(url.value().port); !owner.ok()) {
    return owner.error();
  }
  Fetch fetch(url.value());
  std::optional<CDPResult<std::string>> body = fetch.run(deadline);
  if (!body) return cdpError(kCDPDiscoveryTimedOut, "CDP discovery timed out");
  if (!body->ok()) return body->error();

  Result<Json> parsed = parseJsonDocument(body->value());
  if (!parsed.ok()) return platformError(parsed.error());
  const Json& list = parsed.value();
  if (!list.is_array()) return cdpError(kCDPInvalidTargetList, "invalid /json response");
  for (const Json& target : list) {
    if (!target.is_object()) return cdpError(kCDPInvalidTargetList, "invalid /json response");
  }
  return std::move(parsed).value();
}

}  // namespace orvanel::engine
