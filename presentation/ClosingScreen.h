#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

class Machine;

// The dial-up number of the group's bulletin board, shown on the closing screen. Fictional:
// numbers 555-0100 to 555-0199 are set aside for fiction and reach no one.
inline constexpr std::string_view BoardDialUpNumber = "555-555-0195";

// The closing screen: the outline logo, two rules around the group's line, and what to do with the
// application file. Drawn from row 1 of a cleared screen it leaves the cursor at row 16,
// column 1.
namespace ClosingScreen {

// The 13 lines, in the order they are written.
std::vector<std::string> lines();
void draw(Machine& m, int channel);

}  // namespace ClosingScreen

}  // namespace zarn
