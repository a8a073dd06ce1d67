#include "hosts/StreamHost.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>

#include "core/PacingClock.h"
#include "core/Presenter.h"
#include "core/SessionLimits.h"
#include "hosts/ConnectionKind.h"
#include "hosts/StopSignals.h"
#include "hosts/TerminalType.h"

namespace zarn {

namespace {

using Clock = std::chrono::steady_clock;
using Reason = SessionLost::Reason;

constexpr std::size_t kReadChunk = 4096;  // a paste is taken a piece per fetch
// Output waiting for the connection is held up to this much; beyond it, present() waits for the
// connection to take some.
constexpr std::size_t kQueueLimit = 64 * 1024;
// While the terminal type is awaited, what the caller types is held up to about this much: a
// caller who sends more ends the wait, and the rest waits on the connection until it is read as
// keys are.
constexpr std::size_t kHeldLimit = 4096;
// A terminal type is at most 40 characters (RFC 1091); what a client reports beyond that is no
// terminal's name, and is cut so that nothing of it, logged or matched, grows with the caller.
constexpr std::size_t kTerminalTypeLimit = 40;
// How long the end waits for the connection to take what is still queued.
constexpr Clock::duration kFinalFlush = std::chrono::seconds(2);
// On a protocol that can ask the client for a sign of life: after the first span with nothing
// received it is asked, and a caller from whom nothing at all comes within the second is gone.
// Half a minute finds a vanished browser within a minute, well inside the idle limit, sends
// before a proxy in front gives up on a quiet connection (nginx's default is a minute), and
// wakes a thousand waiting callers some 33 times a second in all.
constexpr Clock::duration kSilenceBeforePing = std::chrono::seconds(30);
constexpr Clock::duration kPingAnswerWithin = std::chrono::seconds(30);

}  // namespace

struct StreamHost::State {
  explicit State(const StreamHostOptions& o)
      : options(o),
        render(o.render),
        presenter(o.render),
        pacing(o.baud),
        decoder(CharsetOf(o.render)),
        codec(MakeWireCodec(o.connection, o.origins)),
        lastData(o.clock()),
        lastHeard(lastData),
        limits(o.idleLimit, o.deadline, lastData) {}

  StreamHostOptions options;
  RenderOptions render;  // how the caller's terminal is spoken to
  Presenter presenter;
  PacingClock pacing;
  KeyDecoder decoder;
  std::unique_ptr<WireCodec> codec;  // what the connection speaks
  std::string terminalType;          // the first the client reported
  std::optional<CallerOpening> opening;
  // While the terminal type is awaited the caller's data is held here, undecoded, since the
  // charset it comes in is not known yet.
  bool holding = false;
  std::string held;
  CallerWindowSize window{TextScreen::kCols, TextScreen::kRows};
  // The descriptors' file status flags as found, to give back; -1 where there was none.
  int savedFlags[2] = {-1, -1};
  // The output's TCP_NODELAY as found, when it is a TCP socket.
  std::optional<int> savedNoDelay;
  // The ending signals stop the session, each unless it was ignored at start.
  StopSignals stops{true};
  std::optional<Reason> lost;
  bool presented = false;       // a frame went out
  bool released = false;        // given back
  Clock::time_point lastData;   // the caller's last byte of data, or the start
  Clock::time_point lastHeard;  // the connection's last byte of any kind, or the start
  std::optional<Clock::time_point> pingedAt;  // asked for a sign of life, none yet since
  SessionLimits limits;
  std::optional<Clock::time_point> stalledSince;  // bytes wait that the connection does not take

  // Input and output are one connection (one descriptor, or two for the same file).
  bool oneConnection = false;
  // The connection is one socket: it stays blocking, every read and write that is not to wait
  // says so itself (MSG_DONTWAIT), and a wait with nothing to write is the read itself, its end
  // the socket's receive timeout (SO_RCVTIMEO), set only when the wait it gives is too long or
  // far too short.
  bool socket = false;
  int blockingFlags = 0;  // its file status flags while it runs
  timeval savedReceiveTimeout{};
  int receiveTimeout = -1;  // ms, as set; -1: none
  bool receiveTimeoutChanged = false;
  char input[kReadChunk];  // what a read takes, off the stack
  // The last read took less than it asked for, so it emptied what had come: until the screen
  // is presented again, a look that does not wait has nothing new to find.
  bool drained = false;

