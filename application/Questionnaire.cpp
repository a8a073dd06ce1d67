#include "application/Questionnaire.h"

#include "application/ApplicationAnswers.h"
#include "services/AnswerReader.h"
#include "services/Machine.h"

namespace zarn {

void RunQuestionnaire(Machine& m, ApplicationAnswers& a) {
  using AnswerReader::askSingle;
  using AnswerReader::askText;
  a.handle = askText(m.at(), "handle: ");
  a.ac = askSingle(m.at(), "ac: ");
  for (;;) {
    a.abbreviation = askText(m.at(), "handle abbreviation (2 letters): ");
    if (a.abbreviation.size() == 2) break;
    m.at().screenWriter.printLine("it's gotta be 2 letters, phoo!");
  }
  a.position = askText(m.at(), "position applying for (ans/asc/rip/mods/coder): ");
  a.yearsDrawing = askSingle(m.at(), "years drawing (if any): ");
  a.pastAffiliations = askText(m.at(), "past affiliations: ");
  a.currentAffiliations = askText(m.at(), "current affiliations: ");
  a.releaseMonthly = askText(m.at(), "can you release something every month (y/n)? ");
  a.piecesPerMonth = askSingle(m.at(), "how many pieces per month: ");
  m.at().screenWriter.printLine("why are you applying to zarn?  (you have 3 lines)");
  a.reason1 = askText(m.at(), "1: ");
  a.reason2 = askText(m.at(), "2: ");
  a.reason3 = askText(m.at(), "3: ");
}

}  // namespace zarn
