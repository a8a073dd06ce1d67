#include "hosts/StreamHost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libtelnet.h>

#include "hosts/WebPage.h"
#include "tests/support/Cp437Terminal.h"
#include "tests/support/Loopback.h"
#include "tests/support/TelnetWire.h"
#include "tests/support/VirtualTerminal.h"
#include "tests/support/WebSocketClient.h"

namespace zarn {

// The host over one end of a socketpair; the test is the caller at the other end, reading what
// arrives through libtelnet as a client and libvterm as a CP437 terminal.

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

using namespace telnet;

std::string WindowSize(int cols, int rows) {
  return Sub(kWindowSize,
             std::string{'\0', static_cast<char>(cols), '\0', static_cast<char>(rows)});
}

// The client will tell its terminal type, and tells it.
std::string TypeIs(const std::string& name) {
  return Command(kWill, kTerminalType) + Sub(kTerminalType, "\0"s + name);
}

const RenderOptions kBbs{false, ColourMode::Ansi16, Profile::Bbs};

StreamHostOptions Options(bool telnet) {
  StreamHostOptions o;
  o.connection = telnet ? ConnectionKind::Telnet : ConnectionKind::Stream;
  o.render = kBbs;
  o.baud = 0;
  return o;
}

bool Lost(SessionLost::Reason reason, const std::function<void()>& action) {
  try {
    action();
  } catch (const SessionLost& lost) {
    return lost.reason == reason;
  }
  return false;
}

// What a telnet client makes of the wire: the data, and whether a command came.
struct Client {
  Client() : telnet(telnet_init(kNone, &Event, 0, this)) {}
  ~Client() { telnet_free(telnet); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  static void Event(telnet_t*, telnet_event_t* event, void* user) {
    auto& self = *static_cast<Client*>(user);
    if (event->type == TELNET_EV_DATA) self.data.append(event->data.buffer, event->data.size);
  }
  static constexpr telnet_telopt_t kNone[] = {{-1, 0, 0}};
  telnet_t* telnet;
  std::string data;
};

class StreamHostTest : public ::testing::Test {
 protected:
  StreamHostTest() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    host_ = fds[0];
    caller_ = fds[1];
    ::fcntl(caller_, F_SETFL, ::fcntl(caller_, F_GETFL) | O_NONBLOCK);
  }
  ~StreamHostTest() override {
    host.reset();
    ::close(host_);
    if (caller_ >= 0) ::close(caller_);
  }

