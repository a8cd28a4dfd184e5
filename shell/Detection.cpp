/*
 * Runs the "&IC" identification probes: each sets the port, opens it, discards pending input,
 * sends the request, collects a reply and closes the port. Any SerialError along the way counts as
 * no device.
 */
#include "shell/Detection.h"

#include "platform/Clock.h"
#include "platform/DeviceWait.h"
#include "platform/SerialControl.h"

namespace {

// Called after every probe so that a failing close cannot replace the probe's result.
void CloseQuietly(ISerialControl &comm)
{
    try {
        comm.SetPortOpen(false);
    } catch (const SerialError &) {
    }
}

// One "&IC" exchange with the detection's wait: stops at `count` characters or after 0.3 s.
bool Probe(ISerialControl &comm, IClock &clock, int16_t port, int count, const QByteArray &id)
{
    bool found = false;
    try {
        comm.SetCommPort(port);
        comm.SetPortOpen(true);
        // Discards bytes that were already waiting, so only the reply to this request is matched.
        comm.Input();
        comm.Output("&IC");
        const QByteArray reply = CollectReply(comm, clock, {count, 0.3f, WaitRule::Deadline, true});
        found = reply.size() >= count && reply.contains(id);
    } catch (const SerialError &) {
        found = false;
    }
    CloseQuietly(comm);
    return found;
}

} // namespace

bool CheckKey(ISerialControl &KeyComm, IClock &clock, const int16_t &port)
{
    return Probe(KeyComm, clock, port, 8, "ZENTROVA");
}

bool CheckMPI(ISerialControl &KeyComm, IClock &clock, const int16_t &port)
{
    return Probe(KeyComm, clock, port, 41, "TUNOR433W01");
}

bool CheckKeyTX(ISerialControl &KeyComm, IClock &clock, const int16_t &port)
{
    QByteArray reply;
    bool ok = true;
    try {
        KeyComm.SetCommPort(port);
        KeyComm.SetSettings("19200,N,8,1");
        KeyComm.SetPortOpen(true);
        KeyComm.Input();
        KeyComm.Output("&IC");
        reply = CollectReply(KeyComm, clock, {8, 1.0f, WaitRule::AbsElapsed, false});
    } catch (const SerialError &) {
        ok = false;
    }
    CloseQuietly(KeyComm);
    // Needs an exact match, so a longer reply that contains the name fails here, though Probe
    // would accept it.
    return ok && reply == "ZENTROVA";
}
