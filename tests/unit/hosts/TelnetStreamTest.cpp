#include "hosts/TelnetStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <libtelnet.h>

#include "tests/support/TelnetWire.h"

namespace zarn {

namespace {

using namespace std::string_literals;

// The protocol's bytes, to spell wire input.
const std::string IAC = "\xFF";
const std::string SB = IAC + "\xFA";
const std::string SE = IAC + "\xF0";
const std::string WILL = IAC + "\xFB";
const std::string WONT = IAC + "\xFC";
const std::string DO = IAC + "\xFD";
const std::string DONT = IAC + "\xFE";
const std::string BINARY = "\x00"s;
const std::string ECHO = "\x01";
const std::string SGA = "\x03";
const std::string TTYPE = "\x18";
const std::string NAWS = "\x1F";
const std::string LINEMODE = "\x22";
const std::string COMPRESS2 = "\x56";

// Longer than libtelnet keeps of a subnegotiation (16 KiB).
const std::string kLong(20000, 'x');

struct Received {
  std::string data;
  std::vector<CallerEvent> events;
  bool failed = false;
  bool operator==(const Received&) const = default;
};

// The wire bytes fed in the given pieces to a fresh stream.
Received Receive(const std::vector<std::string_view>& pieces) {
  TelnetStream stream;
  Received r;
  for (const auto piece : pieces) stream.receive(piece, r.data);
  r.events = stream.takeEvents();
  r.failed = stream.failed();
  return r;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

// A failure shows the data (the front of a long one), the events and whether the stream failed.
void PrintTo(const Received& r, std::ostream* out) {
  constexpr std::size_t kShown = 32;
  *out << "data " << Printable(std::string_view{r.data}.substr(0, kShown));
  if (r.data.size() > kShown) *out << "... (" << r.data.size() << " bytes)";
  for (const CallerEvent& event : r.events) {
    if (const auto* size = std::get_if<CallerWindowSize>(&event))
      *out << ", window " << size->columns << "x" << size->rows;
    else
      *out << ", type '" << std::get<CallerTerminalType>(event).name << "'";
  }
  if (r.failed) *out << ", failed";
}

const struct {
  const char* what;
  std::string wire;
  Received expected;
} kReceiveCases[] = {
    {"plain data", "moth", {"moth", {}}},
    {"IAC IAC is one 0xFF",
     "a" + IAC + IAC + "b",
     {"a\xFF"
      "b",
      {}}},
    {"a command is taken out", "a" + IAC + "\xF1" + "b" + IAC + "\xF4", {"ab", {}}},
    {"negotiation is taken out", DO + ECHO + "x" + WONT + LINEMODE + DONT + SGA, {"x", {}}},
    {"CR LF is one CR", "a\r\nb", {"a\rb", {}}},
    {"CR NUL is one CR", "a\r\0b"s, {"a\rb", {}}},
    {"a bare CR is one CR", "a\rb\r", {"a\rb\r", {}}},
    {"each CR is its own Enter", "\r\r\n\r\0\r"s, {"\r\r\r\r", {}}},
    {"LF and NUL alone are data", "a\nb\0c"s, {"a\nb\0c"s, {}}},
    {"a typed 0xFF before CR LF", IAC + IAC + "\r\n", {"\xFF\r", {}}},
    {"window size", SB + NAWS + "\x00\x50\x00\x19"s + SE, {"", {CallerWindowSize{80, 25}}}},
    {"window size with a doubled 255",
     SB + NAWS + "\x01\xFF\xFF\x00\x3C"s + SE,
     {"", {CallerWindowSize{511, 60}}}},
    {"a size of zero is unknown", SB + NAWS + "\x00\x00\x00\x19"s + SE, {"", {}}},
    {"a short size is ignored", SB + NAWS + "\x00\x50"s + SE, {"", {}}},
    {"terminal type", SB + TTYPE + "\x00"s + "ANSI" + SE, {"", {CallerTerminalType{"ANSI"}}}},
    {"an empty terminal type is none", SB + TTYPE + "\x00"s + SE, {"", {}}},
    {"subnegotiation data never reaches the data",
     "a" + SB + TTYPE + "\x00"s + "x\r\ny" + SE + "b",
     {"ab", {CallerTerminalType{"x\r\ny"}}}},
    {"a session's start",
     WILL + NAWS + SB + NAWS + "\x00\x84\x00\x2B"s + SE + WILL + TTYPE + SB + TTYPE + "\x00"s +
         "xterm-256color" + SE + "mo\r\0"s,
     {"mo\r", {CallerWindowSize{132, 43}, CallerTerminalType{"xterm-256color"}}}},
    {"SE outside a subnegotiation", "a" + SE + "b", {"ab", {}}},
    {"a subnegotiation another command ends",
     "a" + SB + TTYPE + "\x00"s + "x" + IAC + "\xF1" + "b",
     {"ab", {CallerTerminalType{"x"}}}},
    {"a malformed environment subnegotiation another command ends",
     "a" + SB + "\x24\x00"s + IAC + "\xF1" + "bc",
     {"abc", {}}},
    // Past libtelnet's buffer, the rest of a subnegotiation is dropped all the same.
    {"a subnegotiation too long to keep",
     "a" + SB + TTYPE + "\x00"s + kLong + SE + "b",
     {"ab", {}}},
    {"a subnegotiation too long, with a 0xFF",
     "a" + SB + NAWS + kLong + IAC + IAC + "y" + SE + "b",
     {"ab", {}}},
    {"a subnegotiation too long and never ended", "a" + SB + TTYPE + kLong, {"a", {}}},
    {"a subnegotiation too long that another command ends",
     "a" + SB + TTYPE + kLong + IAC + "\xF1" + "b",
     {"ab", {}}},
    {"a subnegotiation too long that another one ends",
     "a" + SB + TTYPE + kLong + SB + NAWS + "\x00\x50\x00\x19"s + SE + "b",
     {"ab", {CallerWindowSize{80, 25}}}},
    // Compression, never offered, is a fault of the caller's: what came before it is taken,
    // nothing after it.
    {"compression started",
     "ab" + SB + COMPRESS2 + SE + telnet::Compressed("evil"),
     {"ab", {}, true}},
    {"compression started by a subnegotiation another command ends",
     "ab" + SB + COMPRESS2 + IAC + "\xF1" + telnet::Compressed("evil"),
     {"ab", {}, true}},
    {"compression started after a terminal type and a CR",
     SB + TTYPE + "\x00"s + "ANSI" + SE + "a\r" + SB + COMPRESS2 + SE + telnet::Compressed("\nb"),
     {"a\r", {CallerTerminalType{"ANSI"}}, true}},
    {"nothing is parsed once compression started",
     "a" + SB + COMPRESS2 + SE + "b" + SB + NAWS + "\x00\x50\x00\x19"s + SE + "c",
     {"a", {}, true}},
};

// Where the split tests cut a wire in two: anywhere in a short one; in a long one, near its
// ends, where libtelnet's buffer fills and every few hundred bytes between.
std::vector<std::size_t> CutPoints(std::size_t size) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i <= size; ++i)
    if (i < 64 || size - i < 64 || i % 257 == 0 || (i + 16 >= 16384 && i <= 16384 + 32))
      at.push_back(i);
  return at;
}

TEST(TelnetStream, ReceivedBytesGiveDataAndEvents) {
  for (const auto& c : kReceiveCases) EXPECT_EQ(Receive({c.wire}), c.expected) << c.what;
}

TEST(TelnetStream, ReceivedBytesGiveTheSameSplitAnywhere) {
  for (const auto& c : kReceiveCases) {
    const std::string_view wire = c.wire;
    for (const std::size_t at : CutPoints(wire.size())) {
      const Received got = Receive({wire.substr(0, at), wire.substr(at)});
      EXPECT_EQ(got, c.expected) << c.what << " at " << at;
      if (got != c.expected) break;  // the first cut that shows it is enough
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < wire.size(); ++i) bytes.push_back(wire.substr(i, 1));
    EXPECT_EQ(Receive(bytes), c.expected) << c.what << " byte by byte";
  }
}

// Whatever a client sends, malformed commands and endless subnegotiations included.
TEST(TelnetStream, AnyInputGivesTheSameWhateverItsChunks) {
  std::mt19937 random(11);
  // Mostly protocol bytes, so that commands and their faults are common.
  const std::string alphabet = IAC + "\xFA\xF0\xFB\xFD\x18\x1F\x56\r\n" + "\0a"s;
  for (int run = 0; run < 200; ++run) {
    std::string wire;
    for (int i = 0; i < 400; ++i) wire += alphabet[random() % alphabet.size()];
    std::vector<std::string_view> pieces;
    for (std::string_view rest = wire; !rest.empty();) {
      const std::size_t n = std::min<std::size_t>(rest.size(), random() % 7);
      pieces.push_back(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    EXPECT_EQ(Receive(pieces), Receive({wire})) << Printable(wire);
  }
}

TEST(TelnetStream, StartOffersEchoGoAheadBinaryAndAsksForSizeAndType) {
  TelnetStream stream;
  stream.start();
  EXPECT_EQ(Printable(stream.wire()), Printable(WILL + ECHO + WILL + SGA + WILL + BINARY + DO +
                                                BINARY + DO + NAWS + DO + TTYPE));
}

TEST(TelnetStream, RepliesToTheClientsNegotiation) {
  const struct {
    const char* what;
    std::string wire;
    std::string reply;
  } cases[] = {
      {"agreement to an offer needs no reply", DO + ECHO + DO + SGA + WILL + NAWS, ""},
      {"the terminal type is asked for once the client will tell it", WILL + TTYPE,
       SB + TTYPE + "\x01" + SE},
      {"an option not offered is refused", DO + LINEMODE + WILL + LINEMODE,
       WONT + LINEMODE + DONT + LINEMODE},
      {"the client may not echo", WILL + ECHO, DONT + ECHO},
      {"compression is refused both ways", DO + COMPRESS2 + WILL + COMPRESS2,
       WONT + COMPRESS2 + DONT + COMPRESS2},
  };
  for (const auto& c : cases) {
    TelnetStream stream;
    stream.start();
    stream.wire().clear();
    std::string data;
    stream.receive(c.wire, data);
    EXPECT_EQ(Printable(stream.wire()), Printable(c.reply)) << c.what;
    EXPECT_EQ(data, "") << c.what;
  }
}

// The stream's wire bytes as a client's libtelnet parses them: the data, and whether anything
// was a command.
struct ClientView {
  std::string data;
  bool command = false;
};

void ClientEvent(telnet_t*, telnet_event_t* event, void* user) {
  auto& view = *static_cast<ClientView*>(user);
  if (event->type == TELNET_EV_DATA)
    view.data.append(event->data.buffer, event->data.size);
  else if (event->type != TELNET_EV_SEND)
    view.command = true;
}

ClientView AsClientSees(std::string_view wire) {
  static const telnet_telopt_t kNone[] = {{-1, 0, 0}};
  ClientView view;
  telnet_t* client = telnet_init(kNone, &ClientEvent, 0, &view);
  telnet_recv(client, wire.data(), wire.size());
  telnet_free(client);
  return view;
}

TEST(TelnetStream, SentDataNeverBecomesACommand) {
  const struct {
    const char* what;
    std::string data;
    std::string wire;
  } cases[] = {
      {"0xFF is doubled",
       "a\xFF"
       "b\xFF\xFF",
       "a" + IAC + IAC + "b" + IAC + IAC + IAC + IAC},
      {"a line end stays", "ab\r\n", "ab\r\n"},
      {"a CR without LF is CR NUL", "a\rb\r", "a\r\0b\r\0"s},
      {"what looks like a command is data", IAC + "\xF4" + SB + TTYPE + SE,
       IAC + IAC + "\xF4" + IAC + IAC + "\xFA" + TTYPE + IAC + IAC + "\xF0"},
  };
  for (const auto& c : cases) {
    TelnetStream stream;
    stream.send(c.data);
    EXPECT_EQ(Printable(stream.wire()), Printable(c.wire)) << c.what;
  }

  // Every byte value, in every pair, arrives at a client as data and only as data.
  std::string all;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) all += {static_cast<char>(a), static_cast<char>(b)};
  TelnetStream stream;
  stream.send(all);
  const ClientView view = AsClientSees(stream.wire());
  EXPECT_FALSE(view.command);
  std::string expected;
  for (std::size_t i = 0; i < all.size(); ++i) {
    expected += all[i];
    if (all[i] == '\r' && (i + 1 == all.size() || all[i + 1] != '\n')) expected += '\0';
  }
  EXPECT_EQ(view.data, expected);
}

TEST(TelnetStream, BinaryTransferSendsCrAsItIs) {
  TelnetStream stream;
  stream.start();
  std::string data;
  stream.receive(DO + BINARY, data);
  stream.wire().clear();
  stream.send("a\rb\xFF");
  EXPECT_EQ(Printable(stream.wire()), Printable("a\rb" + IAC + IAC));
  // The client may take its agreement back.
  stream.receive(DONT + BINARY, data);
  stream.wire().clear();
  stream.send("a\rb");
  EXPECT_EQ(Printable(stream.wire()), Printable("a\r\0b"s));
}

}  // namespace

}  // namespace zarn
