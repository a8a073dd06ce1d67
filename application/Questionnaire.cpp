#include "application/Questionnaire.h"

#include "application/ApplicationAnswers.h"
#include "services/AnswerReader.h"
#include "services/Machine.h"

void RunQuestionnaire(Machine& m, ApplicationAnswers& a) {
  using AnswerReader::askSingle;
  using AnswerReader::askText;
  a.handle = askText(m, "handle: ");
  a.ac = askSingle(m, "ac: ");
  for (;;) {
    a.abbreviation = askText(m, "handle abbreviation (2 letters): ");
    if (a.abbreviation.size() == 2) break;
    m.screenWriter.printLine("it's gotta be 2 letters, phoo!");
  }
  a.position = askText(m, "position applying for (ans/asc/rip/mods/coder): ");
  a.yearsDrawing = askSingle(m, "years drawing (if any): ");
  a.pastAffiliations = askText(m, "past affiliations: ");
  a.currentAffiliations = askText(m, "current affiliations: ");
  a.releaseMonthly = askText(m, "can you release something every month (y/n)? ");
  a.piecesPerMonth = askSingle(m, "how many pieces per month: ");
  m.screenWriter.printLine("why are you applying to zarn?  (you have 3 lines)");
  a.reason1 = askText(m, "1: ");
  a.reason2 = askText(m, "2: ");
  a.reason3 = askText(m, "3: ");
}
