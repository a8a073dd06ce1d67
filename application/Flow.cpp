#include "application/Flow.h"

#include "services/Machine.h"

void RunProgramFlow(Machine& m) { (void)m; }
