#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

class Machine;

namespace AnswerReader {
// Shows the prompt, reads a line and returns it as one text answer; asks again with
// "Redo from start" until the line is well formed.
std::string askText(Machine& m, std::string_view prompt);
// The same for a Single answer, with "Overflow" and "Type mismatch" before "Redo from start".
float askSingle(Machine& m, std::string_view prompt);

// The conversions of a finished line, apart from the screen.

// The text answer of a line, or nothing when the line is malformed.
std::optional<std::string> convertText(std::string_view line);

enum class Outcome : unsigned char { Value, Malformed, Overflow, TypeMismatch };

struct SingleConversion {
  Outcome outcome = Outcome::Value;
  float value = 0.0f;  // set only with Outcome::Value
};

// The Single answer of a line. A malformed line wins over Overflow, and Overflow over Type
// mismatch.
SingleConversion convertSingle(std::string_view line);
}  // namespace AnswerReader

}  // namespace zarn
