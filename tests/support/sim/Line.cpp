#include "support/sim/Line.h"

#include <algorithm>

namespace sim {

Line::Nanos Line::Receive(Nanos t, int chars, Nanos charTime)
{
    toDevice_ = std::max(toDevice_, t) + chars * charTime;
    return toDevice_;
}

void Line::Schedule(const Reply &reply, Nanos from)
{
    Nanos due = from;
    for (const ReplyPart &p : reply.parts) {
        due += std::max(0, p.delayMs) * Nanos(1'000'000);
        if (p.bytes.isEmpty())
            continue;
        const Stretch s{due, p.bytes, nextSeq_++};
        const auto at = std::upper_bound(schedule_.begin(), schedule_.end(), s, [](const Stretch &a, const Stretch &b) {
            return a.due < b.due || (a.due == b.due && a.seq < b.seq);
        });
        schedule_.insert(at, s);
    }
}

Line::Nanos Line::NextIn(Nanos charTime) const
{
    if (sending_)
        return toProgram_ + charTime;
    if (schedule_.empty())
        return kNever;
    return std::max(toProgram_, schedule_.front().due) + charTime;
}

QList<Line::Piece> Line::Deliver(Nanos now, Nanos charTime)
{
    QList<Piece> pieces;
    for (;;) {
        if (!sending_) {
            if (schedule_.empty() || schedule_.front().due > now)
                break;
            current_ = schedule_.front();
            schedule_.erase(schedule_.begin());
            sentOf_ = 0;
            sending_ = true;
            toProgram_ = std::max(toProgram_, current_.due);
        }
        Piece piece;
        piece.firstIn = toProgram_ + charTime;
        const int from = sentOf_;
        while (sentOf_ < current_.bytes.size() && toProgram_ + charTime <= now) {
            ++sentOf_;
            toProgram_ += charTime;
        }
        piece.lastIn = toProgram_;
        piece.bytes = current_.bytes.mid(from, sentOf_ - from);
        piece.endsStretch = sentOf_ == current_.bytes.size();
        if (!piece.bytes.isEmpty() || piece.endsStretch)
            pieces << piece;
        if (!piece.endsStretch)
            break;
        sending_ = false;
    }
    return pieces;
}

void Line::Drop()
{
    schedule_.clear();
    sending_ = false;
}

} // namespace sim
