// The fakes run blocking socket calls on their own thread; shutting a descriptor down from
// the test thread is what wakes them. The page speaks just enough WebSocket (RFC 6455) for a
// client: the opening handshake, masked client frames, fragments, ping and close.
#include "engine/browser/tests/loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace orvanel::engine::testing {
namespace {

// The largest message the page accepts, as a browser's DevTools socket does.
constexpr std::uint64_t kPageMessageMaxBytes = 64u << 20;

// readClientFrame casts the low four bits of a frame's first byte to this type, so a value without
// a name here can occur; readClientMessage ends the connection on one.
enum class Opcode : unsigned char {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// Reads exactly `size` bytes; false when the peer closed or failed first.
bool readExactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    // A stream socket may deliver fewer bytes than asked for, so the loop advances until the count
    // is used up. A size of zero succeeds without reading, which empty payloads rely on.
    const ssize_t n = ::read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The value of the header line `name` (matched without regard to case) in a request head.
std::optional<std::string> headerValue(const std::string& head, std::string_view name) {
  // Starting at the first line break skips the request line. An empty head has no line break and
  // gives nullopt.
  std::size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string field = head.substr(start, end - start);
    const std::size_t colon = field.find(':');
    // A colon at exactly this position also guarantees that the field is long enough for
    // std::equal, which checks no bounds on its second range.
    if (colon == name.size() &&
        std::equal(name.begin(), name.end(), field.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      const std::size_t value = field.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? std::string() : field.substr(value);
    }
    line = end;
  }
  return std::nullopt;
}

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key: Base64 of the SHA-1 of the key and
// the protocol's fixed GUID.
std::string acceptKeyFor(const std::string& key) {
  const std::string keyed = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  if (EVP_Digest(keyed.data(), keyed.size(), digest, &digestSize, EVP_sha1(), nullptr) != 1) {
    std::abort();
  }
  // Base64 turns three bytes into four characters, and EVP_EncodeBlock adds a terminating NUL,
  // hence the extra byte. The 20 bytes of a SHA-1 digest become 28 characters, and the returned
  // size leaves the NUL out.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int encodedSize = EVP_EncodeBlock(encoded, digest, static_cast<int>(digestSize));
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encodedSize));
}

// One unmasked, final server frame.
std::string serverFrame(Opcode opcode, std::string_view payload) {
  // The top bit marks the frame as final, so a text frame starts with 0x81.
  std::string frame(1, static_cast<char>(0x80 | static_cast<unsigned char>(opcode)));
  const std::uint64_t size = payload.size();
  // The length takes the shortest of three forms. 125 is one byte; 300 is 126 followed by 01 2C;
  // 65536 is 127 followed by eight bytes, high byte first. The mask bit of the length byte stays
  // clear, as a server's frames must not be masked.
  if (size < 126) {
    frame += static_cast<char>(size);
  } else if (size <= 0xFFFF) {
    frame += static_cast<char>(126);
    for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>(size >> shift);
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>(size >> shift);
  }
  frame.append(payload);
  return frame;
}

struct ClientFrame {
  bool final = false;
  Opcode opcode = Opcode::kContinuation;
  std::string payload;
};

// Reads one client frame and unmasks it; nullopt when the connection ended, a frame was not
// masked as a client's must be, or it is larger than a page accepts.
std::optional<ClientFrame> readClientFrame(int fd) {
  unsigned char head[2];
  if (!readExactly(fd, reinterpret_cast<char*>(head), 2) || (head[1] & 0x80) == 0) {
    return std::nullopt;
  }
  std::uint64_t size = head[1] & 0x7F;
  if (size >= 126) {
    unsigned char extended[8];
    // The marker 126 announces a two-byte length and 127 an eight-byte one, both high byte first:
    // 01 2C gives 1 * 256 + 44 = 300.
    const std::size_t bytes = size == 126 ? 2 : 8;
    if (!readExactly(fd, reinterpret_cast<char*>(extended), bytes)) return std::nullopt;
    size = 0;
    for (std::size_t i = 0; i < bytes; ++i) size = (size << 8) | extended[i];
  }
  // The length comes from the peer, so it is checked before a string of that size is allocated.
  if (size > kPageMessageMaxBytes) return std::nullopt;
  unsigned char mask[4];
  ClientFrame frame{(head[0] & 0x80) != 0, static_cast<Opcode>(head[0] & 0x0F),
                    std::string(static_cast<std::size_t>(size), '\0')};
  if (!readExactly(fd, reinterpret_cast<char*>(mask), 4) ||
      !readExactly(fd, frame.payload.data(), frame.payload.size())) {
    return std::nullopt;
  }
  // Masking is an XOR with the four key bytes in turn, so applying the same key again restores the
  // payload.
  for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= mask[i % 4];
  return frame;
}

// The next whole data message, answering pings on the way; nullopt once the client closed
// (after answering its close) or the connection broke.
std::optional<std::string> readClientMessage(int fd) {
  // Collects fragments across loop passes. Control frames may arrive between two fragments, so the
  // ping and pong cases go on with the loop and leave what was gathered untouched.
  std::string message;
  for (;;) {
    std::optional<ClientFrame> frame = readClientFrame(fd);
    if (!frame) return std::nullopt;
    switch (frame->opcode) {
      case Opcode::kClose:
        // The first two bytes of a close payload are the status code; it is echoed without the
        // reason text. An empty payload gives an empty close frame.
        writeAll(fd, serverFrame(Opcode::kClose, frame->payload.substr(0, 2)));
        return std::nullopt;
      case Opcode::kPing:
        writeAll(fd, serverFrame(Opcode::kPong, frame->payload));
        continue;
      case Opcode::kPong:
        continue;
      case Opcode::kContinuation:
      case Opcode::kText:
      case Opcode::kBinary:
        // Leaves the switch, not the loop, so the payload is appended below. Text and binary are
        // joined alike, and the caller doesn't learn which it was.
        break;
      default:
        return std::nullopt;
    }
    // The limit on a single frame is not enough, since many small fragments could add up to more.
    if (message.size() + frame->payload.size() > kPageMessageMaxBytes) return std::nullopt;
    message += frame->payload;
    if (frame->final) return message;
  }
}

}  // namespace