  Clock::time_point now() const { return options.clock(); }
  std::string& queue() { return codec->wire(); }
  void send(std::string_view bytes) { codec->send(bytes); }

  [[noreturn]] void lose(Reason reason) {
    lost = reason;
    throw SessionLost{reason};
  }

  // Writes what the connection takes now, without waiting. False when the connection failed.
  bool flush() {
    std::string& q = queue();
    while (!q.empty()) {
      const ssize_t n = socket ? ::send(options.output, q.data(), q.size(), MSG_DONTWAIT)
                               : ::write(options.output, q.data(), q.size());
      if (n > 0) {
        q.erase(0, static_cast<std::size_t>(n));
        stalledSince.reset();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!stalledSince) stalledSince = now();
        return true;
      }
      return false;  // EPIPE, ECONNRESET or any other failure
    }
    stalledSince.reset();
    return true;
  }

  // The limits at `now`: the stall, the idle limit, the deadline and the caller's sign of life.
  void checkLimits(Clock::time_point now) {
    if (const std::optional<Reason> stop = stops.requested()) lose(*stop);
    if (stalledSince && now - *stalledSince >= options.stallLimit) lose(Reason::Carrier);
    const SessionLimits::Due due = limits.check(now);
    if (due.end) lose(*due.end);
    if (due.bell) presenter.bell();
    if (const std::optional<Clock::time_point> ping = nextKeepAlive(); ping && now >= *ping) {
      if (pingedAt) lose(Reason::Carrier);
      // The codec queues whole frames only, so this goes between two.
      queue() += codec->keepAlive();
      pingedAt = now;
      if (!flush()) lose(Reason::Carrier);
    }
  }
  // When the next ping goes, or a caller who answers none is taken as gone; none on a protocol
  // without one, or before it is open.
  std::optional<Clock::time_point> nextKeepAlive() const {
    if (codec->keepAlive().empty() || !codec->opened()) return std::nullopt;
    return pingedAt ? *pingedAt + kPingAnswerWithin : lastHeard + kSilenceBeforePing;
  }

  // The poll timeout for a wait from `now`: until the next limit, bell, lone-Esc decision,
  // stall decision or ping, whichever comes first; -1 for none.
  int waitFrom(Clock::time_point now) const {
    std::optional<Clock::time_point> next = limits.nextDue();
    const auto consider = [&next](Clock::time_point t) {
      if (!next || t < *next) next = t;
    };
    if (decoder.pending()) consider(lastData + KeyDecoder::kEscTimeout);
    if (stalledSince) consider(*stalledSince + options.stallLimit);
    if (const std::optional<Clock::time_point> ping = nextKeepAlive()) consider(*ping);
    return next ? MillisecondsUntil(now, *next) : -1;
  }

