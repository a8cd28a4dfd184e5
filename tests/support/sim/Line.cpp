/*
 * Models the timing of the serial link in nanoseconds. Receive tracks when characters written by
 * the program reach the device. Schedule turns a reply's parts into stretches kept in schedule_,
 * sorted by due time and then by sequence number. Deliver moves characters onto the line while
 * each fits before `now`, and NextIn tells the caller when to call Deliver again. holding_ makes
 * sure that once a reply has started, its later stretches go out before any other reply's.
 */
#include "support/sim/Line.h"

#include <algorithm>

namespace sim {

Line::Nanos Line::Receive(Nanos t, int chars, Nanos charTime)
{
    // Characters queue behind earlier ones: with toDevice_ at 0, t = 100, 3 characters and a
    // charTime of 10, the result is 130.
    toDevice_ = std::max(toDevice_, t) + chars * charTime;
    return toDevice_;
}

void Line::Schedule(const Reply &reply, Nanos from, Nanos charTime, bool oneAtATime)
{
    // A device that serves one request at a time cannot start before its previous answer has fully
    // gone out.
    Nanos due = oneAtATime ? std::max(from, busyUntil_) : from;
    uint64_t id = nextReply_++;
    Nanos end = due;
    const int parts = int(reply.parts.size());
    for (int i = 0; i < parts; ++i) {
        const ReplyPart &p = reply.parts[i];
        // A negative delay counts as zero; the delay is converted from milliseconds to
        // nanoseconds.
        due += std::max(0, p.delayMs) * Nanos(1'000'000);
        // A part marked again, after the first part, starts a new answer id, so the stretches from
        // there on are not held together with the earlier ones.
        if (p.again && i > 0)
            id = nextReply_++;
        // An empty part only adds its delay.
        if (p.bytes.isEmpty())
            continue;
        // The last stretch of its answer: no stretch with bytes follows before another answer.
        bool last = true;
        for (int j = i + 1; j < parts && !reply.parts[j].again; ++j)
            last = last && reply.parts[j].bytes.isEmpty();
        // end is an estimate of when this stretch finishes: due 0 with 4 bytes at 10 ns each gives
        // 40.
        end = std::max(end, due) + p.bytes.size() * charTime;
        const Stretch s{due, p.bytes, nextSeq_++, id, last, p.tag};
        // upper_bound puts the new stretch after every stretch with an earlier due time or the
        // same due time and a lower seq.
        const auto at = std::upper_bound(schedule_.begin(), schedule_.end(), s, [](const Stretch &a, const Stretch &b) {
            return a.due < b.due || (a.due == b.due && a.seq < b.seq);
        });
        schedule_.insert(at, s);
    }
    if (oneAtATime)
        busyUntil_ = std::max(busyUntil_, end);
}

std::vector<Line::Stretch>::const_iterator Line::Next() const
{
    if (holding_ == 0)
        return schedule_.begin();
    // While a reply is held, only its own stretches qualify, even when another reply's stretch is
    // due earlier.
    return std::find_if(schedule_.begin(), schedule_.end(), [this](const Stretch &s) { return s.reply == holding_; });
}

Line::Nanos Line::NextIn(Nanos charTime) const
{
    if (sending_)
        return toProgram_ + charTime;
    const auto next = Next();
    if (next == schedule_.end())
        return kNever;
    // If the line is free before the stretch is due, the first character is in one charTime after
    // the due time.
    return std::max(toProgram_, next->due) + charTime;
}

QList<Line::Piece> Line::Deliver(Nanos now, Nanos charTime)
{
    QList<Piece> pieces;
    for (;;) {
        if (!sending_) {
            const auto next = Next();
            if (next == schedule_.end() || next->due > now)
                break;
            current_ = *next;
            schedule_.erase(next);
            sentOf_ = 0;
            sending_ = true;
            // A free line waits idle until the stretch is due.
            toProgram_ = std::max(toProgram_, current_.due);
        }
        Piece piece;
        piece.firstIn = toProgram_ + charTime;
        const int from = sentOf_;
        // A character counts only once it is wholly in by `now`.
        while (sentOf_ < current_.bytes.size() && toProgram_ + charTime <= now) {
            ++sentOf_;
            toProgram_ += charTime;
        }
        piece.lastIn = toProgram_;
        piece.bytes = current_.bytes.mid(from, sentOf_ - from);
        piece.endsStretch = sentOf_ == current_.bytes.size();
        piece.tag = current_.tag;
        if (!piece.bytes.isEmpty() || piece.endsStretch)
            pieces << piece;
        // The rest of an unfinished stretch waits for a later call.
        if (!piece.endsStretch)
            break;
        sending_ = false;
        // The line stays held for this reply while it still has stretches carrying bytes.
        holding_ = current_.last ? 0 : current_.reply;
    }
    return pieces;
}

void Line::Drop()
{
    // toProgram_, busyUntil_ and the id counters are left as they are.
    schedule_.clear();
    sending_ = false;
    holding_ = 0;
}

} // namespace sim
