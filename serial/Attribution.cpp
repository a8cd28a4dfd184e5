#include "serial/Attribution.h"

#include <algorithm>

namespace attribution {

bool IsFailure(const Owing &o, const QByteArray &answer)
{
    if (o.failure)
        return answer == o.failure;
    if (o.only)
        return answer != o.only;
    return false;
}

bool CanAnswer(const Owing &o, const QByteArray &answer)
{
    if (answer.size() != o.count)
        return false;
    if (o.lead >= 0 && uint8_t(answer[0]) != o.lead && !IsFailure(o, answer))
        return false;
    return !o.value || answer == *o.value || IsFailure(o, answer);
}

namespace {

// Every byte of the stream with the look that got it.
struct Bytes {
    QByteArray all;
    std::vector<int> look; // per byte: the index of its look
};

Bytes Flatten(const Stream &s)
{
    Bytes b;
    for (int i = 0; i < int(s.looks.size()); ++i) {
        b.all += s.looks[i].bytes;
        b.look.insert(b.look.end(), s.looks[i].bytes.size(), i);
    }
    return b;
}

class Placer {
public:
    Placer(const Stream &s, std::vector<Owing> debts, uint64_t asking, const Framing &f)
        : s_(s), b_(Flatten(s)), debts_(std::move(debts)), asking_(asking), f_(f), prevEnd_(s.prevEnd),
          prevWasAnswer_(s.prevWasAnswer), prevAnswer_(s.prevAnswer), suspectUntil_(s.suspectUntil)
    {
    }

    Verdict Run()
    {
        const int n = AnswerLength();
        const bool closed = Closed(s_, f_);
        while (p_ < int(b_.all.size()) && n > 0) {
            const int left = int(b_.all.size()) - p_;
            const bool clean = left >= n && StartsAnswer(p_) && Within(p_, n);
            if (clean) {
                if (!Place(p_, n, false))
                    break;
                continue;
            }
            // The start of an answer waits for its rest.
            if (left < n && StartsAnswer(p_) && !closed)
                break;
            if (!closed) {
                v_.judgeWhenQuiet = true; // judged with what follows, once the line is quiet
                break;
            }
            JudgeTheRest(n);
            break;
        }
        if (n <= 0 && p_ < int(b_.all.size()) && closed)
            Drop(int(b_.all.size()) - p_, false);
        return Finish();
    }

private:
    // The length of every answer owed here (the line keeps one length on a port at a time).
    int AnswerLength() const
    {
        for (const Owing &o : debts_) {
            if (o.call == asking_ || o.owed > 0)
                return o.count;
        }
        return 0;
    }

    // The latest look: the time the function judges at.
    double Now() const { return s_.looks.empty() ? s_.before : s_.looks.back().start; }

    double LookAt(int byte) const { return s_.looks[b_.look[byte]].at; }
    // The look before the one that got `byte`: the byte came after it, less D.
    double LookBefore(int byte) const
    {
        const int l = b_.look[byte];
        return l == 0 ? s_.before : s_.looks[l - 1].start;
    }

    // The byte at `at` is known to start an answer: it came after the glue of the whole answer
    // before it could have, or after the line was quiet for P.
    bool StartsAnswer(int at) const
    {
        const double after = LookBefore(at) - f_.handOver;
        return after >= prevEnd_ + (prevWasAnswer_ ? f_.glue : f_.pieceGap) && LookBefore(at) >= suspectUntil_;
    }

    // The `n` bytes from `at` all came within less than P, so that no noise is among them.
    bool Within(int at, int n) const
    {
        const bool acrossRequest = LookAt(at) <= s_.requestAt && LookAt(at + n - 1) > s_.requestAt;
        return !acrossRequest && LookAt(at + n - 1) - (LookBefore(at) - f_.handOver) < f_.pieceGap;
    }

