#pragma once

// The programming key (KeyModel.h) on a pseudo-terminal (PtyDevice.h):
//
//     sim::KeySimulator key;
//     key.LinkAs(portsDir + "/COM2");
//     sim::Transmitter tx; tx.channels = 4;
//     key.SetTransmitter(tx);
//     ... the program loads the settings window ...
//     QCOMPARE(key.Commands().first().baud, 19200);

#include "support/sim/KeyModel.h"
#include "support/sim/PtyDevice.h"

namespace sim {
using KeySimulator = Simulator<KeyModel>;
} // namespace sim
