#include "application/ApplicationFile.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "services/Channels.h"
#include "services/FormatSingle.h"
#include "services/Machine.h"

namespace zarn {

namespace {

constexpr int kChannel = 1;

std::string NumberItem(float value) {
  return FormatSingle(value) + " ";
}

}  // namespace

void WriteApplicationFile(Machine& m, const ApplicationAnswers& a) {
  const std::string rule(80, '-');
  // Each line is a statement of its own, for the location of a failed write.
  const auto line = [&m](std::initializer_list<std::string_view> items,
                         const char* file = __builtin_FILE(), unsigned at = __builtin_LINE()) {
    PrintToChannel(m.at(file, at), kChannel, items, true);
  };
  // The labels are the group's format: "applicaton", and no blank after the colon of line 5
  // nor around the count of line 9, since the number items bring their own.
  OpenOutputChannel(m.at(), a.fileName, kChannel);
  line({rule});
  line({"zarn applicaton for ", a.handle});
  line({rule});
  line({"applying for: ", a.position});
  line({"years drawing (if any):", NumberItem(a.yearsDrawing)});
  line({"past affiliations: ", a.pastAffiliations});
  line({"current affiliations: ", a.currentAffiliations});
  line({"can they release something each month? ", a.releaseMonthly});
  line({a.handle, " can release", NumberItem(a.piecesPerMonth), "pieces per month."});
  line({});
  line({"reason(s) for applying to zarn:"});
  line({a.reason1});
  line({a.reason2});
  line({a.reason3});
  line({rule});
  line({"end of application"});
  line({rule});
  CloseChannels(m.at(), {kChannel});
}

}  // namespace zarn
