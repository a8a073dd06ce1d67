#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn {

// The example applicant: the answers typed in the order asked, the application file they give
// and the keys of a whole run. Apart from the pseudo-terminal harness, so that tests of the
// in-memory machine type the same run.
struct Answers {
  std::string handle = "moth";
  std::string ac = "1";
  std::string abbreviation = "mo";
  std::string position = "ans";
  std::string yearsDrawing = "3";
  std::string pastAffiliations = "none";
  std::string currentAffiliations = "none";
  std::string releaseMonthly = "y";
  std::string piecesPerMonth = "2";
  std::string reason1 = "i like the art";
  std::string reason2 = "i draw every day";
  std::string reason3 = "i want to learn";
};

// Each prompt with its answer, in the order asked.
std::vector<std::pair<std::string_view, const std::string*>> AnswerSteps(const Answers& a);
std::string ExampleApplication();  // the 640 bytes of MO-ZARN.APP for the default Answers
// The whole run as bytes, for a redirected standard input or a scripted keyboard: a key for the
// first key wait, each answer ended by Enter, a key for each of the other two waits.
std::string RedirectedRun(const Answers& answers = {});

}  // namespace zarn
