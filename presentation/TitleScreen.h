#pragma once
#include <string_view>
#include <vector>

namespace zarn {

class Machine;

// The title screen: the drawing of the group's name, then the two rules with the program's
// banner between them and the ornament hanging below. Drawn from row 1 of a cleared screen it
// leaves the cursor at row 17, column 1.
namespace TitleScreen {

// The 14 lines, in the order they are written.
std::vector<std::string_view> lines();
void draw(Machine& m, int channel);

}  // namespace TitleScreen

}  // namespace zarn
