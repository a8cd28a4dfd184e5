#pragma once

#include <QByteArray>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class IClock;
class ISerialControl;
namespace attribution {
struct Framing;
}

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
    // Whether every answer to the request is the same: once a call has taken one, what it still
    // owes is known. False where the device may answer a request with a bad reply and then a
    // good one (a transmitter): its answers are told apart by `lead` alone.
    bool alike = true;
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
// call key. Attempts are numbered. Every answer to any attempt of a call gives the call the same
// value, so a retry may take an earlier attempt's answer, and once a call has taken an answer,
// every answer it still owes is known byte for byte (or is a failure answer of its kind).
//
// The device's contract, which is all the line relies on:
//  - each request is answered once, whole, or not at all; an answer that comes at all comes
//    within H (kHorizon) of when the device could start on it;
//  - answers do not interleave; the pieces of one answer follow each other within P
//    (kPieceGap); bytes glued to an answer (a few trailing bytes, or whole copies of it) follow
//    it at the device's pace;
//  - noise comes only on an idle line, further than P from any answer, and is never a whole
//    answer's worth of bytes;
//  - a byte reaches the program at most D (kHandOver) after it came.
//
// Whose answer bytes are is decided by one function of what is owed and of the looks at the
// port (serial/Attribution.h), by content and count only: an answer that an older call owes
// (its known answer, or a failure answer of its kind) pays that debt first, oldest call first,
// even when it equals the asking call's; otherwise it is the asking call's reply. A failure
// answer that the asking call and an older one can both have sent fails the attempt and pays
// neither; a glued copy counts for nothing. Timing only
// frames: a byte is known only as having come after the look before the one that got it, less
// D, so an answer is taken as soon as it is whole only when it starts where the line is known to
// be between answers and all of it came within less than P; otherwise it waits until the line
// has been quiet for P and is judged with what followed. How input is split into reads and how
// late it is read never change a value; they may only make a reply wait to be judged.
//
// One exchange:
//   settle   Pending bytes are placed. Before another call's first request the line waits, at
//            most until they are forgotten, for answers owed that nothing tells apart from this
//            request's (unknown content, another length, a store's alike acknowledgements, or
//            an answer that may have been given away); for owed answers of known content only
//            while a device that has answered late may still send them. After an attempt that
//            gave answers away and got none, or whole answers that went uncounted while others
//            were owed, the line lets the device fall quiet until the other calls' answers are
//            in or forgotten, also between a call's attempts. After bytes thrown away the line
//            waits for quiet (P); on a device that answers at once, or after a reply judged
//            late, for the glue of the last answer (G and D). These waits add up to H at most
//            before one request. A whole answer to an earlier attempt of this call is the
//            attempt's reply, and nothing is written.
//   write    The request goes out as it is, with no pause between a call's attempts.
//   collect  Looks at least every few milliseconds, and once, while the request still crosses
//            the line, right after the last answer's glue could have come; places what comes;
//            a whole reply ends the wait, also up to half a second past the attempt's time-out
//            when it was waiting to be judged. A reply whose look got more than whole answers
//            is too long. As many bytes thrown away as an answer end the attempt.
//   owe      An attempt that ended without its answer leaves its call owing one; what is owed
//            is forgotten H after the youngest request that may owe it and after the last
//            answer that came (while answers keep coming, a device serving one request at a
//            time may not have started on it), never while bytes that may have come before
//            then wait to be placed.
//
// Timing quantities: H, D and P (contract, fixed); G, the glue of an answer, a character and a
// half at the line's speed (fixed) or nothing on a device that answers at once; whether the
// device answers at once and how late its late answers have come (learnt by each line, that is
// each window's opening of the port, from answers placed for certain: the first decides only
// where the glue look is made, the second only how long a new call waits for late answers).
// The longest one exchange blocks: H before its request, its time-out, and half a second more
// to judge its reply; kLongestWait bounds the first and the last together.
//
// What is owed on a port is kept in a PortBook that every line on the port shares.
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
    static constexpr double kPieceGap = 0.05;
    // The longest a request waits after the exchange before it (its time-out) or the routine's
    // start: H before the request, and half a second to judge the reply before it, and a turn.
    static constexpr double kLongestWait = kHorizon + 0.6;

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

    // Waits `seconds` on the time of day as PauseFor does, looking at the port meanwhile: what
    // comes pays what is owed or goes, as a flush would, and the line knows when it was quiet.
    void Pause(double seconds);

    // Writes `request` as it is, with no reading before it and no reply read after it. Nothing
    // is owed for it.
    void Send(const QByteArray &request);

    // Seconds that one character takes on the line with the control's settings in force.
    double ByteSeconds() const;

private:
    PortBook::Port &Port();
    attribution::Framing Framing(const PortBook::Port &p) const;
    // One read of the pending input, added to what came.
    void Look(PortBook::Port &p);
    double LastByteAt(const PortBook::Port &p) const;
    // Places what came; returns the asking call's reply when one came. `collecting`: the reply
    // is the request's own, and too long when its look got more than whole answers.
    std::optional<QByteArray> Place(PortBook::Port &p, uint64_t asking, bool collecting, bool *judgeWhenQuiet);
    std::optional<QByteArray> Settle(PortBook::Port &p, const ReplyWait &wait, bool sameCall);
    QByteArray Collect(PortBook::Port &p, const ReplyWait &wait);
    // An exchange nothing is owed for: an identification, or a reply nobody examines.
    QByteArray Unowed(PortBook::Port &p, const QByteArray &request, const ReplyWait &wait);
    // What comes until the line has been quiet for P after the last reply.
    QByteArray ReadUntilQuiet(PortBook::Port &p);
    // Blocks until `until` on the monotonic clock or until input comes, a turn at most.
    void WaitUntil(double until);

    ISerialControl &serial_;
    IClock &clock_;
    std::unique_ptr<PortBook> ownBook_;
    PortBook &book_;
    const uint64_t id_;                // this line, for what it learns of a port
    std::vector<QByteArray> gaveAway_; // answers that went to older calls during this exchange
    QByteArray dropped_;               // bytes thrown away since this exchange's request
    qsizetype gotSince_ = -1;          // bytes the looks got since the request (-1: not collecting)
};
