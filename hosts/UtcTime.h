#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace zarn {

// A moment as the spool, the session record and the log write it: UTC, to the second.
using UtcSeconds = std::chrono::sys_seconds;

// Where the time comes from: the system's clock (UtcNow), or a fixed one in tests.
using UtcClock = std::function<UtcSeconds()>;
UtcSeconds UtcNow();

// ISO 8601 in its extended form, "2026-12-24T05:30:12Z".
std::string IsoUtcText(UtcSeconds t);

// ISO 8601 in its basic form, "20261224T053012Z": no separators, so it sorts and fits a file
// name.
std::string CompactUtcText(UtcSeconds t);

}  // namespace zarn
