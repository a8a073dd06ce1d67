#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zarn {

// Why something was refused, in words for the log and standard error.
struct Refusal {
  std::string why;
  bool operator==(const Refusal&) const = default;
};

// A value, or why there is none. The one way a step that may be refused says so.
template <class T>
using Refusable = std::variant<T, Refusal>;

// The refusal, when there is one.
template <class T>
const Refusal* RefusalOf(const Refusable<T>& result) {
  return std::get_if<Refusal>(&result);
}

// A step that gives nothing but may be refused: none when it went through.
using Check = std::optional<Refusal>;

}  // namespace zarn
