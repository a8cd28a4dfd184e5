#pragma once

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <optional>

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

// One request's answer: how many characters to wait for, how long, and how it is judged.
struct ReplyWait {
    int count = 1;          // stop once the reply holds this many characters or more
    float seconds = 0.1f;   // the time-out of one attempt
    WaitRule rule = WaitRule::Deadline;
    AnswerLength length = AnswerLength::Exact;
    // How long after the attempt an answer that it gave up on is still waited for before a
    // different request goes out (longer when the device has shown that its answers take longer).
    float owedWait = 0;
    // The reply is handed over only once the line has been quiet after it, so that characters
    // trailing it make it longer (for an answer that must equal a text).
    bool quietAfter = false;
    // Whether the caller examines the reply at all. Before a request whose reply nobody examines,
    // nothing owed is waited for: the pending input is discarded and the request goes out.
    bool examined = true;
};

// A serial line to one device, through which a reply is only taken for the request it answers.
//
// The device routines make every exchange through it. One exchange, as a timeline:
//
//   settle   The pending input is read. Answers that earlier attempts gave up on may still be on
//            their way ("owed", see Owed below). Before a different request they are waited for,
//            until they are in or their time is up, and discarded with the pending input. Before
//            a retry of the same request they are not waited for: an answer to an identical
//            request is as good as the retry's own, so the first of them to come is its reply
//            (joined to its start when an earlier attempt got that much of it).
//   write    The request goes out as it is.
//   collect  Input is gathered until `count` characters have come or the wait's rule says stop.
//            No character is ever dropped. A reply that came sooner than the device can answer
//            (before the request can have crossed the line at its speed, or sooner than the
//            device's quickest answer so far) is early: it may be an earlier answer's tail.
//   tail     Judging a reply with what follows it: it is handed over only once the line has been
//            quiet after it, so that a stray in front of it, or an answer running into it, makes
//            it too long and the attempt fails. An early reply is judged with all that comes until
//            the device's own answer would have come. A reply is judged so when it is early, on a
//            line under suspicion, when earlier answers to the same request are owed (then a
//            burst of identical answers counts as one of them), and when the wait asks for it.
//   owe      What the attempt did not get is owed: its answer, or the rest of one that came in
//            part; after a reply that ran long or an identification text, whatever comes until
//            the line is quiet.
//
// What the link learns of the device on each port:
//  - whether it answers faster than the line carries (a native-USB device or a virtual port):
//    then a reply is not early for coming before the request could have crossed the line;
//  - the quickest and the slowest its answers have been, from the request to their last
//    character. An owed answer is waited for until the later of its attempt's end + owedWait and
//    its request + 1.25 x the slowest + a quiet line ("its time").
//
// Suspicion: when owed answers did not all come in their time, when more came than was owed, or
// after a reply that ran long, the line is under suspicion for 2 s, and every reply is judged
// with what follows it.
//
// What it keeps from happening, and where that ends (its horizon):
//  - An owed answer that comes in its time is never taken for another request's reply.
//  - One that comes up to 2 s after its time is not either when it comes sooner than the other
//    request can have been answered, or runs into that reply without a quiet line between them.
//    On a line at its own speed and from a device that answers at once that is where such an
//    answer lands. From a device whose answers come late, one that comes as a burst of its own
//    after the device's quickest answer time and before the real answer can be taken.
//  - Bytes that nobody owes (an answer sent twice) can be taken when, on a healthy line, they
//    come just where the next answer starts.
//  - The start of an answer whose rest never comes, joined to a retry's answer that is itself
//    cut short by just that much, makes a wrong reply of the right length.
//  - Within that horizon a stray costs at most a retry, never a wrong reply.
//
// Cost on a healthy line: none for a device at the line's speed. The first reply of a device that
// answers at once waits for a quiet line (about 10 ms), until the link has seen that it does. An
// identification probe leaves the rest of its text owed, so a second probe of the same port first
// waits for a quiet line; a check that asks for a quiet line after its reply waits for one.
//
// The link remembers the port it last talked to; what it owes and has learnt is about that port,
// also across the port being closed and opened again (the rest of an answer still arrives after a
// reopen), and starts afresh on another port.
class DeviceLink {
public:
    DeviceLink(ISerialControl &serial, IClock &clock);

