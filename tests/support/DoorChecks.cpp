#include "tests/support/DoorChecks.h"

#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "tests/support/ExampleRun.h"
#include "tests/support/PtyProcess.h"

namespace zarn {

std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> LogLines(const std::filesystem::path& log) {
  std::vector<std::string> lines;
  std::istringstream in(ReadWholeFile(log));
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ zarnapp\[\d+\]: (.*))");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    lines.push_back(std::regex_match(line, m, stamp) ? m[1].str() : "unstamped: " + line);
  }
  return lines;
}

std::string StartLine(const Caller& c) {
  return "node " + std::to_string(c.node) + ": start, user \"" + c.handle + "\" (\"" + c.realName +
         "\", record " + std::to_string(c.record) + ")";
}

std::vector<std::string> ExpectApplications(const std::filesystem::path& spool,
                                            const Caller& caller, std::size_t count) {
  const std::regex name(R"((\d{4})(\d\d)(\d\d)T(\d\d)(\d\d)(\d\d)Z-n)" +
                        std::to_string(caller.node) + R"((\.\d{3})?-MO-ZARN\.APP)");
  std::vector<std::string> applications;
  for (const std::string& file : Listing(spool)) {
    if (file.ends_with(".json")) continue;
    std::smatch m;
    if (!std::regex_match(file, m, name)) {
      ADD_FAILURE() << "not an application's name: " << file;
      continue;
    }
    applications.push_back(file);
    EXPECT_EQ(ReadWholeFile(spool / file), ExampleApplication()) << file;
    std::string record = ReadWholeFile(spool / (file + ".json"));
    record = std::regex_replace(record, std::regex(R"("version": "\d+\.\d+\.\d+")"),
                                "\"version\": \"V\"");
    EXPECT_EQ(record,
              "{\n  \"userRecord\": " + std::to_string(caller.record) + ",\n  \"handle\": \"" +
                  caller.handle + "\",\n  \"realName\": \"" + caller.realName +
                  "\",\n  \"node\": " + std::to_string(caller.node) + ",\n  \"bbsName\": \"" +
                  caller.bbsName + "\",\n  \"time\": \"" + m[1].str() + "-" + m[2].str() + "-" +
                  m[3].str() + "T" + m[4].str() + ":" + m[5].str() + ":" + m[6].str() +
                  "Z\",\n  \"connection\": \"" + caller.connection +
                  "\",\n  \"version\": \"V\",\n  \"applicationFile\": \"" + file + "\"\n}\n")
        << file;
  }
  EXPECT_EQ(applications.size(), count);
  EXPECT_EQ(Listing(spool).size(), 2 * applications.size()) << "a record for each, nothing else";
  return applications;
}

::testing::AssertionResult AnswerToTheEnd(PtyScreen& pty) {
  if (auto typed = TypeQuestionnaire(pty); !typed) return typed;
  pty.type(" ");
  if (auto closing = WaitForKeyBanner(pty, 16); !closing) return closing;
  pty.type(" ");
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult RunThrough(PtyScreen& pty, PtyScreen& program) {
  if (auto answered = AnswerToTheEnd(pty); !answered) return answered;
  const ExitResult result = program.waitExit();
  if (result.ended && result.signal == 0 && result.code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the run ended with " << result.describe();
}

std::optional<std::string> TelnetClient() {
  for (const char* path : {"/usr/bin/telnet", "/usr/bin/inetutils-telnet"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return std::nullopt;
}

Launch TelnetDial(int port) {
  Launch dial;
  dial.args = {"-E", "127.0.0.1", std::to_string(port)};
  dial.boldIsBright = true;
  return dial;
}

}  // namespace zarn