    // The line has been quiet: what is left is whole answers, each within P, or it goes.
    void JudgeTheRest(int n)
    {
        const int left = int(b_.all.size()) - p_;
        // One answer's worth from a known start, or right after a whole answer, is one answer,
        // however far apart its pieces came (a glued copy of the answer before it counts for
        // nothing): anything else among them would leave more or fewer bytes.
        // While the rest of an answer thrown away may come, nothing here is known to start one.
        const bool suspect = LookBefore(p_) < suspectUntil_;
        bool whole = !suspect && left == n && (StartsAnswer(p_) || prevWasAnswer_);
        if (!whole && !suspect) {
            // Several answers: each must be known to be one. One that came within less than P
            // is; one looked at late is when its bytes are an answer known to be owed, or equal
            // to the answer beside it (answers to one call are alike; bytes cut across answers
            // and noise are not).
            whole = left % n == 0;
            for (int at = p_; whole && at < int(b_.all.size()); at += n) {
                const QByteArray slot = b_.all.mid(at, n);
                whole = Within(at, n) || KnownOwed(slot) || (at > p_ && b_.all.mid(at - n, n) == slot)
                        || (at + n < int(b_.all.size()) && b_.all.mid(at + n, n) == slot);
            }
        }
        if (!whole) {
            // The start of an answer thrown away: its rest may come later still.
            if (left < n && StartsAnswer(p_))
                suspectUntil_ = Now() + f_.horizon;
            else
                suspectUntil_ = -1e300;
            Drop(left, false);
            return;
        }
        while (p_ < int(b_.all.size())) {
            // A glued copy of the answer before cannot be told from another answer: it counts
            // for nothing.
            if (prevWasAnswer_ && !StartsAnswer(p_) && b_.all.mid(p_, n) == prevAnswer_) {
                for (const Owing &o : debts_)
                    v_.doubt = v_.doubt || (o.call != asking_ && o.owed > 0);
                Drop(n, true);
                continue;
            }
            if (!Place(p_, n, true))
                break;
        }
    }

    bool KnownOwed(const QByteArray &slot) const
    {
        for (const Owing &o : debts_) {
            if ((o.owed > 0 || o.call == asking_) && o.value && slot == *o.value)
                return true;
        }
        return false;
    }

    // Places the answer of `n` bytes at `at`. Returns false when placing is to stop (a reply).
    bool Place(int at, int n, bool judged)
    {
        judged_ = judged;
        const QByteArray answer = b_.all.mid(at, n);
        Owing *mine = Find(asking_);
        // A failure answer that the asking call can have sent as well as an older one: the
        // attempt fails on it, and it pays neither, as whose it is cannot be told.
        const bool myFailure = mine && !replied_ && mine->owed > 0 && IsFailure(*mine, answer) && CanAnswer(*mine, answer);
        // A failure answer that more than one owing call can have sent pays none of them.
        int failureOwners = 0;
        for (const Owing &d : debts_)
            failureOwners += d.owed > 0 && IsFailure(d, answer) && CanAnswer(d, answer) ? 1 : 0;
        for (Owing &d : debts_) {
            if (d.call == asking_ || d.owed <= 0 || !CanAnswer(d, answer))
                continue;
            if (failureOwners > 1 && IsFailure(d, answer) && !myFailure) {
                Drop(n, false);
                return true;
            }
            if (myFailure && IsFailure(d, answer)) {
                Emit(Event::Reply, asking_, n);
                v_.placed.back().counted = false;
                replied_ = true;
                replyLook_ = b_.look[at + n - 1];
                return true;
            }
            --d.owed;
            Emit(Event::Pay, d.call, n);
            return true;
        }
        if (mine && CanAnswer(*mine, answer)) {
            if (!replied_ && mine->owed > 0) {
                --mine->owed;
                if (!mine->value && mine->alike && !IsFailure(*mine, answer))
                    mine->value = answer;
                Emit(Event::Reply, asking_, n);
                replied_ = true;
                replyLook_ = b_.look[at + n - 1];
                return true;
            }
            if (mine->owed > 0) {
                --mine->owed;
                Emit(Event::Pay, asking_, n);
                return true;
            }
        }
        // An answer nobody here can have sent: outside what the line relies on. When it is one
        // for the asking call, its known answer was wrong and is forgotten.
        if (mine && !replied_ && mine->owed > 0 && mine->value && answer.size() == mine->count
            && (mine->lead < 0 || uint8_t(answer[0]) == mine->lead)) {
            mine->value.reset();
            v_.unknowAnswer = true;
        }
        Drop(n, false);
        return true;
    }

