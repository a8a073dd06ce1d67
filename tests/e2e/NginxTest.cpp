// nginx in front of the web service, as the shipped example sets it up: Debian's nginx on
// loopback running the example's own directives (only the certificate, the ports, the page's
// directory and the upstream moved to the test's), with a certificate made for the test, and
// zarnapp --websocket behind it as the web service's unit runs it, under
// systemd-socket-activate. TLS is openssl's own client's.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/DoorChecks.h"
#include "tests/support/ProcessTree.h"
#include "tests/support/PtyProcess.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/ServiceFiles.h"
#include "tests/support/TelnetWire.h"
#include "tests/support/WebSocketClient.h"

extern char** environ;

namespace zarn {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kOpenssl = "/usr/bin/openssl";
constexpr const char* kActivate = "/usr/bin/systemd-socket-activate";
constexpr const char* kWebUnit = "zarnapp-web@.service";
// The name the test's certificate is made for.
constexpr std::string_view kHost = "zarn.test";
const fs::path kPage = ZARN_WEB_DIST;

std::string ExampleText() {
  return FileBytes(ServiceFile("nginx.conf"));
}

// The number after `directive` in the example (its first such line), or -1.
long ExampleNumber(std::string_view directive) {
  const std::string text = ExampleText();
  const std::size_t at = text.find(directive);
  if (at == text.npos) return -1;
  std::size_t digits = at + directive.size();
  while (digits < text.size() && !std::isdigit(static_cast<unsigned char>(text[digits]))) {
    if (text[digits] == '\n' || text[digits] == ';') return -1;
    ++digits;
  }
  return std::strtol(text.c_str() + digits, nullptr, 10);
}

// An HTTP message as it came: its first line, its headers (names in lower case) and the rest.
struct Message {
  std::string start;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool complete = false;  // the head has ended

  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : headers)
      if (key == name) found.push_back(value);
    return found;
  }
  // The header's one value; empty when it has none or several.
  std::string value(std::string_view name) const {
    const std::vector<std::string> found = values(name);
    return found.size() == 1 ? found.front() : "";
  }
  int status() const { return start.starts_with("HTTP/1.1 ") ? std::atoi(start.c_str() + 9) : 0; }
};

Message ParseMessage(std::string_view bytes) {
  Message message;
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == bytes.npos) return message;
  message.complete = true;
  message.body = bytes.substr(end + 4);
  std::string_view head = bytes.substr(0, end + 2);
  const std::size_t first = head.find("\r\n");
  message.start = head.substr(0, first);
  head.remove_prefix(first + 2);
  while (!head.empty()) {
    const std::size_t at = head.find("\r\n");
    const std::string_view line = head.substr(0, at);
    head.remove_prefix(at + 2);
    const std::size_t colon = line.find(':');
    if (colon == line.npos) continue;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    message.headers.emplace_back(std::move(name), std::string(value));
  }
  return message;
}

bool HeadEnded(std::string_view bytes) {
  return bytes.find("\r\n\r\n") != bytes.npos;
}

// A GET for `path` on the test's host, the connection closed after it.
std::string Get(std::string_view path, std::string_view headers = "") {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(kHost) + "\r\n" +
         std::string(headers) + "Connection: close\r\n\r\n";
}

// A browser's upgrade to the WebSocket at /ws, with headers of its own added.
std::string Upgrade(std::string_view headers = "") {
  std::string request = websocket::UpgradeRequest("/ws");
  return request.insert(request.size() - 2, headers);
}

