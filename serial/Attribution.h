#pragma once

// Whose answer the bytes that came on a port are: one pure function of what is owed and of the
// timeline of looks at the port, with no clock and no port of its own. The device line
// (DeviceLink) makes the looks, keeps what is owed, and waits where this function says that the
// bytes cannot be judged yet.
//
// What the function relies on (the device's contract, as DeviceLink.h states it):
//  - answers do not interleave: the bytes of one answer come in order, and the next answer
//    starts only after them;
//  - the pieces of one answer follow each other within P (Framing::pieceGap); bytes glued to an
//    answer (trailing bytes, fewer than an answer, or whole copies of it) follow it at the
//    device's pace, within G (Framing::glue) a character;
//  - noise comes only on an idle line, further than P from any answer, and is never a whole
//    answer's worth of bytes;
//  - a byte is handed over to the program at most D (Framing::handOver) after it came.
// So a byte that one look got came after the look before it, less D; an answer's bytes are
// known to be one answer when they start where the line is known to be between answers (after a
// whole answer with no glue behind it, or after a quiet of P) and all came within less than P.
// Bytes that cannot be shown to be one answer wait until the line has been quiet for P, and are
// then judged as a whole: exactly one answer's worth from where an answer is known to start is
// that answer; otherwise a stretch that is not whole answers, each provably within P (or alike),
// is thrown away: nothing in it pays a debt or gives a value. The start of an answer thrown away
// so (its rest late or lost) leaves no start known until what comes next has been thrown away
// too, or H has passed: a rest that comes after all is never taken for the start of another.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace attribution {

// The timing that frames what came (seconds).
struct Framing {
    double glue = 0;      // G: a byte glued to an answer comes within this of the one before it
    double handOver = 0;  // D
    double pieceGap = 0;  // P
    double horizon = 0;   // H: how long the rest of an answer thrown away may still come
};

// What one look at the port got: the bytes (possibly none), and the clock right before and
// right after the read. Its bytes came before `at`; the bytes of any later look came after
// `start`, less D.
struct Look {
    double start = 0;
    double at = 0;
    QByteArray bytes;
};

// What came and is not placed yet, with what is known of the line before it.
struct Stream {
    // The looks since the last placed byte, in order (empty looks included).
    std::vector<Look> looks;
    // When the look before the first of them started (their bytes came after this, less D).
    double before = -1e300;
    // When the look was made that got the last placed byte (or the line was last known quiet).
    double prevEnd = -1e300;
    // Whether what was placed last was a whole answer (bytes glued to it may follow) rather than
    // bytes thrown away (the line must then be quiet for P before an answer can be known to start).
    bool prevWasAnswer = false;
    // That answer, to tell a glued copy of it.
    QByteArray prevAnswer;
    // When the last request went out: an answer whose first bytes came before it and the rest
    // after it may be the start of an answer cut short joined to the start of the request's own,
    // so it is judged with what follows.
    double requestAt = -1e300;
    // Until then no answer is known to start anywhere: the start of an answer was thrown away
    // when its request's time-out had run, and its rest may still come.
    double suspectUntil = -1e300;
};

// One call that owes answers, or the call being asked now.
struct Owing {
    uint64_t call = 0;
    int count = 0;                   // the length of its answers
    std::optional<QByteArray> value; // its answer, once it has taken one
    const char *failure = nullptr;   // its one failure text ("FAIL-MEM")
    const char *only = nullptr;      // or its one good answer; any other of its length is a failure
    int lead = -1;                   // what every answer of it starts with (-1: anything)
    int owed = 0;                    // answers still to come
    // Whether every answer to it is the same (a memory location's image); a call whose device may
    // answer one request otherwise than another (a transmitter's bad reply) never has a known
    // answer.
    bool alike = true;
};

// Whether `answer` can be an answer of `o`, and whether it would be a failure answer.
bool CanAnswer(const Owing &o, const QByteArray &answer);
bool IsFailure(const Owing &o, const QByteArray &answer);

enum class Event {
    Pay,   // a whole answer paid a debt of `call`
    Reply, // a whole answer of the call being asked (a value or a failure answer)
    Drop,  // bytes thrown away: not whole answers, or a glued copy
};

struct Placed {
    Event event;
    uint64_t call = 0; // Pay and Reply
    QByteArray bytes;
    double at = 0;       // when the look was made that got its last byte
    bool judged = false; // placed once the line was quiet, not as soon as it was whole
    // Whether it pays what its call owes. A failure answer that the asking call and an older one
    // can both have sent fails the attempt and pays neither: both still owe one, for all the
    // line knows.
    bool counted = true;
};

struct Verdict {
    std::vector<Placed> placed;
    // The stream after what was placed (looks not placed stay, cut where a look was split).
    Stream rest;
    // Nothing more can be placed until the line has been quiet this long after the last byte
    // came (the caller looks again at rest.looks' last byte + this, or gives up).
    bool judgeWhenQuiet = false;
    // The reply (Event::Reply) came in a look that also got more, not placed as whole answers:
    // the reply is too long (the caller fails the attempt with it).
    QByteArray tooLong;
    // A whole answer known to start an answer came for the asking call and is not its known
    // answer: what the line knew of that answer was wrong (something outside what it relies on
    // happened), so it is forgotten, and the answer goes.
    bool unknowAnswer = false;
    // A whole answer went uncounted (it may have been a glued copy) while another call owed an
    // answer: whether that call is still owed one cannot be told.
    bool doubt = false;
};

// Places what came, oldest first. `debts` are the calls that owe answers, oldest call first,
// the asking call (0: none) among them. A whole answer pays the oldest call other than the
// asking one that can have answered it (its known answer, a failure answer of its kind, or any
// answer of its shape while its answer is unknown); else it is the asking call's reply; else it
// goes. Once the line has been quiet for P plus D after the last byte (an empty look shows it),
// what is left is judged as a whole.
Verdict Attribute(const Stream &stream, std::vector<Owing> debts, uint64_t asking, const Framing &framing);

// Whether an empty look shows the line quiet for P plus D after the stream's last byte.
bool Closed(const Stream &stream, const Framing &framing);

} // namespace attribution
