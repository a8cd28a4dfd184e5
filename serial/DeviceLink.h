#pragma once

#include <QByteArray>
#include <cstdint>
#include <map>
#include <memory>

class IClock;
class ISerialControl;

// How a device wait decides that its time is up.
enum class WaitRule {
    // Stops when the time of day is later than the single-precision deadline t0 + seconds, or
    // earlier than t0 (the clock passed midnight).
    Deadline,
    // Stops when |time of day - t0|, in double precision, is greater than seconds; a jump of the
    // clock at midnight makes the difference large.
    AbsElapsed,
    // Goes on while |time of day - t0| rounded to whole seconds (halves to even) is at most
    // seconds; so with 1 second the wait ends once 1.5 s have passed.
    RoundedElapsed,
};

// What the waiting side knows of an answer's length.
enum class AnswerLength {
    // Exactly `count` characters (a location image, "OK----", a transmitter's two bytes).
    Exact,
    // `count` characters or more (an identification text): it may go on after `count`.
    AtLeast,
};

// One request's answer: how many characters to wait for, how long, and what it looks like.
struct ReplyWait {
    int count = 1;          // stop once the reply holds this many characters or more
    float seconds = 0.1f;   // the time-out of one attempt
    WaitRule rule = WaitRule::Deadline;
    AnswerLength length = AnswerLength::Exact;
    // The reply is handed over only once the line has been quiet after it, so that characters
    // trailing it make it longer (for an answer that must equal a text).
    bool quietAfter = false;
    // Whether the caller examines the reply at all. Nothing is owed for a reply nobody examines.
    bool examined = true;
    // What every answer of the request starts with (-1: anything): the protocol's own check of
    // whose answer a reply is, while the answer itself is not known yet.
    int lead = -1;
    // The device's failure answers: `failure` is the one failure text ("FAIL-MEM"), or `only` is
    // the one good answer and any other of its length a failure ("OK----"). A failure answer
    // pays what a request of its kind owes and is never a value.
    const char *failure = nullptr;
    const char *only = nullptr;
};

// What the line knows of each port for as long as the program runs: the answers still owed on
// it, the start of an answer that came in part, and how its device answers. Every line on the
// same port shares it, so a window that closes and opens again on a port finds what it left.
class PortBook {
public:
    PortBook();
    ~PortBook();
    struct Port;
    Port &Of(int16_t port);

private:
    std::map<int16_t, std::unique_ptr<Port>> ports_;
};

// A serial line to one device, through which a reply is taken only for the call it answers.
//
// A call is one routine's attempts for one thing (a location, a setting, a store, the
// identification), repeats after the user's Yes included: consecutive exchanges with the same
// call key. Every answer to any attempt of a call gives the call the same value, so a retry may
// take an earlier attempt's answer, and once a call has taken an answer, every answer it still
// owes is known byte for byte (or is a failure answer of its kind).
//
// One exchange:
//   settle   Pending answers that earlier calls owe pay their debts. Before another call's
//            request, answers owed of known content that no address leads get up to one
//            attempt's time to come in;
//            answers owed by a call that never took one, and that nothing else tells apart from
//            this request's (the key's answers start with their address), are waited for until
//            they are in or forgotten; the rest of an identification text until the line is
//            quiet. A whole answer to an earlier attempt of this call is its reply. The start of
//            an owed answer is held for its rest; anything else pending is discarded.
//   write    The request goes out as it is.
//   collect  Input is gathered until the reply is whole or the wait's rule says stop. Answers do
//            not interleave: what comes is placed in order. An answer that an earlier call owes
//            pays that debt first (also one equal to this call's: the attempt then waits on for
//            its own), and the reply is taken as soon as it is whole. Characters that came before
//            the request could have been answered are strays (or, when the line stays quiet
//            after a whole answer of them, the answer of a device that answers at once); a reply
//            after strays, a reply joined to an earlier attempt's start and a reply much quicker
//            than the device answers are judged with what follows them.
//   owe      An attempt that ended without its whole answer leaves its call owing one.
//
// Horizon: each answer owed is forgotten kHorizon seconds after its request. On a device that
// answers within the time-out, an attempt that gave away an answer equal to its call's answer to
// an older debt and got none of its own keeps that debt's time, so a lost answer is not passed
// on from call to call. Answers later than the horizon are outside what the line guarantees.
//
// Timing only frames replies and bounds waits: whether the device answers faster than the line
// carries (then nothing is early for coming at once), the quickest a whole answer has come (a
// reply much quicker is judged with what follows it; a device whose quickest is within the
// time-out answers in time), and the line's character time.
//
// What the line knows of each port (what is owed, how its device answers) is kept in a PortBook
// that every line on the port shares.
class DeviceLink {
public:
    // H: an answer that comes at all comes within this many seconds of when the device could
    // start on it (its request, or on a device serving one request at a time, the end of the
    // answer before it). What is owed is remembered that long.
    static constexpr double kHorizon = 3.5;
    // D: bytes come off the line into the program at most this many seconds after they arrive
    // (an adapter that hands them over late, in pieces). A byte is known only as having come
    // after the look before the one that got it, less D.
    static constexpr double kHandOver = 0.0003;
    // P: the pieces of one answer follow each other within this many seconds; noise on an idle
    // line comes further than this from any answer. A quiet line for P (plus D) ends what came.
    static constexpr double kPieceGap = 0.02;
    // The longest a request waits after the exchange before it or the routine's start.
    static constexpr double kLongestWait = kHorizon + 0.1;

    // `book` holds what the line knows of each port; without one the line keeps its own.
    DeviceLink(ISerialControl &serial, IClock &clock, PortBook *book = nullptr);
    ~DeviceLink();

    ISerialControl &Serial() const { return serial_; }
    IClock &Clock() const { return clock_; }

    // One exchange on the open port, as above. `call` names the thing the request is for
    // (empty: the request itself names it). Returns what was taken as the reply, which may be
    // shorter or longer than wait.count; the caller judges it.
    // SerialError from the control goes through to the caller.
    QByteArray Exchange(const QByteArray &request, const ReplyWait &wait, const QByteArray &call = {});

    // Writes `request` as it is, with no reading before it and no reply read after it. Nothing
    // is owed for it.
    void Send(const QByteArray &request);

    // Seconds that one character takes on the line with the control's settings in force.
    double ByteSeconds() const;

private:
    struct Collected;

    PortBook::Port &Port();
    QByteArray Settle(PortBook::Port &p, const ReplyWait &wait, bool sameCall);
    Collected Collect(PortBook::Port &p, QByteArray prefix, const QByteArray &request, const ReplyWait &wait,
                      double tw);
    // Reads what comes until the line has been quiet for `quiet` after `last`, not before
    // `notBefore`, and at most until `giveUp`; appends it to `into` and returns when the last
    // character came.
    double ReadUntilQuiet(double quiet, double last, double notBefore, double giveUp, QByteArray &into);

    ISerialControl &serial_;
    IClock &clock_;
    std::unique_ptr<PortBook> ownBook_;
    PortBook &book_;
};