// A client's side of a connection: over TLS through openssl's client (its standard input and
// output), or a socket. What the other side sends is kept; the client is ended with it.
class Connection {
 public:
  // TLS to 127.0.0.1:port, the server's certificate checked for kHost against `authority`.
  Connection(int port, const fs::path& authority, const fs::path& errors) {
    int toClient[2], fromClient[2];
    if (::pipe2(toClient, O_CLOEXEC) != 0) return;
    if (::pipe2(fromClient, O_CLOEXEC) != 0) {
      ::close(toClient[0]);
      ::close(toClient[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toClient[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromClient[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // -quiet: nothing but the connection's data on standard output, and no command letters.
    std::vector<std::string> words = {kOpenssl,
                                      "s_client",
                                      "-connect",
                                      "127.0.0.1:" + std::to_string(port),
                                      "-servername",
                                      std::string(kHost),
                                      "-verify_hostname",
                                      std::string(kHost),
                                      "-CAfile",
                                      authority.string(),
                                      "-verify_return_error",
                                      "-quiet"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&client_, kOpenssl, &actions, &attributes, argv.data(), environ) != 0)
      client_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toClient[0]);
    ::close(fromClient[1]);
    out_ = toClient[1];
    in_ = fromClient[0];
  }
  // The socket `fd`, taken.
  explicit Connection(int fd) : in_(fd), out_(fd) {}
  // Plain TCP to 127.0.0.1:port.
  static std::unique_ptr<Connection> Tcp(int port) {
    return std::make_unique<Connection>(DialLoopback(port));
  }
  ~Connection() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0 && out_ != in_) ::close(out_);
    if (client_ > 0) KillProcessTree(client_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool send(std::string_view bytes) {
    while (!bytes.empty() && out_ >= 0) {
      const ssize_t sent = ::send(out_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // A pipe is no socket: written the pipe's way, SIGPIPE ignored for the test.
      const ssize_t written =
          sent < 0 && errno == ENOTSOCK ? ::write(out_, bytes.data(), bytes.size()) : sent;
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return out_ >= 0;
  }

  // Everything received, once `enough` holds for it, the other side has ended, or the deadline
  // has passed.
  const std::string& receive(const std::function<bool(std::string_view)>& enough) {
    const auto end = Clock::now() + PtyScreen::kDeadline;
    while (in_ >= 0 && !ended_ && !enough(received_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[16384];
      const ssize_t got = ::read(in_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended_ = true;
        break;
      }
      received_.append(buffer, static_cast<std::size_t>(got));
    }
    return received_;
  }
  // Everything the other side sends until it ends the connection.
  const std::string& receiveAll() {
    return receive([](std::string_view) { return false; });
  }
  bool ended() const { return ended_; }

 private:
  pid_t client_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string received_;
  bool ended_ = false;
};

// Whether the IPv6 loopback address can be listened on here.
bool HasIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Debian's nginx with the shipped example in an http block of the test's own (as Debian's
// nginx.conf includes conf.d/), and the program behind it when asked.
class Nginx : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    if (::access(kNginx, X_OK) != 0) GTEST_SKIP() << "no " << kNginx << ": install nginx";
    if (::access(kOpenssl, X_OK) != 0) GTEST_SKIP() << "no " << kOpenssl << ": install openssl";
    if (!fs::exists(kPage / "index.html"))
      GTEST_SKIP() << "the page is not built (" << kPage << "): configure with -DZARN_WEB=ON";
    authority_ = dir() / "zarn.pem";
    const int made =
        RunToEnd({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                  "-nodes", "-days", "2", "-subj", "/CN=" + std::string(kHost), "-addext",
                  "subjectAltName=DNS:" + std::string(kHost), "-keyout",
                  (dir() / "zarn.key").string(), "-out", authority_.string()},
                 dir() / "openssl.out");
    ASSERT_EQ(made, 0) << "openssl req: " << ReadWholeFile(dir() / "openssl.out");
  }

  const fs::path& dir() const { return scratch_.path(); }

  // The example with the test's certificate, ports, page and upstream in place of the
  // machine's; each of them it lacks is a failure.
  ::testing::AssertionResult site(int upstream, std::string& text) const {
    const bool ipv6 = HasIpv6Loopback();
    auto listen = [&](const std::string& address, int port, const char* ssl) {
      return "listen " + address + ":" + std::to_string(port) + ssl + ";";
    };
    const std::pair<std::string, std::string> moves[] = {
        {"listen 443 ssl;", listen("127.0.0.1", https_, " ssl")},
        {"listen [::]:443 ssl;", ipv6 ? listen("[::1]", https_, " ssl") : ""},
        {"listen 80;", listen("127.0.0.1", http_, "")},
        {"listen [::]:80;", ipv6 ? listen("[::1]", http_, "") : ""},
        {"/etc/ssl/certs/zarn.example.pem", authority_.string()},
        {"/etc/ssl/private/zarn.example.key", (dir() / "zarn.key").string()},
        {"/usr/share/zarnapp/web", kPage.string()},
        {"http://127.0.0.1:8023", "http://127.0.0.1:" + std::to_string(upstream)},
    };
    text = ExampleText();
    for (const auto& [from, to] : moves) {
      std::size_t at = text.find(from);
      if (at == text.npos) return ::testing::AssertionFailure() << "the example has no " << from;
      for (; at != text.npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    return ::testing::AssertionSuccess();
  }

  // nginx with the example, its upstream 127.0.0.1:upstream, listening.
  ::testing::AssertionResult start(int upstream) {
    std::string text;
    if (auto made = site(upstream, text); !made) return made;
    std::ofstream(dir() / "zarnapp.conf") << text;
    const std::string d = dir().string();
    std::ofstream(dir() / "nginx.conf")
        << "daemon off;\nworker_processes 1;\npid " << d
        << "/nginx.pid;\nerror_log stderr notice;\n"
        << (::geteuid() == 0 ? "user root;\n" : "")  // the scratch directory is root's alone
        << "events { worker_connections 64; }\nhttp {\n"
        << "  include /etc/nginx/mime.types;\n  default_type application/octet-stream;\n"
        << "  access_log " << d << "/access.log;\n"
        << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
        << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
        << "  scgi_temp_path " << d << "/scgi;\n"
        << "  include " << d << "/zarnapp.conf;\n}\n";
    nginx_.emplace(
        std::vector<std::string>{kNginx, "-p", d + "/", "-c", d + "/nginx.conf", "-e", "stderr"},
        dir() / "nginx.out");
    if (auto listening = nginx_->waitListening(https_); !listening) return listening;
    return nginx_->waitListening(http_);
  }

  // The program behind nginx as the web service's unit runs it, on a port of its own; the port.
  int startProgram() {
    fs::create_directory(dir() / "spool");
    fs::create_directory(dir() / "log");
    const int port = programPort_.port();
    std::vector<std::string> command = {kActivate, "--accept", "--inetd",
                                        "--listen=127.0.0.1:" + std::to_string(port)};
    for (const std::string& word : programCommand()) command.push_back(word);
    program_.emplace(command, dir() / "activate.out");
    return program_->waitListening(port) ? port : -1;
  }
  std::vector<std::string> programCommand() const {
    return InScratch(UnitCommand(kWebUnit), dir());
  }

  std::unique_ptr<Connection> tls() const {
    return std::make_unique<Connection>(https_, authority_, dir() / "s_client.err");
  }

  ScratchDirectory scratch_{"nginx"};
  fs::path authority_;
  // Ports for nginx and for the program behind it.
  ReservedPort httpsPort_, httpPort_, programPort_;
  int https_ = httpsPort_.port();
  int http_ = httpPort_.port();
  std::optional<ServerProcess> program_;
  std::optional<ServerProcess> nginx_;
};

// A file of the page as a browser asks for it.
struct PageCase {
  const char* name;
  const char* path;
  bool gzip;  // the browser takes gzip
  int status;
  const char* type;  // Content-Type, without parameters
  const char* encoding;
  const char* file;  // what the body is, when it is a file of the page as built
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

const PageCase kPageCases[] = {
    {"Page", "/", false, 200, "text/html", "", "index.html"},
    {"PageByName", "/index.html", false, 200, "text/html", "", "index.html"},
    {"Script", "/zarnapp.js", false, 200, "application/javascript", "", "zarnapp.js"},
    {"StyleSheet", "/zarnapp.css", false, 200, "text/css", "", "zarnapp.css"},
    {"PageCompressed", "/", true, 200, "text/html", "gzip", nullptr},
    {"ScriptCompressed", "/zarnapp.js", true, 200, "application/javascript", "gzip", nullptr},
    {"StyleSheetCompressed", "/zarnapp.css", true, 200, "text/css", "gzip", nullptr},
    // Already compressed.
    {"FontAsItIs", "/vga16.woff", true, 200, "font/woff", "", "vga16.woff"},
    {"NothingElse", "/nginx.conf", false, 404, "text/html", "", nullptr},
};

class NginxPage : public Nginx, public ::testing::WithParamInterface<PageCase> {};

TEST_P(NginxPage, ServesThePageOverHttpsForEachBrowserToAskIfItChanged) {
  const PageCase& c = GetParam();
  ASSERT_TRUE(start(Listener().port));  // an upstream nobody answers on: no WebSocket here
  const auto client = tls();
  ASSERT_TRUE(client->send(Get(c.path, c.gzip ? "Accept-Encoding: gzip\r\n" : "")));
  const Message response = ParseMessage(client->receiveAll());
  ASSERT_TRUE(response.complete) << "no response; openssl said: "
                                 << ReadWholeFile(dir() / "s_client.err");
  EXPECT_EQ(response.status(), c.status) << response.start;
  const std::string type = response.value("content-type");
  EXPECT_EQ(type.substr(0, type.find(';')), c.type);
  EXPECT_EQ(response.value("content-encoding"), c.encoding);
  if (c.status == 200) {
    EXPECT_EQ(response.value("cache-control"), "no-cache");
  }
  if (c.file != nullptr) {
    EXPECT_TRUE(response.body == FileBytes(kPage / c.file)) << c.file;
  }
}

INSTANTIATE_TEST_SUITE_P(Nginx, NginxPage, ::testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Nginx, SendsAPlainHttpBrowserToHttpsAtTheSamePlace) {
  ASSERT_TRUE(start(Listener().port));
  const auto client = Connection::Tcp(http_);
  ASSERT_TRUE(client->send(Get("/apply?from=board")));
  const Message response = ParseMessage(client->receiveAll());
  EXPECT_EQ(response.status(), 301) << response.start;
  EXPECT_EQ(response.value("location"), "https://" + std::string(kHost) + "/apply?from=board");
}

// What nginx hands the program is what a browser's upgrade needs, and the caller's address as
// nginx saw it, whatever the caller says it is: the upstream here is the test's own listener.
TEST_F(Nginx, PassesTheUpgradeOnWithTheCallersOwnAddress) {
  Listener upstream;
  ASSERT_GT(upstream.port, 0) << std::strerror(errno);
  ASSERT_TRUE(start(upstream.port));
  const auto client = tls();
  ASSERT_TRUE(client->send(Upgrade("X-Forwarded-For: 203.0.113.9\r\n")));
  const int fd = upstream.accept(PtyScreen::kDeadline);
  ASSERT_GE(fd, 0) << "nginx did not pass the upgrade on";
  Connection proxied(fd);
  const Message request = ParseMessage(proxied.receive(HeadEnded));
  ASSERT_TRUE(request.complete) << "the upgrade as passed on: " << proxied.receive(HeadEnded);
  EXPECT_EQ(request.start, "GET /ws HTTP/1.1");
  EXPECT_EQ(request.values("x-forwarded-for"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(request.value("upgrade"), "websocket");
  EXPECT_EQ(request.value("connection"), "upgrade");
  EXPECT_EQ(request.value("host"), "bbs.example");  // the browser's, without its port
  EXPECT_EQ(request.value("sec-websocket-key"), websocket::kKey);
  EXPECT_EQ(request.value("sec-websocket-version"), "13");
}

// The browser's WebSocket over TLS reaches the program and its frames come back: the upgrade
// answered, telnet's request for the terminal type in a frame, and a terminal type sent in one
// ends the session as the program does for a terminal that cannot show it, in the web log.
TEST_F(Nginx, TakesABrowsersWebSocketOverTlsToTheProgramAndBack) {
  if (::access(kActivate, X_OK) != 0) GTEST_SKIP() << "no " << kActivate << ": install systemd";
  const int program = startProgram();
  ASSERT_GT(program, 0);
  ASSERT_TRUE(start(program));
  const auto client = tls();
  ASSERT_TRUE(client->send(Upgrade()));
  const std::string& received = client->receive(HeadEnded);
  const Message response = ParseMessage(received);
  ASSERT_EQ(response.status(), 101) << received;
  EXPECT_EQ(response.value("sec-websocket-accept"), websocket::kAccept);

  using namespace telnet;
  websocket::ServerFrames frames;
  std::string data;
  std::size_t fed = received.size() - response.body.size();
  client->receive([&](std::string_view bytes) {
    EXPECT_TRUE(frames.feed(bytes.substr(fed)));
    fed = bytes.size();
    data += frames.takeData();
    return data.find(Command(kDo, kTerminalType)) != data.npos;
  });
  ASSERT_NE(data.find(Command(kDo, kTerminalType)), data.npos) << "the program's frames: " << data;
  ASSERT_TRUE(client->send(websocket::Frame(Command(kWill, kTerminalType) +
                                            Sub(kTerminalType, std::string("\0DUMB", 5)))));
  client->receiveAll();
  EXPECT_TRUE(client->ended()) << "the session went on";
  // The caller as nginx names it (the client on loopback), then the session.
  EXPECT_EQ(LogLines(OptionValue(programCommand(), "--log")),
            (std::vector<std::string>{"node 0: caller 127.0.0.1 (through 127.0.0.1)",
                                      "node 0: terminal type \"DUMB\" cannot show this"}));
}

// As many sessions at once from one address as the example allows, and not one more; a place
// that frees takes the next caller.
TEST_F(Nginx, HoldsEachAddressToTheSessionsTheExampleAllows) {
  if (::access(kActivate, X_OK) != 0) GTEST_SKIP() << "no " << kActivate << ": install systemd";
  const long allowed = ExampleNumber("limit_conn zarnapp_callers");
  ASSERT_GT(allowed, 0) << "no limit_conn on the sessions in the example";
  const int program = startProgram();
  ASSERT_GT(program, 0);
  ASSERT_TRUE(start(program));
  auto call = [&] {
    auto client = tls();
    client->send(Upgrade());
    const int status = ParseMessage(client->receive(HeadEnded)).status();
    return std::pair{status, std::move(client)};
  };
  std::vector<std::unique_ptr<Connection>> sessions;
  for (long i = 0; i < allowed; ++i) {
    auto [status, client] = call();
    ASSERT_EQ(status, 101) << "session " << i + 1;
    sessions.push_back(std::move(client));
  }
  EXPECT_EQ(call().first, 503) << "one more than " << allowed;

  sessions.pop_back();  // its caller leaves
  const auto end = Clock::now() + PtyScreen::kDeadline;
  int status = 0;
  while (status != 101 && Clock::now() < end) {
    auto [answer, client] = call();
    status = answer;
    if (status == 101) sessions.push_back(std::move(client));
  }
  EXPECT_EQ(status, 101) << "the place that freed was not taken";
}

TEST(NginxExample, ProxiesToTheWebSocketsPort) {
  const long port = ExampleNumber("proxy_pass http://127.0.0.1:");
  ASSERT_GT(port, 0) << "no proxy_pass to loopback in the example";
  EXPECT_EQ(std::to_string(port), UnitSetting("zarnapp-web.socket", "ListenStream"));
}

}  // namespace

}  // namespace zarn
