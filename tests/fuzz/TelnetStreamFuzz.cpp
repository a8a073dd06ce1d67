// The telnet codec against whatever a caller sends.
//
// Input: byte 0 holds flags (bit 0: the receiving stream has made its offers first; bit 1: the
// sending stream has agreed binary transfer; bit 2: every subnegotiation payload is repeated
// past the 16 KiB libtelnet keeps; bit 3: subnegotiations end with IAC NOP, as any command but
// IAC IAC ends one, instead of IAC SE), byte 1 the count (0-15) of the length bytes that follow
// it; the rest is the body.
//
// Chunking: the body as wire bytes gives the same data, events, replies and failure whole, in
// pieces of the length bytes' lengths taken in turn, and byte by byte.
//
// Round trip: the body as data, sent by one stream in calls of those lengths, is what another
// stream receives of it, as the codec's line-end rules say: a CR without LF goes as CR NUL, so
// only the LF of a CR LF is taken out; with binary transfer the CR goes as it is, and the LF or
// NUL after it is taken as its line end. Nothing of it is a command, an event or a failure.
//
// Subnegotiations: the body read as segments, [n][n bytes of data][option][m][m bytes of
// payload] over and over, sent as the data through a stream and the payload as IAC SB option
// payload IAC SE (or IAC NOP) with each 0xFF doubled. What is received is exactly the data,
// whatever the payload; the stream fails only at the end of a COMPRESS2 subnegotiation, and takes
// nothing after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/TelnetStream.h"
#include "tests/fuzz/Check.h"
#include "tests/support/TelnetWire.h"

namespace zarn {

namespace {

using namespace telnet;

constexpr char kNop = '\xF1';
// More than libtelnet keeps of a subnegotiation.
constexpr std::size_t kLongPayload = 16 * 1024 + 1;

struct Input {
  bool offers = false;
  bool binary = false;
  bool longPayloads = false;
  bool endedByNop = false;
  std::vector<std::size_t> lengths;
  std::string_view body;
};

struct Received {
  std::string data;
  std::vector<CallerEvent> events;
  std::string replies;
  bool failed = false;
  bool operator==(const Received&) const = default;
};

Received Receive(const std::vector<std::string_view>& pieces, bool offers) {
  TelnetStream stream;
  if (offers) stream.start();
  stream.wire().clear();
  Received r;
  for (const std::string_view piece : pieces) stream.receive(piece, r.data);
  r.events = stream.takeEvents();
  r.replies = stream.wire();
  r.failed = stream.failed();
  return r;
}

void CheckChunking(const Input& in) {
  const Received whole = Receive({in.body}, in.offers);
  check(Receive(Pieces(in.body, in.lengths), in.offers) == whole,
        "pieces give what the whole wire gives");
  check(Receive(Pieces(in.body, {1}), in.offers) == whole,
        "single bytes give what the whole wire gives");
}

// What the far end receives of `data` sent in one call.
std::string AsReceived(std::string_view data, bool binary) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const bool lineEnd = data[i] == '\n' || (binary && data[i] == '\0');
    if (!(lineEnd && i > 0 && data[i - 1] == '\r')) out += data[i];
  }
  return out;
}

void CheckRoundTrip(const Input& in) {
  TelnetStream sender;
  std::string none;
  if (in.binary) sender.receive(Command(kDo, kBinary), none);
  sender.wire().clear();
  TelnetStream receiver;
  std::string data;
  std::string expected;
  // With binary transfer a CR at the end of one call and the LF at the start of the next are
  // still one line end: the rule then holds for the whole.
  for (const std::string_view piece : Pieces(in.body, in.lengths)) {
    sender.send(piece);
    receiver.receive(sender.wire(), data);
    sender.wire().clear();
    if (!in.binary) expected += AsReceived(piece, false);
  }
  if (in.binary) expected = AsReceived(in.body, true);
  check(data == expected, "data sent is received as the line-end rules say");
  check(receiver.takeEvents().empty(), "data sent is no event");
  check(receiver.wire().empty(), "data sent asks for no reply");
  check(!receiver.failed(), "data sent never fails the stream");
}

// The next `n` bytes of `rest` (fewer at its end), taken off it.
std::string_view Take(std::string_view& rest, std::size_t n) {
  const std::string_view front = rest.substr(0, n);
  rest.remove_prefix(front.size());
  return front;
}
std::size_t TakeLength(std::string_view& rest) {
  const std::string_view n = Take(rest, 1);
  return n.empty() ? 0 : static_cast<std::uint8_t>(n[0]);
}

void CheckSubnegotiations(const Input& in) {
  TelnetStream sender;
  TelnetStream receiver;
  std::string data;
  std::string expected;
  bool failed = false;
  std::string_view rest = in.body;
  const auto feed = [&](std::string_view wire) {
    const std::size_t before = data.size();
    receiver.receive(wire, data);
    check(!failed || data.size() == before, "nothing is taken once the stream has failed");
  };
  const int segments = in.longPayloads ? 3 : 16;
  for (int segment = 0; !rest.empty() && segment < segments; ++segment) {
    const std::string_view part = Take(rest, TakeLength(rest));
    sender.send(part);
    feed(sender.wire());
    sender.wire().clear();
    check(receiver.failed() == failed, "data never fails the stream");
    if (!failed) expected += AsReceived(part, false);
    check(data == expected, "the data between subnegotiations is the data sent");
    if (rest.empty()) break;
    const char option = Take(rest, 1)[0];
    std::string payload{Take(rest, TakeLength(rest))};
    while (in.longPayloads && !payload.empty() && payload.size() < kLongPayload) payload += payload;
    std::string sub = Sub(option, payload);
    if (in.endedByNop) sub.back() = kNop;
    feed(sub);
    if (!failed && receiver.failed()) {
      check(option == kCompress2, "only compression fails the stream");
      failed = true;
    }
    check(data == expected, "no byte of a subnegotiation is data");
  }
}

}  // namespace

}  // namespace zarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace zarn;
  if (size < 2) return 0;
  Input in;
  in.offers = (bytes[0] & 1) != 0;
  in.binary = (bytes[0] & 2) != 0;
  in.longPayloads = (bytes[0] & 4) != 0;
  in.endedByNop = (bytes[0] & 8) != 0;
  const std::size_t count = std::min<std::size_t>(bytes[1] % 16, size - 2);
  in.lengths.assign(bytes + 2, bytes + 2 + count);
  if (in.lengths.empty()) in.lengths.push_back(5);
  in.body = {reinterpret_cast<const char*>(bytes + 2 + count), size - 2 - count};
  CheckChunking(in);
  CheckRoundTrip(in);
  CheckSubnegotiations(in);
  return 0;
}
