#pragma once

// The memory programming interface (MpiModel.h) on a pseudo-terminal (PtyDevice.h):
//
//     sim::MpiSimulator mpi;
//     mpi.LinkAs(portsDir + "/COM4");
//     mpi.SetLocation(1, sim::MpiSimulator::Image(0x12345678, 0x05, 258));
//     ... the program reads ...
//     QCOMPARE(sim::WithoutRetries(mpi.Reads()).first(), 1);

#include "support/sim/MpiModel.h"
#include "support/sim/PtyDevice.h"

namespace sim {
using MpiSimulator = Simulator<MpiModel>;
} // namespace sim
