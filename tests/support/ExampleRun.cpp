#include "tests/support/ExampleRun.h"

namespace zarn {

std::vector<std::pair<std::string_view, const std::string*>> AnswerSteps(const Answers& a) {
  return {{"handle: ", &a.handle},
          {"ac: ", &a.ac},
          {"handle abbreviation (2 letters): ", &a.abbreviation},
          {"position applying for (ans/asc/rip/mods/coder): ", &a.position},
          {"years drawing (if any): ", &a.yearsDrawing},
          {"past affiliations: ", &a.pastAffiliations},
          {"current affiliations: ", &a.currentAffiliations},
          {"can you release something every month (y/n)? ", &a.releaseMonthly},
          {"how many pieces per month: ", &a.piecesPerMonth},
          {"1: ", &a.reason1},
          {"2: ", &a.reason2},
          {"3: ", &a.reason3}};
}

std::string ExampleApplication() {
  const std::string rule(80, '-');
  std::string file;
  for (const std::string& line : {
           rule,
           std::string("zarn applicaton for moth"),
           rule,
           std::string("applying for: ans"),
           std::string("years drawing (if any): 3 "),
           std::string("past affiliations: none"),
           std::string("current affiliations: none"),
           std::string("can they release something each month? y"),
           std::string("moth can release 2 pieces per month."),
           std::string(),
           std::string("reason(s) for applying to zarn:"),
           std::string("i like the art"),
           std::string("i draw every day"),
           std::string("i want to learn"),
           rule,
           std::string("end of application"),
           rule,
       }) {
    file += line + "\r\n";
  }
  return file;
}

std::string RedirectedRun(const Answers& answers) {
  std::string bytes = "k";
  for (const auto& step : AnswerSteps(answers)) bytes += *step.second + "\r";
  return bytes + "kk";
}

}  // namespace zarn
