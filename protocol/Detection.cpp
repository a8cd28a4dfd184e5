/*
 * Runs the "&IC" identification probes. Each one selects the port, opens it, makes one exchange
 * and always closes the port again. Any SerialError along the way counts as no device.
 */
#include "protocol/Detection.h"

#include "serial/DeviceLink.h"
#include "serial/SerialControl.h"

namespace {

void CloseQuietly(ISerialControl &comm)
{
    // An error from closing is swallowed so it cannot replace the probe's result.
    try {
        comm.SetPortOpen(false);
    } catch (const SerialError &) {
    }
}

// One "&IC" exchange with the detection's wait: stops at `count` characters or after 0.3 s.
bool Probe(DeviceLink &link, int16_t port, int count, const QByteArray &id)
{
    ISerialControl &comm = link.Serial();
    bool found = false;
    try {
        comm.SetCommPort(port);
        comm.SetPortOpen(true);
        const QByteArray reply = link.Exchange("&IC", {count, 0.3f, WaitRule::Deadline, AnswerLength::AtLeast});
        // The reply must reach `count` characters, and the id may sit anywhere inside it.
        found = reply.size() >= count && reply.contains(id);
    } catch (const SerialError &) {
        found = false;
    }
    CloseQuietly(comm);
    return found;
}

} // namespace

bool CheckKey(DeviceLink &KeyComm, int16_t port)
{
    return Probe(KeyComm, port, 8, "ZENTROVA");
}

bool CheckMPI(DeviceLink &KeyComm, int16_t port)
{
    return Probe(KeyComm, port, 41, "TUNOR433W01");
}

bool CheckKeyTX(DeviceLink &KeyComm, int16_t port)
{
    ISerialControl &comm = KeyComm.Serial();
    QByteArray reply;
    bool ok = true;
    try {
        comm.SetCommPort(port);
        // These settings stay on the control after the probe closes the port.
        comm.SetSettings("19200,N,8,1");
        comm.SetPortOpen(true);
        ReplyWait wait{8, 1.0f, WaitRule::AbsElapsed, AnswerLength::Exact};
        wait.quietAfter = true;
        reply = KeyComm.Exchange("&IC", wait);
    } catch (const SerialError &) {
        ok = false;
    }
    CloseQuietly(comm);
    // Only an exact reply passes; a failure anywhere leaves `ok` false.
    return ok && reply == "ZENTROVA";
}