  // Until no more than `limit` bytes wait for the connection, the limits still running.
  void drainTo(std::size_t limit) {
    while (queue().size() > limit) {
      const Clock::time_point at = now();
      checkLimits(at);
      pollfd p[2] = {{options.output, POLLOUT, 0}, {stops.waitFd(), POLLIN, 0}};
      const int ready = ::poll(p, 2, waitFrom(at));
      if (ready < 0 && errno != EINTR) lose(Reason::Carrier);
      if (ready <= 0 || p[0].revents == 0) continue;
      if ((p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || !flush()) lose(Reason::Carrier);
    }
  }

  // Waits, holding the caller's data undecoded, until `done` or for `limit` at most.
  template <typename Done>
  void waitHolding(std::chrono::milliseconds limit, Done done) {
    const Clock::time_point end = Clock::now() + limit;
    std::vector<Key> none;  // nothing is decoded while the data is held
    holding = true;
    for (Clock::time_point now = Clock::now(); !done() && now < end; now = Clock::now())
      waitOnce(MillisecondsUntil(now, end), none);
    holding = false;
  }

  // Bytes from the connection: the caller's data to keys, the protocol's news taken in.
  void received(std::string_view bytes, Clock::time_point now, std::vector<Key>& out) {
    // Any byte is a sign of life, an answer to a ping or not; only data counts for the idle
    // limit.
    lastHeard = now;
    pingedAt.reset();
    std::string data;
    codec->receive(bytes, data);
    // Taken first: how a refused request was answered counts too.
    for (CallerEvent& event : codec->takeEvents()) {
      if (const auto* size = std::get_if<CallerWindowSize>(&event)) {
        if (*size == window) continue;
        window = *size;
        presenter.resize(size->columns, size->rows);
      } else if (auto* type = std::get_if<CallerTerminalType>(&event)) {
        if (terminalType.empty()) terminalType = type->name.substr(0, kTerminalTypeLimit);
      } else {
        opening = std::move(std::get<CallerOpening>(event));
      }
    }
    // A telnet caller who started compression (or worse): nothing more of the stream can be read.
    if (codec->failed()) lose(Reason::ProtocolError);
    // Replies to the client's negotiation.
    if (!queue().empty() && !flush()) lose(Reason::Carrier);
    // A WebSocket's close, or the answer to a plain GET: written whole, however much more than
    // the queue's bound it is (the limits and the stall still apply), and then as a hangup.
    if (codec->ended()) {
      drainTo(0);
      lose(Reason::Carrier);
    }
    typed(data, now, out);
  }
  void typed(std::string_view data, Clock::time_point now, std::vector<Key>& out) {
    if (data.empty()) return;
    lastData = now;
    limits.keyAt(now);
    if (holding) {
      held += data;
    } else {
      decoder.feed(data, out);
    }
  }

  // One wait of up to `timeout` ms (-1: no end) for the connection: what waits for it is
  // written, what it brings is read and taken in.
  void waitOnce(int timeout, std::vector<Key>& out) {
    // Taken before the stop requests are looked at: a wake from here on ends the read.
    const unsigned wakesSeen = StopSignals::wakes();
    if (const std::optional<Reason> stop = stops.requested()) lose(*stop);
    if (socket && timeout != 0 && queue().empty()) {
      setReceiveTimeout(timeout);
      const ssize_t n =
          StopSignals::readUnlessWoken(options.input, input, kReadChunk, blockingFlags, wakesSeen);
      const Clock::time_point at = now();
      pacing.idleUntil(at);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
      took(n, at, out);
      return;
    }
    const short writing = queue().empty() ? 0 : POLLOUT;
    // The output apart only when it is another connection; a negative descriptor is skipped.
    pollfd fds[3] = {{options.input, POLLIN, 0},
                     {oneConnection ? -1 : options.output, writing, 0},
                     {stops.waitFd(), POLLIN, 0}};
    if (oneConnection) fds[0].events |= writing;
    const int ready = ::poll(fds, 3, timeout);
    if (timeout != 0) pacing.idleUntil(now());
    if (ready < 0 && errno != EINTR) lose(Reason::Carrier);
    if (const std::optional<Reason> stop = stops.requested()) lose(*stop);
    if (ready <= 0) return;
    // A hangup or an error on the output alone, or a descriptor that is not open.
    const bool outputGone =
        !oneConnection && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    if (outputGone || (fds[0].revents & POLLNVAL) != 0) lose(Reason::Carrier);
    if (((fds[0].revents | fds[1].revents) & POLLOUT) != 0 && !flush()) lose(Reason::Carrier);
    // Input, a hangup or an error: the read tells which, data first.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    took(socket ? ::recv(options.input, input, kReadChunk, MSG_DONTWAIT)
                : ::read(options.input, input, kReadChunk),
         now(), out);
  }
  // What a read of the connection into `input` returned at `at`.
  void took(ssize_t n, Clock::time_point at, std::vector<Key>& out) {
    drained = n >= 0 && static_cast<std::size_t>(n) < kReadChunk;
    if (n > 0) {
      received({input, static_cast<std::size_t>(n)}, at, out);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      lose(Reason::Carrier);
    }
  }