    Owing *Find(uint64_t call)
    {
        if (call == 0)
            return nullptr;
        for (Owing &o : debts_) {
            if (o.call == call)
                return &o;
        }
        return nullptr;
    }

    void Emit(Event e, uint64_t call, int n)
    {
        Placed pl{e, call, b_.all.mid(p_, n), LookAt(p_ + n - 1), judged_};
        v_.placed.push_back(pl);
        p_ += n;
        prevEnd_ = pl.at;
        prevWasAnswer_ = true;
        prevAnswer_ = pl.bytes;
    }

    void Drop(int n, bool copy)
    {
        const bool withReply = replied_ && b_.look[p_] == replyLook_;
        Placed pl{Event::Drop, 0, b_.all.mid(p_, n), LookAt(p_ + n - 1), true};
        v_.placed.push_back(pl);
        if (withReply)
            dropWithReply_ += pl.bytes;
        p_ += n;
        prevEnd_ = pl.at;
        if (!copy) {
            prevWasAnswer_ = false;
            prevAnswer_.clear();
        }
    }

    Verdict Finish()
    {
        // The rest of the stream: the looks from the first byte not placed, or none.
        Stream &r = v_.rest;
        r.prevEnd = prevEnd_;
        r.prevWasAnswer = prevWasAnswer_;
        r.prevAnswer = prevAnswer_;
        r.suspectUntil = suspectUntil_;
        r.requestAt = s_.requestAt;
        if (p_ < int(b_.all.size())) {
            const int first = b_.look[p_];
            r.before = LookBefore(p_);
            int skip = p_;
            for (int i = 0; i < first; ++i)
                skip -= int(s_.looks[i].bytes.size());
            for (int i = first; i < int(s_.looks.size()); ++i) {
                Look l = s_.looks[i];
                if (i == first)
                    l.bytes = l.bytes.mid(skip);
                r.looks.push_back(l);
            }
        } else {
            r.before = s_.looks.empty() ? s_.before : s_.looks.back().start;
        }
        if (replied_) {
            // The reply's look got more than whole answers: the reply is too long.
            QByteArray extra = dropWithReply_;
            if (p_ < int(b_.all.size()) && b_.look[p_] == replyLook_)
                extra += r.looks.front().bytes;
            if (!extra.isEmpty()) {
                for (const Placed &pl : v_.placed) {
                    if (pl.event == Event::Reply)
                        v_.tooLong = pl.bytes + extra;
                }
            }
        }
        return v_;
    }

    const Stream &s_;
    const Bytes b_;
    std::vector<Owing> debts_;
    const uint64_t asking_;
    const Framing f_;
    Verdict v_;
    int p_ = 0;
    double prevEnd_;
    bool prevWasAnswer_;
    QByteArray prevAnswer_;
    double suspectUntil_;
    bool replied_ = false;
    bool judged_ = false;
    int replyLook_ = -1;
    QByteArray dropWithReply_;
};

} // namespace

bool Closed(const Stream &s, const Framing &f)
{
    int last = -1;
    for (int i = 0; i < int(s.looks.size()); ++i) {
        if (!s.looks[i].bytes.isEmpty())
            last = i;
    }
    if (last < 0)
        return false;
    const double quietFrom = s.looks[last].at + f.pieceGap + f.handOver;
    return s.looks.back().bytes.isEmpty() && s.looks.back().start >= quietFrom;
}

Verdict Attribute(const Stream &stream, std::vector<Owing> debts, uint64_t asking, const Framing &framing)
{
    return Placer(stream, std::move(debts), asking, framing).Run();
}

} // namespace attribution
