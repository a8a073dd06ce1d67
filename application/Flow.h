#pragma once

namespace zarn {

class Machine;

// The program's run, stage by stage, from the first screen clear to the sign-off.
void RunProgramFlow(Machine& m);

}  // namespace zarn
