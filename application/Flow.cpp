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

namespace zarn {

void RunProgramFlow(Machine& m) {
  ApplicationAnswers answers;

  m.at().screenWriter.clearScreen();
  const int titleChannel = ConsoleChannel::open(m.at());
  TitleScreen::draw(m.at(), titleChannel);
  KeyPrompt(m.at());

  m.at().screenWriter.clearScreen();
  TitleScreen::draw(m.at(), titleChannel);
  m.at().screenWriter.locate(17, 1);
  RunQuestionnaire(m.at(), answers);
  m.at().screenWriter.printLine("");
  KeyPrompt(m.at());

  answers.fileName = answers.abbreviation + "-ZARN.APP";
  CloseChannels(m.at(), {1});
  WriteApplicationFile(m.at(), answers);

  m.at().screenWriter.clearScreen();
  const int closingChannel = ConsoleChannel::open(m.at());
  ClosingScreen::draw(m.at(), closingChannel);
  ConsoleChannel::close(m.at(), closingChannel);
  KeyPrompt(m.at());

  m.at().screenWriter.clearScreen();
  SignOff(m.at());
  EndProgram();
}

}  // namespace zarn
