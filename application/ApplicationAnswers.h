#pragma once
#include <string>

namespace zarn {

// The applicant's answers, filled by the questionnaire and read by the application file.
// Text fields hold CP437 bytes.
struct ApplicationAnswers {
  std::string handle;
  float ac = 0;
  std::string abbreviation;
  std::string position;
  float yearsDrawing = 0;
  std::string pastAffiliations;
  std::string currentAffiliations;
  std::string releaseMonthly;
  float piecesPerMonth = 0;
  std::string reason1;
  std::string reason2;
  std::string reason3;
  std::string fileName;
};

}  // namespace zarn
