#include "support/sim/Line.h"

#include <algorithm>
#include <limits>

namespace sim {

double Line::Receive(double t, int chars, double charSeconds)
{
    toDevice_ = std::max(toDevice_, t) + chars * charSeconds;
    return toDevice_;
}

void Line::Schedule(const Reply &reply, double from)
{
    double due = from;
    for (const ReplyPart &p : reply.parts) {
        due += std::max(0, p.delayMs) / 1000.0;
        if (p.bytes.isEmpty())
            continue;
        const Stretch s{due, p.bytes, nextSeq_++};
        const auto at = std::upper_bound(schedule_.begin(), schedule_.end(), s, [](const Stretch &a, const Stretch &b) {
            return a.due < b.due || (a.due == b.due && a.seq < b.seq);
        });
        schedule_.insert(at, s);
    }
}

double Line::NextIn(double charSeconds) const
{
    if (sending_)
        return toProgram_ + charSeconds;
    if (schedule_.empty())
        return std::numeric_limits<double>::infinity();
    return std::max(toProgram_, schedule_.front().due) + charSeconds;
}

QList<Line::Piece> Line::Deliver(double now, double charSeconds)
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
        piece.firstIn = toProgram_ + charSeconds;
        const int from = sentOf_;
        while (sentOf_ < current_.bytes.size() && toProgram_ + charSeconds <= now) {
            ++sentOf_;
            toProgram_ += charSeconds;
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