  // The socket's receive timeout for a wait of `timeout` ms (-1: none). What is set stays while
  // it ends the wait no later than a 64th of the wait after its time and no earlier than halfway,
  // so that a wait that moves with each key (the idle limit, the ping) sets it once.
  void setReceiveTimeout(int timeout) {
    constexpr long long kNone = std::numeric_limits<int>::max();
    const long long wanted = timeout < 0 ? kNone : timeout;
    const long long set = receiveTimeout < 0 ? kNone : receiveTimeout;
    if (set <= wanted + wanted / 64 && 2 * set >= wanted) return;
    timeval t{};
    if (timeout > 0) {
      t.tv_sec = timeout / 1000;
      t.tv_usec = static_cast<suseconds_t>(timeout % 1000) * 1000;
    }
    if (::setsockopt(options.input, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) == 0) {
      receiveTimeout = timeout;
      receiveTimeoutChanged = true;
    }
  }
};

StreamHost::StreamHost(const StreamHostOptions& options)
    : state_(std::make_unique<State>(options)) {
  State& s = *state_;
  if (!s.codec) throw std::invalid_argument("a terminal is no byte stream");
  // A write to a connection the caller has closed is to fail (EPIPE), not to end the program;
  // one beyond the file-size limit is to fail as a full medium.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  struct stat in {};
  struct stat out {};
  const bool inputKnown = ::fstat(options.input, &in) == 0;
  s.oneConnection = options.input == options.output ||
                    (inputKnown && ::fstat(options.output, &out) == 0 &&
                     in.st_dev == out.st_dev && in.st_ino == out.st_ino);
  // Both found before either is changed: two descriptors may share their flags.
  const int fds[2] = {options.input, options.output};
  for (int i = 0; i < 2; ++i) s.savedFlags[i] = ::fcntl(fds[i], F_GETFL);
  socklen_t timeoutSize = sizeof s.savedReceiveTimeout;
  s.socket = s.oneConnection && inputKnown && s.savedFlags[0] >= 0 && S_ISSOCK(in.st_mode) &&
             ::getsockopt(options.input, SOL_SOCKET, SO_RCVTIMEO, &s.savedReceiveTimeout,
                          &timeoutSize) == 0;
  if (s.socket) {
    // A timeout found there is as good as any: the first wait sets its own.
    const timeval& found = s.savedReceiveTimeout;
    if (found.tv_sec != 0 || found.tv_usec != 0) s.receiveTimeout = 0;
    s.blockingFlags = s.savedFlags[0] & ~O_NONBLOCK;
    if (s.blockingFlags != s.savedFlags[0]) ::fcntl(options.input, F_SETFL, s.blockingFlags);
  } else {
    for (int i = 0; i < 2; ++i)
      if (s.savedFlags[i] >= 0) ::fcntl(fds[i], F_SETFL, s.savedFlags[i] | O_NONBLOCK);
  }
  // An echo is to go out at once, not wait for the acknowledgement of the last one.
  int noDelay = 0;
  socklen_t size = sizeof noDelay;
  if (::getsockopt(options.output, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) == 0) {
    s.savedNoDelay = noDelay;
    const int on = 1;
    ::setsockopt(options.output, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  // The protocol's offers go at once, so the client's answers (its window size) may come before
  // the first frame. A failure shows again at the next write.
  s.codec->start();
  if (!s.queue().empty()) s.flush();
}

StreamHost::~StreamHost() {
  giveBack();
}

void StreamHost::giveBack() {
  State& s = *state_;
  if (s.released) return;
  s.released = true;
  if (s.lost != Reason::Carrier) {
    if (s.presented) s.send(GiveBack(s.render));
    const Clock::time_point end = Clock::now() + kFinalFlush;
    while (s.flush() && !s.queue().empty()) {
      pollfd p{s.options.output, POLLOUT, 0};
      const Clock::time_point now = Clock::now();
      if (now >= end || ::poll(&p, 1, MillisecondsUntil(now, end)) < 0 ||
          (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        break;
    }
  }
  const int fds[2] = {s.options.input, s.options.output};
  for (int i = 0; i < 2; ++i)
    if (s.savedFlags[i] >= 0) ::fcntl(fds[i], F_SETFL, s.savedFlags[i]);
  if (s.receiveTimeoutChanged)
    ::setsockopt(s.options.input, SOL_SOCKET, SO_RCVTIMEO, &s.savedReceiveTimeout,
                 sizeof s.savedReceiveTimeout);
  if (s.savedNoDelay)
    ::setsockopt(s.options.output, IPPROTO_TCP, TCP_NODELAY, &*s.savedNoDelay, sizeof(int));
  s.stops.release();
}

void StreamHost::present(const TextScreen& screen, std::span<const ScrollEvent> scrolls) {
  State& s = *state_;
  s.drained = false;
  if (s.lost || s.released) return;
  // Bytes are shown no earlier than the line would have carried them, as on the local terminal.
  if (s.pacing.paced()) std::this_thread::sleep_for(s.pacing.owed(s.now()));
  s.checkLimits(s.now());
  const std::string_view bytes = s.presenter.frame(screen, scrolls);
  if (bytes.empty()) return;
  s.presented = true;
  s.send(bytes);
  if (!s.flush()) s.lose(Reason::Carrier);
  s.drainTo(kQueueLimit);
}

bool StreamHost::pacesConsole() const {
  return state_->pacing.paced();
}

bool StreamHost::paceConsoleByte() {
  State& s = *state_;
  return !s.lost && !s.released && s.pacing.paced() && s.pacing.charge(s.now());
}

void StreamHost::bell() {
  if (!state_->lost) state_->presenter.bell();
}

void StreamHost::writeStandardOutput(std::string_view) {}

bool StreamHost::fetch(std::vector<Key>& out, bool block) {
  State& s = *state_;
  if (s.lost || s.released) return false;
  const std::size_t before = out.size();
  const auto gotKeys = [&] { return out.size() > before; };
  if (!s.held.empty()) {
    s.typed(std::exchange(s.held, {}), s.now(), out);
    if (gotKeys()) return true;
  }
  for (;;) {
    // What the last read left is all there is until the next frame; the wait that read it
    // looked at the limits.
    if (!block && s.drained) break;
    const Clock::time_point now = s.now();
    s.checkLimits(now);
    // A new size or a bell is shown before a key is waited for: a wait returns so that the
    // caller presents, then waits again.
    if (block && s.presenter.due()) break;
    // A lone ESC is the Esc key once no further byte has come for a while.
    if (s.decoder.pending() && now >= s.lastData + KeyDecoder::kEscTimeout) {
      s.decoder.timeout(out);
      if (gotKeys()) break;
    }
    s.waitOnce(block ? s.waitFrom(now) : 0, out);
    if (gotKeys() || !block) break;
  }
  return true;
}

std::string StreamHost::awaitTerminalType(std::chrono::milliseconds limit) {
  State& s = *state_;
  if (!s.codec->tellsTerminalType()) return {};
  s.waitHolding(limit, [&s] { return !s.terminalType.empty() || s.held.size() >= kHeldLimit; });
  return s.terminalType;
}

void StreamHost::awaitOpening(std::chrono::milliseconds limit) {
  State& s = *state_;
  s.waitHolding(limit, [&s] { return s.codec->opened(); });
  if (!s.codec->opened()) s.lose(Reason::Idle);
}

void StreamHost::setRendering(const RenderOptions& render) {
  State& s = *state_;
  s.render = render;
  s.presenter = Presenter(render);
  if (s.window != CallerWindowSize{TextScreen::kCols, TextScreen::kRows})
    s.presenter.resize(s.window.columns, s.window.rows);
  s.decoder = KeyDecoder(CharsetOf(render));
}

const std::optional<CallerOpening>& StreamHost::opening() const {
  return state_->opening;
}

}  // namespace zarn