LoopbackPeer::LoopbackPeer(Handler handler) : handler_(std::move(handler)) {
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so tests running side by side don't collide.
  // getsockname below reads back which one it was.
  address.sin_port = 0;
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 8) != 0) {
    std::abort();
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) std::abort();
  wake_[0].reset(pipeFds[0]);
  wake_[1].reset(pipeFds[1]);
  // The thread starts last because run() uses the listener and the pipe at once.
  thread_ = std::thread([this] { run(); });
}

LoopbackPeer::~LoopbackPeer() {
  (void)::write(wake_[1].get(), "x", 1);
  // The wake byte is written before active_ is read, while run() stores active_ before it polls
  // the pipe. With this order, either the descriptor is seen here or run() sees the byte and skips
  // the handler. Swapping the steps on one side could leave join() waiting for a blocked handler.
  const int active = active_.load();
  if (active >= 0) ::shutdown(active, SHUT_RDWR);
  thread_.join();
}

void LoopbackPeer::run() {
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_[0].get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The byte is not read from the pipe, so the pipe stays readable and the second poll in this
    // loop sees it too.
    if (fds[1].revents != 0) return;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) continue;
    // Counted before the handler runs, so a connection whose handshake fails is included.
    ++connections_;
    active_ = connection.get();
    // The destructor may have run between poll and here; it shuts down what it sees.
    pollfd stop{wake_[0].get(), POLLIN, 0};
    if (::poll(&stop, 1, 0) > 0) return;
    // Runs on this thread, so further clients wait in the listen backlog until the handler
    // returns.
    handler_(connection.get());
    active_ = -1;
  }
}

std::string readRequestHead(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos) {
    // Reading one byte at a time stops exactly after the blank line. A larger read could swallow
    // the first WebSocket frame, which readClientFrame expects to find in the socket.
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return {};
    head += c;
  }
  return head;
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the test process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The handler uses script_, lock_ and heads_ from the peer's thread. peer_ is declared after them,
// so it starts once they exist and is destroyed, joining the thread, before they go.
FakeHttpEndpoint::FakeHttpEndpoint(Script script)
    : script_(std::move(script)), peer_([this](int fd) {
        const std::string head = readRequestHead(fd);
        if (head.empty()) return;
        {
          std::lock_guard<std::mutex> guard(lock_);
          // Recorded before the reply is sent, so a client that has its response already finds the
          // request in heads().
          heads_.push_back(head);
        }
        const std::string response = script_(head);
        if (response == kSilence) {
          char c;
          // Blocks until the client closes or the peer's destructor shuts the socket down; bytes
          // that arrive meanwhile are dropped.
          while (::read(fd, &c, 1) > 0) {
          }
          return;
        }
        writeAll(fd, response);
      }) {}

std::string FakeHttpEndpoint::url() const {
  return "http://127.0.0.1:" + std::to_string(peer_.port());
}

std::vector<std::string> FakeHttpEndpoint::heads() const {
  std::lock_guard<std::mutex> guard(lock_);
  return heads_;
}

// Extra header lines must each end with their own line break, since the blank line is added right
// after them. A body of "ok" gives Content-Length 2.
std::string httpResponse(int status, const std::string& body, const std::string& headers) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         headers + "\r\n" + body;
}

FakeDevToolsPage::FakeDevToolsPage(Script script)
    : script_(std::move(script)), peer_([this](int fd) { serve(fd); }) {}

std::string FakeDevToolsPage::url() const {
  return "ws://127.0.0.1:" + std::to_string(peer_.port()) + "/devtools/page/FAKE";
}

std::vector<Json> FakeDevToolsPage::received() const {
  std::lock_guard<std::mutex> guard(lock_);
  return received_;
}

std::string FakeDevToolsPage::handshake() const {
  std::lock_guard<std::mutex> guard(lock_);
  return handshake_;
}

// Runs on the peer's thread for the whole life of a connection. Without a key it returns before
// answering, and handshake_ keeps its previous value.
void FakeDevToolsPage::serve(int fd) {
  const std::string head = readRequestHead(fd);
  const std::optional<std::string> key = headerValue(head, "Sec-WebSocket-Key");
  if (!key) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    handshake_ = head;
  }
  writeAll(fd,
           "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
               acceptKeyFor(*key) + "\r\n\r\n");
  for (;;) {
    std::optional<std::string> message = readClientMessage(fd);
    if (!message) return;
    Result<Json> request = parseJsonDocument(*message);
    if (!request.ok()) return;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Stored before the script runs, so once a reply has arrived, received() contains its
      // request. The lock is released first, so a slow script doesn't hold up readers.
      received_.push_back(request.value());
    }
    for (const Frame& frame : script_(request.value())) {
      // Frames listed before this one have been sent; those after it are dropped with the
      // connection.
      if (frame.hangUp) return;
      writeAll(fd, serverFrame(frame.binary ? Opcode::kBinary : Opcode::kText, frame.payload));
    }
  }
}

// Copies the id of the request, by which a DevTools client matches a reply to its call.
Frame replyTo(const Json& request, const Json& result) {
  return frameOf(Json{{"id", request["id"]}, {"result", result}});
}

Frame frameOf(const Json& value) { return Frame{writeJson(value).value(), false}; }

}  // namespace orvanel::engine::testing
