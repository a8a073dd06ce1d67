#include "application/Flow.h"

#include "application/ApplicationAnswers.h"
#include "application/ApplicationFile.h"
#include "application/Questionnaire.h"
#include "presentation/ClosingScreen.h"
#include "presentation/ConsoleChannel.h"
#include "presentation/KeyPrompt.h"
#include "presentation/SignOff.h"
#include "presentation/TitleScreen.h"
#include "services/Channels.h"
#include "services/Ending.h"
#include "services/Machine.h"

namespace {
// Marks the statement about to run, so an error report can name where the run failed. The
// line of the call is taken with the builtin both compilers offer (clang 14 with libstdc++
// has no std::source_location).
Machine& at(Machine& m, unsigned line = __builtin_LINE()) {
  m.statement = line;
  return m;
}
}  // namespace

void RunProgramFlow(Machine& m) {
  ApplicationAnswers answers;

  at(m).screenWriter.clearScreen();
  const int titleChannel = ConsoleChannel::open(at(m));
  TitleScreen::draw(at(m), titleChannel);
  KeyPrompt(at(m));

  at(m).screenWriter.clearScreen();
  TitleScreen::draw(at(m), titleChannel);
  at(m).screenWriter.locate(17, 1);
  RunQuestionnaire(at(m), answers);
  at(m).screenWriter.printLine("");
  KeyPrompt(at(m));

  answers.fileName = answers.abbreviation + "-ZARN.APP";
  CloseChannels(at(m), {1});
  WriteApplicationFile(at(m), answers);

  at(m).screenWriter.clearScreen();
  const int closingChannel = ConsoleChannel::open(at(m));
  ClosingScreen::draw(at(m), closingChannel);
  ConsoleChannel::close(at(m), closingChannel);
  KeyPrompt(at(m));

  at(m).screenWriter.clearScreen();
  SignOff(at(m));
  EndProgram();
}
