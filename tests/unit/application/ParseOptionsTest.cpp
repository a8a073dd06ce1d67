#include "application/Options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zarn {

namespace {

using namespace std::chrono_literals;
using Action = Options::Action;

Refusable<Options> ParsedOrRefused(std::vector<std::string> args) {
  args.insert(args.begin(), "zarnapp");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseOptions(static_cast<int>(argv.size()), argv.data());
}

// The options of a command line that must be taken.
Options Parsed(std::vector<std::string> args) {
  const Refusable<Options> r = ParsedOrRefused(std::move(args));
  if (const Refusal* refused = RefusalOf(r)) ADD_FAILURE() << refused->why;
  return std::holds_alternative<Options>(r) ? std::get<Options>(r) : Options{};
}

// What a command line sets for door mode.
struct DoorCase {
  const char* name;
  std::vector<std::string> args;
  std::string dropFile{};
  bool telnet = false;
  bool websocket = false;
  bool door = false;  // a door session, with or without a drop file or telnet
  std::string spool = ".";
  std::string log{};
  std::optional<std::chrono::seconds> idle = 10min;
  std::string onApplication{};
  std::optional<std::chrono::seconds> maximum = 60min;
  std::vector<std::string> origins{};
};

void PrintTo(const DoorCase& c, std::ostream* os) {
  *os << c.name;
}

const DoorCase kDoorCases[] = {
    {.name = "Local", .args = {}},
    {.name = "DropFile",
     .args = {"--door", "/bbs/node3/DOOR32.SYS"},
     .dropFile = "/bbs/node3/DOOR32.SYS",
     .door = true},
    {.name = "TelnetAlone", .args = {"--telnet"}, .telnet = true, .door = true},
    {.name = "WebSocketAlone", .args = {"--websocket"}, .websocket = true, .door = true},
    {.name = "WebSocketFromOneOrigin",
     .args = {"--websocket", "--origin", "HTTPS://BBS.Example:443"},
     .websocket = true,
     .door = true,
     .origins = {"https://bbs.example"}},
    {.name = "WebSocketFromOrigins",
     .args = {"--websocket", "--origin=https://bbs.example,http://[::1]:8080,http://localhost"},
     .websocket = true,
     .door = true,
     .origins = {"https://bbs.example", "http://[::1]:8080", "http://localhost"}},
    {.name = "LastOriginsCount",
     .args = {"--websocket", "--origin", "https://a.example", "--origin", "https://b.example"},
     .websocket = true,
     .door = true,
     .origins = {"https://b.example"}},
    // An SSH account's forced command: the caller is on this terminal.
    {.name = "SpoolAlone",
     .args = {"--spool", "/var/spool/zarnapp"},
     .door = true,
     .spool = "/var/spool/zarnapp"},
    {.name = "LogAlone", .args = {"--baud", "0", "--log", "z.log"}, .door = true, .log = "z.log"},
    {.name = "IdleAlone", .args = {"--idle", "5"}, .door = true, .idle = 300s},
    {.name = "MaximumAlone", .args = {"--max-minutes", "15"}, .door = true, .maximum = 15min},
    {.name = "NoMaximum",
     .args = {"--telnet", "--max-minutes=0"},
     .telnet = true,
     .door = true,
     .maximum = std::nullopt},
    {.name = "CommandAlone",
     .args = {"--on-application", "true"},
     .door = true,
     .onApplication = "true"},
    {.name = "Everything",
     .args = {"--door=door.sys", "--telnet", "--spool", "/var/spool/zarn", "--log=/var/log/z.log",
              "--idle", "3", "--on-application", "/usr/local/bin/zarn-mail sysop@example.org"},
     .dropFile = "door.sys",
     .telnet = true,
     .door = true,
     .spool = "/var/spool/zarn",
     .log = "/var/log/z.log",
     .idle = 180s,
     .onApplication = "/usr/local/bin/zarn-mail sysop@example.org"},
    {.name = "IdleZeroIsNone",
     .args = {"--telnet", "--idle", "0"},
     .telnet = true,
     .door = true,
     .idle = std::nullopt},
    {.name = "IdleZeroWithPlaces",
     .args = {"--telnet", "--idle=0.000"},
     .telnet = true,
     .door = true,
     .idle = std::nullopt},
    {.name = "IdleFraction",
     .args = {"--telnet", "--idle", "0.05"},
     .telnet = true,
     .door = true,
     .idle = 3s},
    {.name = "IdleRoundedToSeconds",
     .args = {"--telnet", "--idle", "1.2345"},
     .telnet = true,
     .door = true,
     .idle = 74s},
    {.name = "IdleOfASecondRoundedUp",
     .args = {"--telnet", "--idle", "0.009"},
     .telnet = true,
     .door = true,
     .idle = 1s},
    {.name = "IdleOfADay",
     .args = {"--telnet", "--idle", "1440"},
     .telnet = true,
     .door = true,
     .idle = 86400s},
    {.name = "IdleOfADayWithPlaces",
     .args = {"--telnet", "--idle", "1440.000000"},
     .telnet = true,
     .door = true,
     .idle = 86400s},
    {.name = "LastOneCounts",
     .args = {"--door", "a", "--door", "b", "--spool", "x", "--spool", "y"},
     .dropFile = "b",
     .door = true,
     .spool = "y"},
};

class DoorOptions : public ::testing::TestWithParam<DoorCase> {};

TEST_P(DoorOptions, SetWhatTheyName) {
  const DoorCase& c = GetParam();
  const Options o = Parsed(c.args);
  ASSERT_EQ(o.action, Action::Run);
  EXPECT_EQ(o.dropFile, c.dropFile);
  EXPECT_EQ(o.telnet, c.telnet);
  EXPECT_EQ(o.websocket, c.websocket);
  EXPECT_EQ(o.doorMode(), c.door);
  EXPECT_EQ(o.door.spoolDirectory, c.spool);
  EXPECT_EQ(o.logFile, c.log);
  EXPECT_EQ(o.idleLimit, c.idle);
  EXPECT_EQ(o.door.onApplication, c.onApplication);
  EXPECT_EQ(o.sessionLimit, c.maximum);
  EXPECT_EQ(o.origins, c.origins);
}

INSTANTIATE_TEST_SUITE_P(Options, DoorOptions, ::testing::ValuesIn(kDoorCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // the whole line
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

const BadCase kBadCases[] = {
    {"DoorWithoutFile", {"--door"}, "option --door needs a value"},
    {"DoorEmpty", {"--door="}, "option --door needs a value"},
    {"TelnetWithValue", {"--telnet=yes"}, "option --telnet takes no value"},
    {"SpoolEmpty", {"--telnet", "--spool", ""}, "option --spool needs a value"},
    {"LogEmpty", {"--telnet", "--log="}, "option --log needs a value"},
    {"CommandEmpty", {"--telnet", "--on-application", ""}, "option --on-application needs a value"},
    {"IdleEmpty", {"--telnet", "--idle="}, "bad --idle value: "},
    {"IdleNegative", {"--telnet", "--idle", "-1"}, "bad --idle value: -1"},
    {"IdleBeyondADay", {"--telnet", "--idle", "1440.000001"}, "bad --idle value: 1440.000001"},
    {"IdleFarBeyondADay", {"--telnet", "--idle", "99999"}, "bad --idle value: 99999"},
    {"IdleBelowASecond", {"--telnet", "--idle", "0.008"}, "bad --idle value: 0.008"},
    {"IdleTooManyPlaces", {"--telnet", "--idle", "0.0000001"}, "bad --idle value: 0.0000001"},
    {"IdleDotWithoutPlaces", {"--telnet", "--idle", "5."}, "bad --idle value: 5."},
    {"IdleDotFirst", {"--telnet", "--idle", ".5"}, "bad --idle value: .5"},
    {"IdleExponent", {"--telnet", "--idle", "1e2"}, "bad --idle value: 1e2"},
    {"IdleComma", {"--telnet", "--idle", "0,5"}, "bad --idle value: 0,5"},
    {"MaximumEmpty", {"--telnet", "--max-minutes="}, "bad --max-minutes value: "},
    {"MaximumBeyondADay", {"--max-minutes", "1441"}, "bad --max-minutes value: 1441"},
    {"OriginEmpty", {"--websocket", "--origin="}, "bad --origin value: "},
    {"OriginWithoutScheme",
     {"--websocket", "--origin", "bbs.example"},
     "bad --origin value: bbs.example"},
    {"OriginWithAPath",
     {"--websocket", "--origin", "https://bbs.example/"},
     "bad --origin value: https://bbs.example/"},
    {"OriginOfAnotherScheme",
     {"--websocket", "--origin", "wss://bbs.example"},
     "bad --origin value: wss://bbs.example"},
    {"OriginsWithAnEmptyOne",
     {"--websocket", "--origin", "https://bbs.example,"},
     "bad --origin value: https://bbs.example,"},
    {"OriginsWithABadOne",
     {"--websocket", "--origin", "https://a.example,https://b.example:0x1"},
     "bad --origin value: https://a.example,https://b.example:0x1"},
};

class BadDoorOption : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDoorOption, IsOneLineSayingWhatWasWrong) {
  const BadCase& c = GetParam();
  const Refusable<Options> r = ParsedOrRefused(c.args);
  ASSERT_NE(RefusalOf(r), nullptr);
  EXPECT_EQ(RefusalOf(r)->why, c.error);
}

INSTANTIATE_TEST_SUITE_P(Options, BadDoorOption, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every option the usage lists is one the parser knows, and the usage lists each of the
// options this table of command lines uses.
TEST(Options, TheUsageListsTheOptionsTheParserTakes) {
  std::set<std::string> listed;
  std::istringstream usage(Usage());
  for (std::string line; std::getline(usage, line);) {
    if (!line.starts_with("  --")) continue;
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    listed.insert(name);
    const Refusable<Options> r = ParsedOrRefused({name});
    if (const Refusal* refused = RefusalOf(r)) {
      EXPECT_EQ(refused->why, "option " + name + " needs a value");
    }
  }
  for (const char* name :
       {"--baud", "--charset", "--color", "--help", "--version", "--door", "--telnet", "--spool",
        "--log", "--idle", "--max-minutes", "--on-application", "--websocket", "--origin"})
    EXPECT_EQ(listed.count(name), 1u) << name;
}

TEST(Options, HelpAndVersionNeedNoDoor) {
  EXPECT_EQ(Parsed({"--spool", "/tmp", "--help"}).action, Action::Help);
  EXPECT_EQ(Parsed({"--version", "--idle", "1"}).action, Action::Version);
}

// Whether --baud was given: only then does it win over a drop file's serial line rate.
TEST(Options, TellWhetherTheBaudWasGiven) {
  const struct {
    std::vector<std::string> args;
    bool given;
  } cases[] = {
      {{}, false},
      {{"--door", "DOOR.SYS"}, false},
      {{"--baud", "14400"}, true},
      {{"--door", "DOOR.SYS", "--baud=0"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.args).baudGiven, c.given) << c.args.size();
}

}  // namespace

}  // namespace zarn