  void start(StreamHostOptions options) {
    options.input = options.output = host_;
    host.reset();  // the last one gives the descriptor back first
    host = std::make_unique<StreamHost>(options);
    screen = TextScreen{};
    client_ = options.connection == ConnectionKind::Telnet ? std::make_unique<Client>() : nullptr;
  }
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(caller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void hangUp() {
    ::close(caller_);
    caller_ = -1;
  }
  // What has arrived at the caller's end.
  std::string wire() {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(caller_, buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  // What has arrived at the caller's end, as data: through the telnet client on telnet.
  std::string data() {
    std::string bytes = wire();
    if (!client_) return bytes;
    client_->data.clear();
    telnet_recv(client_->telnet, bytes.data(), bytes.size());
    return client_->data;
  }
  void present() { host->present(screen, screen.takeScrolls()); }
  // The telnet client reports a window of cols x rows: the key wait returns with no key, and
  // the frame that follows is presented.
  void resizeTo(int cols, int rows) {
    type(WindowSize(cols, rows));
    EXPECT_EQ(fetch(), std::vector<Key>{});
    present();
  }
  // The keys of one blocking fetch.
  std::vector<Key> fetch() {
    std::vector<Key> keys;
    EXPECT_TRUE(host->fetch(keys, true));
    return keys;
  }
  void draw(int row, std::string_view text, std::uint8_t attr = 0x1E) {
    int col = 1;
    for (const char c : text) screen.put(row, col++, static_cast<std::uint8_t>(c), attr);
  }
  // The text of a row of a terminal.
  static std::string Row(const VirtualTerminal& vt, int row, int cols) {
    std::string text;
    for (int c = 1; c <= cols; ++c) {
      const char32_t ch = vt.cell(row, c).chars.empty() ? U' ' : vt.cell(row, c).chars[0];
      text += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  int host_ = -1;
  int caller_ = -1;
  TextScreen screen;
  std::unique_ptr<StreamHost> host;
  std::unique_ptr<Client> client_;
};

TEST_F(StreamHostTest, KeysComeFromTheStream) {
  const struct {
    const char* what;
    bool telnet;
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"characters, Enter and an arrow",
       false,
       "ab\r\x1b[A",
       {Key::character('a'), Key::character('b'), Key::character('\r'), Key::of(SpecialKey::Up)}},
      {"a CP437 byte as itself", false, "\x82\xFF", {Key::character(0x82), Key::character(0xFF)}},
      {"telnet commands taken out",
       true,
       Command(kDo, kEcho) + "m" + Command(kWill, kWindowSize) + "o" + std::string{kIac, '\xF1'},
       {Key::character('m'), Key::character('o')}},
      {"telnet IAC IAC is one 0xFF", true, std::string(2, kIac), {Key::character(0xFF)}},
      {"telnet CR NUL, CR LF and CR are one Enter each",
       true,
       "\r\0\r\n\r"s,
       {Key::character('\r'), Key::character('\r'), Key::character('\r')}},
  };
  for (const auto& c : cases) {
    start(Options(c.telnet));
    present();
    type(c.bytes);
    EXPECT_EQ(fetch(), c.keys) << c.what;
    host.reset();
  }
}

TEST_F(StreamHostTest, ALoneEscIsTheEscKeyAfterAWhile) {
  start(Options(false));
  present();
  type("\x1b");
  const Clock::time_point typed = Clock::now();
  std::vector<Key> keys;
  while (keys.empty()) keys = fetch();
  EXPECT_EQ(keys, std::vector<Key>{Key::character(0x1B)});
  EXPECT_GE(Clock::now() - typed, KeyDecoder::kEscTimeout);
}

// Before the first frame the host waits for the client's terminal type, keeping what the caller
// types meanwhile: it may come in a charset that is chosen only then.
TEST_F(StreamHostTest, TheTerminalTypeIsAwaitedBeforeTheFirstFrame) {
  const struct {
    const char* what;
    std::string client;  // what the client sends before the wait ends
    std::string type;
    RenderOptions render;  // chosen after the wait
    std::vector<Key> keys;
  } cases[] = {
      {"reported, with a key after it",
       TypeIs("ANSI-BBS") + "k",
       "ANSI-BBS",
       kBbs,
       {Key::character('k')}},
      // é in UTF-8, typed before the type came: one key once UTF-8 is chosen.
      {"keys typed before the type",
       "\xC3\xA9" + TypeIs("XTERM"),
       "XTERM",
       RenderOptions{},
       {Key::text(0x82)}},
      {"the first of several", TypeIs("SYNCTERM") + TypeIs("ANSI"), "SYNCTERM", kBbs, {}},
      // 16 KiB as a name: only as much as a name can be is kept.
      {"longer than a name", TypeIs(std::string(16000, 'a')), std::string(40, 'a'), kBbs, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(Options(true));
    type(c.client);
    // The wait ends as soon as the client has answered, long before this limit.
    const Clock::time_point begun = Clock::now();
    EXPECT_EQ(host->awaitTerminalType(30s), c.type);
    EXPECT_LT(Clock::now() - begun, 30s);
    host->setRendering(c.render);
    std::vector<Key> keys;
    EXPECT_TRUE(host->fetch(keys, false));
    EXPECT_EQ(keys, c.keys);
    host.reset();
  }
}

TEST_F(StreamHostTest, ATerminalTypeNotReportedInTimeIsNone) {
  for (const char verb : {kWill, kWont}) {  // and then nothing
    start(Options(true));
    type(Command(verb, kTerminalType) + "k");
    EXPECT_EQ(host->awaitTerminalType(50ms), "");
    std::vector<Key> keys;
    EXPECT_TRUE(host->fetch(keys, false));
    EXPECT_EQ(keys, std::vector<Key>{Key::character('k')});
  }
  EXPECT_TRUE(Lost(SessionLost::Reason::Carrier, [&] {
    hangUp();
    host->awaitTerminalType(30s);
  }));
  // Without telnet there is nothing to wait for.
  start(Options(false));
  EXPECT_EQ(host->awaitTerminalType(30s), "");
}

// A caller who floods the wait for the terminal type is held to a few KB: the wait ends, and
// the rest stays on the connection, to be read as keys are.
TEST_F(StreamHostTest, WhatIsHeldDuringTheWaitIsBounded) {
  start(Options(true));
  const std::string flood(4096, 'x');
  std::size_t sent = 0;
  for (ssize_t n; (n = ::write(caller_, flood.data(), flood.size())) > 0;)
    sent += static_cast<std::size_t>(n);
  ASSERT_GT(sent, 64u * 1024) << "the connection holds too little to show the bound";
  const Clock::time_point begun = Clock::now();
  EXPECT_EQ(host->awaitTerminalType(30s), "");
  EXPECT_LT(Clock::now() - begun, 30s);
  int waiting = 0;
  ASSERT_EQ(::ioctl(host_, FIONREAD, &waiting), 0);
  EXPECT_GT(static_cast<std::size_t>(waiting), sent - 16u * 1024) << "read past the bound";
  std::vector<Key> keys;
  EXPECT_TRUE(host->fetch(keys, false));
  EXPECT_FALSE(keys.empty());
}

// A telnet caller who starts compression, which is never offered, breaks the protocol: the
// session ends at once, at a key wait or while the terminal type is awaited, and nothing the
// caller sent counts, before the compression or inside it.
TEST_F(StreamHostTest, ACallerWhoStartsCompressionEndsTheSession) {
  const std::string compression = Sub(kCompress2, "") + Compressed("evil" + TypeIs("ANSI"));
  for (const bool awaitingType : {false, true}) {
    SCOPED_TRACE(awaitingType ? "while the terminal type is awaited" : "at a key wait");
    start(Options(true));
    type("k" + compression);
    std::vector<Key> keys;
    if (awaitingType) {
      EXPECT_TRUE(Lost(SessionLost::Reason::ProtocolError, [&] { host->awaitTerminalType(30s); }));
    } else {
      present();
      EXPECT_TRUE(Lost(SessionLost::Reason::ProtocolError, [&] { host->fetch(keys, false); }));
    }
    EXPECT_FALSE(host->fetch(keys, false));
    EXPECT_TRUE(keys.empty());
    host.reset();
    wire();
  }
}

// The rendering chosen after the wait is the one the frames, the window size reported meanwhile
// and the give-back at the end follow.
TEST_F(StreamHostTest, TheChosenRenderingIsTheOneThatPaints) {
  start(Options(true));
  type(WindowSize(80, 24) + TypeIs("xterm"));
  EXPECT_EQ(host->awaitTerminalType(30s), "xterm");
  const RenderOptions modern{};
  host->setRendering(modern);
  wire();
  present();
  VirtualTerminal vt(24, 80);
  vt.feed(data());
  EXPECT_EQ(Row(vt, 1, 80), "Please enlarge the terminal to at least 80x25 (now 80x24)");
  resizeTo(80, 25);
  draw(1, "ZARN \xB0");
  present();
  vt.resize(25, 80);
  vt.feed(data());
  EXPECT_EQ(vt.cell(1, 6).chars, U"░");  // UTF-8, not CP437
  host.reset();
  EXPECT_TRUE(data().ends_with(GiveBack(modern)));
}

// On a TCP connection echoes are sent at once (no waiting for the last one's acknowledgement);
// the socket option is given back as it was found.
TEST(StreamHostTcp, SendsWithoutDelayWhileItRuns) {
  const auto tcp = LoopbackConnection();
  ASSERT_TRUE(tcp) << std::strerror(errno);
  const auto [server, client] = *tcp;
  const auto noDelay = [server] {
    int value = -1;
    socklen_t size = sizeof value;
    ::getsockopt(server, IPPROTO_TCP, TCP_NODELAY, &value, &size);
    return value;
  };
  ASSERT_EQ(noDelay(), 0);
  {
    StreamHostOptions options = Options(true);
    options.input = options.output = server;
    StreamHost host(options);
    EXPECT_NE(noDelay(), 0);
  }
  EXPECT_EQ(noDelay(), 0);
  for (const int fd : {server, client}) ::close(fd);
}

// SIGTERM ends the session where it stands, a key wait or a frame, and the end gives SIGTERM back
// as it was found.
TEST_F(StreamHostTest, SigtermStopsTheSession) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
  start(Options(true));
  present();
  // From another thread, while the key wait blocks.
  std::thread stopper([] {
    std::this_thread::sleep_for(50ms);
    ::kill(::getpid(), SIGTERM);
  });
  EXPECT_TRUE(Lost(SessionLost::Reason::Stopped, [&] { fetch(); }));
  stopper.join();
  host.reset();
  EXPECT_TRUE(data().ends_with(GiveBack(kBbs))) << "the caller's terminal is still there";
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// Every signal whose default action would end the program ends the session instead, so that
// the session's end is decided and logged: a hangup as a lost connection, the others as a stop.
// A frame after the signal is not sent, and each disposition is given back.
TEST_F(StreamHostTest, EveryEndingSignalEndsTheSession) {
  const struct {
    const char* what;
    int signal;
    SessionLost::Reason reason;
  } cases[] = {
      {"SIGTERM", SIGTERM, SessionLost::Reason::Stopped},
      {"SIGHUP", SIGHUP, SessionLost::Reason::Carrier},
      {"SIGINT", SIGINT, SessionLost::Reason::Stopped},
      {"SIGQUIT", SIGQUIT, SessionLost::Reason::Stopped},
      {"SIGUSR1", SIGUSR1, SessionLost::Reason::Stopped},
      {"SIGALRM", SIGALRM, SessionLost::Reason::Stopped},
      {"a real-time signal", SIGRTMIN + 1, SessionLost::Reason::Stopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(c.signal, nullptr, &before), 0);
    start(Options(false));
    ::raise(c.signal);
    draw(1, "never");
    EXPECT_TRUE(Lost(c.reason, [&] { present(); }));
    EXPECT_EQ(wire(), "");
    host.reset();
    struct sigaction after {};
    ASSERT_EQ(::sigaction(c.signal, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
  }
}

TEST_F(StreamHostTest, FramesReachTheCallersTerminal) {
  for (const bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "telnet" : "plain");
    start(Options(telnet));
    draw(1, "ZARN \xB0\xB1\xB2");
    draw(25, "bottom", 0x4F);
    screen.setCursor({12, 7});
    screen.showCursor(CursorShape::Underline);
    present();
    VirtualTerminal vt(25, 80);
    vt.feed(Cp437AsUtf8(data()));
    EXPECT_EQ(vt.cell(1, 6).chars, U"░");
    EXPECT_EQ(Row(vt, 1, 5), "ZARN");
    EXPECT_EQ(Row(vt, 25, 80), "bottom");
    EXPECT_EQ(vt.cell(25, 1).bg, Colour::indexed(1));  // red, in ANSI's order
    EXPECT_TRUE(vt.cell(25, 1).bold);                  // white is bright grey
    EXPECT_EQ(vt.cursor().row, 12);
    EXPECT_EQ(vt.cursor().col, 7);
    EXPECT_TRUE(vt.cursor().visible);
    host.reset();
    // Given back as the board expects it.
    vt.feed(wire());
    EXPECT_TRUE(vt.penIsDefault());
  }
}

// CP437's last glyph, typed and echoed, is one byte to the caller, doubled on the wire.
TEST_F(StreamHostTest, A0xFFSentIsDoubledOnTelnet) {
  for (const bool telnet : {false, true}) {
    start(Options(telnet));
    present();
    wire();
    screen.put(3, 3, 0xFF, 0x07);
    present();
    std::string bytes = wire();
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\xFF'), telnet ? 2 : 1) << telnet;
    if (telnet) {
      Client client;
      telnet_recv(client.telnet, bytes.data(), bytes.size());
      EXPECT_EQ(std::count(client.data.begin(), client.data.end(), '\xFF'), 1);
    }
    host.reset();
  }
}

// Nothing but telnet's offers, which go at once so that the client's answers can come before
// the first frame; without a frame there is nothing to give back at the end either.
TEST_F(StreamHostTest, NothingGoesOutBeforeTheFirstFrame) {
  start(Options(false));
  host.reset();
  EXPECT_EQ(wire(), "");
  start(Options(true));
  const std::string offers = wire();
  EXPECT_TRUE(offers.starts_with(Command(kWill, kEcho))) << offers;
  host.reset();
  EXPECT_EQ(wire(), "");
}

// One descriptor for both, or two that share their flags (standard input and output as one
// socket, as a board or inetd hands it over).
TEST_F(StreamHostTest, TheDescriptorIsGivenBackAsItWasFound) {
  const int found = ::fcntl(host_, F_GETFL);
  const timeval none{};
  const timeval sevenSeconds{7, 0};
  const auto receiveTimeout = [this] {
    timeval t{};
    socklen_t size = sizeof t;
    ::getsockopt(host_, SOL_SOCKET, SO_RCVTIMEO, &t, &size);
    return std::pair{t.tv_sec, t.tv_usec};
  };
  for (const bool twoDescriptors : {false, true}) {
    for (const int flags : {found, found | O_NONBLOCK}) {
      for (const timeval& timeout : {none, sevenSeconds}) {
        SCOPED_TRACE(std::to_string(twoDescriptors) + " " + std::to_string(flags) + " " +
                     std::to_string(timeout.tv_sec));
        ::fcntl(host_, F_SETFL, flags);
        ::setsockopt(host_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        StreamHostOptions options = Options(true);
        options.input = host_;
        options.output = twoDescriptors ? ::dup(host_) : host_;
        {
          StreamHost stream(options);
          stream.present(screen, {});
          // A lone Esc: a wait with an end of its own.
          type("\x1b");
          std::vector<Key> keys;
          while (keys.empty()) ASSERT_TRUE(stream.fetch(keys, true));
          EXPECT_EQ(keys, std::vector<Key>{Key::character(0x1B)});
        }
        EXPECT_EQ(::fcntl(host_, F_GETFL), flags);
        EXPECT_EQ(receiveTimeout(), (std::pair{timeout.tv_sec, timeout.tv_usec}));
        if (twoDescriptors) ::close(options.output);
      }
    }
  }
}

// However the caller goes, the session ends once, and the host is quiet after it.
TEST_F(StreamHostTest, ACallerWhoHangsUpEndsTheSession) {
  const struct {
    const char* what;
    bool telnet;
    bool atWrite;
  } cases[] = {
      {"seen at a key wait", false, false},
      {"seen at a key wait, telnet", true, false},
      {"seen when a frame is written", false, true},
      {"seen when a frame is written, telnet", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    StreamHostOptions options = Options(c.telnet);
    options.input = options.output = fds[0];
    {
      StreamHost stream(options);
      TextScreen screen;
      stream.present(screen, {});
      ::close(fds[1]);
      std::vector<Key> keys;
      if (c.atWrite) {
        screen.put(5, 5, 'x', 0x07);
        EXPECT_TRUE(Lost(SessionLost::Reason::Carrier, [&] { stream.present(screen, {}); }));
      } else {
        EXPECT_TRUE(Lost(SessionLost::Reason::Carrier, [&] { stream.fetch(keys, true); }));
      }
      EXPECT_FALSE(stream.fetch(keys, true));
      screen.put(6, 6, 'y', 0x07);
      stream.present(screen, {});
      EXPECT_FALSE(stream.paceConsoleByte());
      EXPECT_TRUE(keys.empty());
    }
    ::close(fds[0]);
  }
}

// Keys from one descriptor, the screen to another: a pipe whose reader has gone.
TEST_F(StreamHostTest, AnOutputThatIsGoneEndsTheSession) {
  for (const bool atWrite : {false, true}) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    StreamHostOptions options = Options(false);
    options.input = host_;
    options.output = out[1];
    {
      StreamHost stream(options);
      ::close(out[0]);
      std::vector<Key> keys;
      if (atWrite) {
        EXPECT_TRUE(Lost(SessionLost::Reason::Carrier, [&] { stream.present(screen, {}); }));
      } else {
        EXPECT_TRUE(Lost(SessionLost::Reason::Carrier, [&] { stream.fetch(keys, false); }));
      }
    }
    ::close(out[1]);
  }
}

// A caller whose end takes nothing: the output waiting for it stays bounded, and the session
// ends once nothing has been taken for the stall limit, at a frame or at a key wait.
TEST_F(StreamHostTest, ACallerWhoTakesNothingIsLost) {
  // The connection's own buffer as small as it goes, so the host's queue fills soon.
  const int small = 1;
  ASSERT_EQ(::setsockopt(host_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  for (const bool atKeyWait : {false, true}) {
    SCOPED_TRACE(atKeyWait ? "at a key wait" : "at a frame");
    StreamHostOptions options = Options(true);
    options.stallLimit = 200ms;
    start(options);
    int frames = 0;
    const auto run = [&] {
      // Every frame paints the whole screen anew, a few kilobytes.
      for (;; ++frames) {
        for (int r = 1; r <= TextScreen::kRows; ++r)
          for (int c = 1; c <= TextScreen::kCols; ++c)
            screen.put(r, c, static_cast<std::uint8_t>('a' + (r + c + frames) % 26), 0x07);
        present();
        // More than the connection holds is queued by now, less than the queue's bound.
        if (atKeyWait && frames == 5) fetch();
      }
    };
    const Clock::time_point started = Clock::now();
    EXPECT_TRUE(Lost(SessionLost::Reason::Carrier, run));
    EXPECT_GE(Clock::now() - started, options.stallLimit);
    if (atKeyWait) {
      EXPECT_EQ(frames, 5);
    } else {
      // Some 64 KB queued at most: an unbounded queue would take every frame.
      EXPECT_LT(frames, 100);
    }
    host.reset();
    wire();
  }
}

TEST_F(StreamHostTest, ADeadlineAlreadyPastEndsTheSessionAtOnce) {
  StreamHostOptions options = Options(false);
  options.deadline = Clock::now() - 1s;
  start(options);
  EXPECT_TRUE(Lost(SessionLost::Reason::TimeUp, [&] { present(); }));
  start(options);
  std::vector<Key> keys;
  EXPECT_TRUE(Lost(SessionLost::Reason::TimeUp, [&] { host->fetch(keys, false); }));
  host.reset();
  // No frame went out, so there is nothing to give back either.
  EXPECT_EQ(wire(), "");
}

// The bell goes a minute before the deadline, once, with a frame of its own during a key wait.
TEST_F(StreamHostTest, TheBellGoesAMinuteBeforeTheDeadline) {
  StreamHostOptions options = Options(false);
  Clock::time_point now = Clock::now();
  options.clock = [&now] { return now; };
  options.deadline = now + 1min + 300ms;
  const Clock::time_point bell = *options.deadline - 1min;
  start(options);
  present();
  wire();
  std::vector<Key> keys;
  now = bell - 1ms;
  EXPECT_TRUE(host->fetch(keys, false));
  present();
  EXPECT_EQ(wire(), "") << "no bell before its time";
  now = bell;
  EXPECT_EQ(fetch(), std::vector<Key>{});
  present();
  EXPECT_EQ(wire(), "\a");
  // Once only.
  type("x");
  EXPECT_EQ(fetch(), std::vector<Key>{Key::character('x')});
  present();
  EXPECT_EQ(wire(), "");
}

// No byte from the caller: the bell halfway through a short limit (a minute before a long one),
// then the end. A key starts the time again.
TEST_F(StreamHostTest, TheIdleLimitRingsThenEndsTheSession) {
  StreamHostOptions options = Options(true);
  options.idleLimit = 1s;
  Clock::time_point now = Clock::now();
  options.clock = [&now] { return now; };
  start(options);
  present();
  wire();
  const Clock::time_point lastKey = now;
  type("k");
  EXPECT_EQ(fetch(), std::vector<Key>{Key::character('k')});
  std::vector<Key> keys;
  now = lastKey + 499ms;
  EXPECT_TRUE(host->fetch(keys, false));
  present();
  EXPECT_EQ(wire(), "") << "no bell before halfway";
  now = lastKey + 500ms;
  EXPECT_EQ(fetch(), std::vector<Key>{});
  present();
  EXPECT_EQ(wire(), "\a");
  now = lastKey + 999ms;
  EXPECT_TRUE(host->fetch(keys, false));
  now = lastKey + 1s;
  EXPECT_TRUE(Lost(SessionLost::Reason::Idle, [&] { fetch(); }));
  EXPECT_FALSE(host->fetch(keys, true));
  EXPECT_TRUE(keys.empty());
}

TEST_F(StreamHostTest, AWindowSmallerThan80x25AsksToBeEnlarged) {
  start(Options(true));
  draw(2, "the title");
  present();
  wire();
  // The client's window is 80x24: the request, once, whatever the screen does meanwhile.
  resizeTo(80, 24);
  VirtualTerminal vt(24, 80);
  vt.feed(Cp437AsUtf8(data()));
  EXPECT_EQ(Row(vt, 1, 80), "Please enlarge the terminal to at least 80x25 (now 80x24)");
  EXPECT_EQ(Row(vt, 2, 80), "");
  draw(3, "more");
  present();
  EXPECT_EQ(wire(), "");
  // Back to 80x25: the whole screen again, then the same size again changes nothing.
  resizeTo(80, 25);
  vt.resize(25, 80);
  vt.feed(Cp437AsUtf8(data()));
  EXPECT_EQ(Row(vt, 1, 80), "");
  EXPECT_EQ(Row(vt, 2, 80), "the title");
  EXPECT_EQ(Row(vt, 3, 80), "more");
  type(WindowSize(80, 25) + "k");
  EXPECT_EQ(fetch(), std::vector<Key>{Key::character('k')});
  present();
  EXPECT_EQ(wire(), "");
}

// A larger window is a resize too: the screen is painted again at its top left.
TEST_F(StreamHostTest, AResizeRepaints) {
  start(Options(true));
  draw(4, "art");
  present();
  wire();
  resizeTo(132, 43);
  VirtualTerminal vt(43, 132);
  vt.feed("leftovers everywhere");
  vt.feed(Cp437AsUtf8(data()));
  EXPECT_EQ(Row(vt, 1, 132), "");
  EXPECT_EQ(Row(vt, 4, 132), "art");
}

StreamHostOptions WebSocketOptions() {
  StreamHostOptions o = Options(true);
  o.connection = ConnectionKind::WebSocket;
  return o;
}

// The server's frames past its HTTP response.
std::string Frames(std::string wire) {
  const std::size_t end = wire.find("\r\n\r\n");
  return end == std::string::npos ? std::string{} : wire.substr(end + 4);
}

TEST_F(StreamHostTest, AWebSocketCallerIsSpokenToAfterTheUpgradeUntilTheClose) {
  start(WebSocketOptions());
  EXPECT_EQ(wire(), "");  // nothing goes before the request
  type(websocket::UpgradeRequest() + websocket::Frame(TypeIs("ANSI") + "k"));
  host->awaitOpening(30s);
  EXPECT_EQ(host->awaitTerminalType(30s), "ANSI");
  EXPECT_EQ(fetch(), std::vector<Key>{Key::character('k')});
  const std::string answer = wire();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 101 ")) << answer;
  websocket::ServerFrames browser;
  ASSERT_TRUE(browser.feed(Frames(answer)));
  EXPECT_NE(browser.takeData().find(Command(kDo, kTerminalType)), std::string::npos);
  present();
  ASSERT_TRUE(browser.feed(wire()));
  EXPECT_FALSE(browser.takeData().empty());  // the frame, through telnet in binary frames
  type(websocket::Close(1001));
  EXPECT_TRUE(Lost(SessionLost::Reason::Carrier, [&] { fetch(); }));
  ASSERT_TRUE(browser.feed(wire()));
  ASSERT_EQ(browser.controls().size(), 1u);
  EXPECT_EQ(browser.controls()[0].second, std::string("\x03\xE8", 2));
}

TEST_F(StreamHostTest, AWebSocketCallerWithoutAnUpgradeEndsBeforeTheFirstFrame) {
  const struct {
    const char* what;
    std::string bytes;  // none: the caller hangs up
    bool hangUp;
    std::chrono::milliseconds limit;
    SessionLost::Reason reason;
    std::string answer;
  } cases[] = {
      {"no request in time", "GET / HTTP/1.1\r\n", false, 0ms, SessionLost::Reason::Idle, ""},
      {"a refused request", "POST / HTTP/1.1\r\nHost: x\r\n\r\n", false, 30s,
       SessionLost::Reason::ProtocolError, "HTTP/1.1 400 "},
      {"a plain GET", "GET /x HTTP/1.1\r\nHost: x\r\n\r\n", false, 30s,
       SessionLost::Reason::Carrier, "HTTP/1.1 404 "},
      {"a hangup", "", true, 30s, SessionLost::Reason::Carrier, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(WebSocketOptions());
    if (!c.bytes.empty()) type(c.bytes);
    if (c.hangUp) hangUp();
    EXPECT_TRUE(Lost(c.reason, [&] { host->awaitOpening(c.limit); }));
    host.reset();
    if (c.hangUp) break;  // the last case: the caller's end is gone
    EXPECT_TRUE(wire().starts_with(c.answer));
  }
}

// The host's answer to a browser's plain request, read `chunk` bytes at a time while the host
// writes it (it may be more than the sockets hold): what arrived until the host's end, how the
// session ended and how the host says the request was answered.
struct PlainAnswer {
  std::string bytes;
  std::optional<SessionLost::Reason> lost;
  int status = 0;
};
PlainAnswer AnswerOf(std::unique_ptr<StreamHost>& host, int hostEnd, int caller,
                     std::size_t chunk) {
  PlainAnswer answer;
  std::thread serving([&] {
    try {
      host->awaitOpening(30s);
    } catch (const SessionLost& e) {
      answer.lost = e.reason;
    }
    if (host->opening()) answer.status = host->opening()->status;
    host.reset();
    ::shutdown(hostEnd, SHUT_WR);
  });
  const int flags = ::fcntl(caller, F_GETFL);
  ::fcntl(caller, F_SETFL, flags & ~O_NONBLOCK);
  std::string buffer(chunk, '\0');
  for (ssize_t n; (n = ::read(caller, buffer.data(), chunk)) > 0;)
    answer.bytes.append(buffer.data(), static_cast<std::size_t>(n));
  serving.join();
  ::fcntl(caller, F_SETFL, flags);
  return answer;
}

// A plain GET or HEAD of the page's files, answered through the host as a browser asks; each
// case on a connection of its own, which the host's end closes.
struct PlainCase {
  const char* name;
  std::string request;
  int status;
  bool hasBody;
  bool gzip;  // the body, when there is one: the file in gzip, else as it is
};

void PrintTo(const PlainCase& c, std::ostream* os) {
  *os << c.name;
}

class PlainGet : public StreamHostTest, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(PlainGet, IsAnsweredWholeAsItsHeadersAskAndEndsTheSession) {
  const PlainCase& c = GetParam();
  const WebFile* script = FindWebFile("/zarnapp.js");
  if (script == nullptr) GTEST_SKIP() << "built without the page (ZARN_WEB=OFF)";
  std::string request = c.request;
  if (const std::size_t at = request.find("$ETAG"); at != std::string::npos)
    request.replace(at, 5, script->etag);
  start(WebSocketOptions());
  type(request);
  const PlainAnswer answer = AnswerOf(host, host_, caller_, 4096);
  EXPECT_EQ(answer.lost, SessionLost::Reason::Carrier);
  EXPECT_EQ(answer.status, c.status);
  EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 " + std::to_string(c.status) + " "))
      << answer.bytes.substr(0, 200);
  const std::string_view body = !c.hasBody ? "" : c.gzip ? script->gzip : script->bytes;
  EXPECT_TRUE(Frames(answer.bytes) == body) << Frames(answer.bytes).size();
}

const std::string kGetScript = "GET /zarnapp.js HTTP/1.1\r\nHost: x\r\n";

INSTANTIATE_TEST_SUITE_P(
    StreamHost, PlainGet,
    ::testing::Values(
        PlainCase{"InGzip", kGetScript + "Accept-Encoding: gzip, br\r\n\r\n", 200, true, true},
        PlainCase{"AsItIs", kGetScript + "Accept-Encoding: gzip;q=0\r\n\r\n", 200, true, false},
        PlainCase{"HeaderLinesAlone", "HEAD /zarnapp.js HTTP/1.1\r\nHost: x\r\n\r\n", 200, false,
                  false},
        PlainCase{"Unchanged", kGetScript + "If-None-Match: $ETAG\r\n\r\n", 304, false, false},
        PlainCase{"NoSuchFile", "GET /zarnapp.map HTTP/1.1\r\nHost: x\r\n\r\n", 404, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer many times the output queue's bound, to a caller who reads a little at a time
// through small socket buffers, arrives whole before the session ends.
TEST_F(StreamHostTest, AnAnswerLargerThanTheQueueIsWrittenWholeToASlowReader) {
  const WebFile* script = FindWebFile("/zarnapp.js");
  if (script == nullptr) GTEST_SKIP() << "built without the page (ZARN_WEB=OFF)";
  ASSERT_GT(script->bytes.size(), 256u * 1024) << "an answer larger than the queue";
  const int small = 4096;
  ::setsockopt(host_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(caller_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  start(WebSocketOptions());
  type("GET /zarnapp.js HTTP/1.1\r\nHost: x\r\n\r\n");
  const PlainAnswer answer = AnswerOf(host, host_, caller_, 512);
  EXPECT_EQ(answer.lost, SessionLost::Reason::Carrier);
  EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 200 OK\r\n")) << answer.bytes.substr(0, 200);
  EXPECT_EQ(Frames(answer.bytes).size(), script->bytes.size());
  EXPECT_TRUE(Frames(answer.bytes) == script->bytes);
}

// A caller gone without a word (a phone that lost its network) leaves a connection that never
// fails: after half a minute with nothing received a WebSocket caller is pinged, and one from
// whom nothing at all comes within half a minute more is lost. Any byte is an answer; only keys
// count for the idle limit. Telnet has no ping: its silence is left to the idle limit.
TEST_F(StreamHostTest, ASilentCallerIsPingedAndLostWhenNothingAnswers) {
  enum class Then { Quiet, Ping, Carrier, Idle };
  struct Step {
    Clock::duration at;  // after the last byte of the opening
    std::string sends;   // what the browser sends then
    Then then;
  };
  const std::string pong = websocket::Frame("", {.opcode = websocket::kPong});
  const struct {
    const char* what;
    ConnectionKind connection;
    std::optional<std::chrono::seconds> idleLimit;
    std::vector<Step> steps;
  } cases[] = {
      {"silence: the ping, then the end",
       ConnectionKind::WebSocket,
       {},
       {{30s - 1ms, "", Then::Quiet},
        {30s, "", Then::Ping},
        {60s - 1ms, "", Then::Quiet},
        {60s, "", Then::Carrier}}},
      {"a pong keeps the session, and the silence after it is counted anew",
       ConnectionKind::WebSocket,
       {},
       {{30s, "", Then::Ping},
        {45s, pong, Then::Quiet},
        {75s - 1ms, "", Then::Quiet},
        {75s, "", Then::Ping},
        {105s, "", Then::Carrier}}},
      {"a key puts the ping off",
       ConnectionKind::WebSocket,
       {},
       {{20s, websocket::Frame("k"), Then::Quiet},
        {50s - 1ms, "", Then::Quiet},
        {50s, "", Then::Ping},
        {80s, "", Then::Carrier}}},
      {"a frame's first byte is an answer too",
       ConnectionKind::WebSocket,
       {},
       {{30s, "", Then::Ping}, {59s, pong.substr(0, 1), Then::Quiet}, {89s, "", Then::Ping}}},
      {"pongs are no keys: the idle limit still ends the session",
       ConnectionKind::WebSocket,
       2min,
       {{30s, "", Then::Ping},
        {31s, pong, Then::Quiet},
        {61s, "", Then::Ping},
        {62s, pong, Then::Quiet},
        {92s, "", Then::Ping},
        {93s, pong, Then::Quiet},
        {120s, "", Then::Idle}}},
      {"telnet: never a ping",
       ConnectionKind::Telnet,
       {},
       {{30s, "", Then::Quiet}, {60s, "", Then::Quiet}, {10h, "", Then::Quiet}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StreamHostOptions options = Options(true);
    options.connection = c.connection;
    options.idleLimit = c.idleLimit;
    const Clock::time_point opened = Clock::now();
    Clock::time_point now = opened;
    options.clock = [&now] { return now; };
    start(options);
    const bool browser = c.connection == ConnectionKind::WebSocket;
    if (browser) {
      type(websocket::UpgradeRequest());
      host->awaitOpening(30s);
    }
    type(browser ? websocket::Frame(TypeIs("ANSI")) : TypeIs("ANSI"));
    EXPECT_EQ(host->awaitTerminalType(30s), "ANSI");
    present();
    websocket::ServerFrames frames;
    if (browser) {
      ASSERT_TRUE(frames.feed(Frames(wire())));
    } else {
      wire();
    }
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::chrono::duration<double>(step.at).count());
      now = opened + step.at;
      if (!step.sends.empty()) type(step.sends);
      // A look at the connection that does not wait.
      const auto look = [&] {
        present();
        std::vector<Key> keys;
        EXPECT_TRUE(host->fetch(keys, false));
      };
      if (step.then == Then::Carrier || step.then == Then::Idle) {
        const auto reason =
            step.then == Then::Carrier ? SessionLost::Reason::Carrier : SessionLost::Reason::Idle;
        EXPECT_TRUE(Lost(reason, look));
        break;
      }
      look();
      const std::string bytes = wire();
      if (!browser) {
        EXPECT_EQ(bytes, "");
        continue;
      }
      const std::size_t before = frames.controls().size();
      ASSERT_TRUE(frames.feed(bytes));
      frames.takeData();  // the bell of the idle limit, say
      const auto pings = frames.controls().size() - before;
      EXPECT_EQ(pings, step.then == Then::Ping ? 1u : 0u);
      if (pings == 1) {
        EXPECT_EQ(frames.controls().back(), std::make_pair(websocket::kPing, ""s));
      }
    }
    host.reset();
    wire();
  }
}

}  // namespace

}  // namespace zarn
