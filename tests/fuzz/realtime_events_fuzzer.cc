// Fuzzes what the realtime client does with the speech service's events: each input line
// is one frame (a line starting with byte 0x01 is a binary frame) for the client's current
// socket, on the virtual-time loop. The decoder must never fail on any text, an audio
// delta it accepts must be canonical Base64 of the bytes it hands on, every frame the
// client writes must be a JSON object with a text type, a socket confirms at most once,
// and every drop closes the socket it reports.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/core/loop/fake_main_loop.h"
#include "app/speech/realtime/fake_ws_transport.h"
#include "app/speech/realtime/realtime_client.h"
#include "base/base64.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;

void checkDecoder(std::string_view text) {
  const std::optional<ServerEvent> event = decodeServerEvent(text);
  if (!event || event->type != ServerEvent::Type::kAudioDelta || !event->audio) return;
  const Json parsed = parseJsonDocument(text).value();
  fuzz::require(base64Encode(*event->audio) == jsonStringOr(parsed, "delta", ""),
                "an accepted audio delta is not the Base64 of its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  RealtimeClient::resetSemanticTurnsForTesting();
  FakeMainLoop loop;
  FakeWsNetwork network;
  RealtimeEndpoint endpoint;
  endpoint.url = [] { return std::string("wss://example.test/v1/realtime?model=m"); };
  endpoint.azure = [] { return false; };
  endpoint.model = [] { return std::string("m"); };
  endpoint.voice = [] { return std::string("marin"); };
  RealtimeClient client(
      "key", loop, network.connector(), endpoint, [](std::string_view) {}, Json::array());
  std::size_t readies = 0;
  std::size_t drops = 0;
  client.onEvent = [&](const RealtimeEvent& event) {
    if (event.kind == RealtimeEvent::Kind::kReady) ++readies;
    if (event.kind == RealtimeEvent::Kind::kDisconnected) ++drops;
  };
  client.connect();

  std::size_t at = 0;
  while (at <= input.size()) {
    std::size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    std::string frame = input.substr(at, end - at);
    at = end + 1;
    const bool binary = !frame.empty() && frame[0] == '\x01';
    if (binary) frame.erase(0, 1);
    checkDecoder(frame);

    FakeWsSocket& socket = network.last();
    if (!socket.started && !socket.closeCode) socket.open();
    const std::size_t before = drops;
    socket.receive(frame, binary);
    if (drops != before) fuzz::require(socket.closeCode == 1001, "a drop left its socket open");
    client.hasPendingSpeech();
    client.sendAudio("\x01\x02");
    loop.advance(std::chrono::milliseconds(7));
    if (drops != before) loop.advance(std::chrono::seconds(301));
  }
  fuzz::require(readies <= network.count(), "a socket confirmed its setup twice");
  for (std::size_t i = 0; i < network.count(); ++i) {
    for (const std::string& frame : network.socket(i).frames) {
      Result<Json> parsed = parseJsonDocument(frame);
      fuzz::require(parsed.ok() && jsonString(parsed.value(), "type").has_value(),
                    "the client wrote a frame that is no event");
    }
  }
  return 0;
}
