#pragma once
#include <ostream>

#include "services/RunTimeError.h"

namespace zarn {

// How a failing test shows an error number: the number and its message.
inline void PrintTo(ErrorNumber number, std::ostream* os) {
  *os << static_cast<int>(number) << " (" << ErrorMessage(number) << ")";
}

}  // namespace zarn
