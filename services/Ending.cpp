#include "services/Ending.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <thread>

#include "services/Channels.h"
#include "services/Machine.h"
#include "services/RunTimeError.h"

namespace zarn {

namespace {

constexpr std::string_view kModuleName = "ZAZOVAZ ";
constexpr auto kPauseDelay = std::chrono::milliseconds(200);

// The report's line breaks also move the direct-output cursor, without scrolling.
void followLineBreaks(Machine& m, int count) {
  WriterPosition p = m.screenWriter.position();
  for (int i = 0; i < count; ++i) p = {p.row < 24 ? p.row + 1 : 24, 1};
  m.screenWriter.setPosition(p);
}

// Segment and offset of the failing statement: each source file is a code segment of its
// own (named by the file's base name, so the address does not depend on where the program
// was built), and the offset grows with the statement's line.
std::string Location(const Statement& statement) {
  std::string_view file = statement.file;
  file.remove_prefix(std::min(file.size(), file.find_last_of('/') + 1));
  unsigned segment = 0x1D3E;
  for (const char c : file) segment = (segment * 31 + static_cast<unsigned char>(c)) & 0xFFFFu;
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", segment,
                (0x0040u + statement.line * 0x0Bu) & 0xFFFFu);
  return text;
}

void WriteErrorReport(Machine& m, ErrorNumber number) {
  std::string report = "\r\n";
  report += ErrorMessage(number);
  report += " in ";
  report += "module ";
  report += kModuleName;
  report += " at address ";
  report += Location(m.statement);
  report += "\r\n";
  m.writeStandardOutput(report);
}

void ExitPause(Machine& m) {
  m.writeStandardOutput("\r\nHit any key to return to system");
  m.present();
  std::this_thread::sleep_for(kPauseDelay);
  m.keyboard.discardWaiting();
  (void)m.keyboard.read();
  m.writeStandardOutput("\r\n");
}

}  // namespace

void EndProgram() {
  throw ProgramEnd{};
}

void BreakStop(Machine& m) {
  m.keyboard.discardWaiting();
  m.writeStandardOutput("*Break*");
  throw BreakStopped{};
}

SessionEnd EndOf(const std::exception_ptr& stop) {
  using Reason = SessionEnd::Reason;
  if (!stop) return {};
  try {
    std::rethrow_exception(stop);
  } catch (const ProgramEnd&) {
  } catch (const BreakStopped&) {
    return {Reason::BreakStop};
  } catch (const RunTimeError& e) {
    return {Reason::RunTimeError, e.number};
  } catch (const std::bad_alloc&) {
    return {Reason::RunTimeError, ErrorNumber::OutOfMemory};
  }
  return {};
}

int FinishRun(Machine& m, const std::exception_ptr& stop) {
  const SessionEnd end = EndOf(stop);
  const int status = EndingOf(end.reason).status;
  int lineBreaks = 0;
  if (end.reason == SessionEnd::Reason::RunTimeError) {
    WriteErrorReport(m, end.error);
    lineBreaks = 2;
  }
  try {
    // A run stopped midway never commits a spooled file it was still writing.
    if (status == 0)
      CloseAllChannels(m);
    else
      AbandonChannels(m);
  } catch (const RunTimeError&) {
    // A file that fails again while the ending closes it keeps what it took; the run is
    // already ending with its first error.
  }
  if (status != 0 && m.streams.inputIsConsole && m.streams.outputIsConsole) {
    ExitPause(m);
    lineBreaks += 2;
  }
  followLineBreaks(m, lineBreaks);
  m.screen.showCursor(CursorShape::Underline);
  m.present();
  return status;
}

}  // namespace zarn
