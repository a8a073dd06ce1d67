#pragma once

namespace zarn {

class Machine;
struct ApplicationAnswers;

// Asks the twelve questions from the direct-output cursor downward and fills every answer
// but the file name. The abbreviation is asked until it has exactly two bytes.
void RunQuestionnaire(Machine& m, ApplicationAnswers& answers);

}  // namespace zarn
