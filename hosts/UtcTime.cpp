#include "hosts/UtcTime.h"

#include <cstdio>

namespace zarn {

namespace {

std::string Format(UtcSeconds t, const char* pattern) {
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(t - day);
  char text[32];
  std::snprintf(text, sizeof text, pattern, static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace

UtcSeconds UtcNow() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::string IsoUtcText(UtcSeconds t) {
  return Format(t, "%04d-%02u-%02uT%02d:%02d:%02dZ");
}

std::string CompactUtcText(UtcSeconds t) {
  return Format(t, "%04d%02u%02uT%02d%02d%02dZ");
}

}  // namespace zarn