    ISerialControl &Serial() const { return serial_; }
    IClock &Clock() const { return clock_; }

    // One exchange on the open port, as above. Returns what was taken as the reply, which may be
    // shorter or longer than wait.count; the caller judges it.
    // SerialError from the control goes through to the caller.
    QByteArray Exchange(const QByteArray &request, const ReplyWait &wait);

    // Writes `request` as it is, with no reading before it and no reply read after it; its
    // answer, described by `answer`, is owed.
    void Send(const QByteArray &request, const ReplyWait &answer);

    // Seconds that one character takes on the line with the control's settings in force.
    double ByteSeconds() const;

private:
    // Answers that attempts gave up on and that may still come, in the order of their requests.
    struct Owed {
        QByteArray request;         // the request that the answers below answer
        int size = 0;               // the length of one of them
        std::deque<double> sentAt;  // one per answer: when its request went out
        QByteArray partial;         // the start of the oldest one, come already
        int rest = 0;               // further characters: answers that no longer go with a request
        bool open = false;          // and then whatever comes until the line is quiet
        double lastSent = 0;        // when the last request of them went out
        double waitUntil = 0;       // what the attempts' own owedWait asks for

        bool Nothing() const { return sentAt.empty() && rest == 0 && !open; }
        int Bytes() const { return int(sentAt.size()) * size - int(partial.size()) + rest; }
        // Only answers to `r` are owed: a retry of `r` may take one (the oldest joined to its start).
        bool TakeableBy(const QByteArray &r) const { return !Nothing() && !open && request == r; }
        // The whole answers become characters that answer nothing to come.
        void Orphan();
    };

    // What the collecting of one reply saw.
    struct Collected {
        QByteArray reply;
        double lastByte = 0;   // when its last character came
        bool early = false;    // it came sooner than the device can have answered the request
        bool tailed = false;   // judged with what follows it (the tail step)
        bool fasterThanLine = false; // all of it came before the line could have carried it
    };

    void FollowPort();
    // Returns the characters already come that a retry of the same request takes as the start of
    // its reply (empty otherwise); discards everything else after waiting for what is owed.
    QByteArray Settle(const QByteArray &request, double bt, const ReplyWait &wait);
    // `tw`: when the request went out; `from`: when the oldest request went out that the reply
    // may answer (an earlier attempt's, when its answer is owed).
    Collected Collect(const QByteArray &prefix, int requestSize, const ReplyWait &wait, double tw, double from,
                      double bt, bool tail);
    // Reads until, from `notBefore` on, the line has been quiet for `quiet` after the last
    // character (`last` at first), or until `giveUp`; what comes is added to `into`. Returns when
    // the last character came.
    double ReadUntilQuiet(double quiet, double last, double notBefore, double giveUp, QByteArray &into);
    // Books what an exchange of an examined reply got against what is owed.
    void Account(const QByteArray &request, const ReplyWait &wait, Collected &got, double tw, bool earlierOwed);
    // Books the answer of an exchange whose reply nobody examines, or of a request only sent.
    void AccountUnexamined(const QByteArray &reply, const ReplyWait &wait, double tw);
    void OweAnswerTo(const QByteArray &request, int size, double sentAt);
    // How long after its request an owed answer is still waited for.
    double Patience(double bt) const;
    bool Suspect() const;
    void Suspect(double seconds);
    void Learn(double answerSeconds);

    ISerialControl &serial_;
    IClock &clock_;
    int16_t port_ = 0;
    Owed owed_;
    double suspectUntil_ = 0;    // monotonic time until which every reply is judged with what follows
    bool answersAtOnce_ = false; // the device has answered faster than the line carries
    double slowest_ = 0;         // the longest time an answer has taken, request to last character
    std::optional<double> quickest_; // and the shortest
};
