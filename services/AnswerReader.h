#pragma once
#include <string>
#include <string_view>

class Machine;

namespace AnswerReader {
// Shows the prompt, reads a line and returns it as one text answer; asks again with
// "Redo from start" until the line is well formed.
std::string askText(Machine& m, std::string_view prompt);
// The same for a Single answer, with "Overflow" and "Type mismatch" before "Redo from start".
float askSingle(Machine& m, std::string_view prompt);
}  // namespace AnswerReader
