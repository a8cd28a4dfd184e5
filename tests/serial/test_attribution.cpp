// Whose answer the bytes on a port are, on small timelines of looks, without a clock or a port:
// the cases that went wrong on users' machines, each shown as the rule that now decides it.
#include "serial/Attribution.h"

#include <QtTest>

using namespace attribution;

namespace {

const Framing kFraming{1.5 * 10.0 / 19200, 0.0003, 0.05, 3.5};

QByteArray Image(char c)
{
    return QByteArray(8, c);
}

// A read of a location: 8 bytes, "FAIL-MEM" its failure answer.
Owing Read(uint64_t call, int owed, std::optional<QByteArray> value = std::nullopt)
{
    Owing o;
    o.call = call;
    o.count = 8;
    o.failure = "FAIL-MEM";
    o.owed = owed;
    o.value = std::move(value);
    return o;
}

// A stream after a whole answer `prev` taken from a look at `prevEnd`, and a request at `requestAt`.
Stream After(const QByteArray &prev, double prevEnd, double requestAt, std::vector<Look> looks)
{
    Stream s;
    s.prevEnd = prevEnd;
    s.prevWasAnswer = true;
    s.prevAnswer = prev;
    s.before = prevEnd;
    s.requestAt = requestAt;
    s.looks = std::move(looks);
    return s;
}

Look At(double t, const QByteArray &bytes = {})
{
    return {t, t, bytes};
}

QList<QByteArray> Events(const Verdict &v, Event e)
{
    QList<QByteArray> out;
    for (const Placed &p : v.placed) {
        if (p.event == e)
            out << p.bytes;
    }
    return out;
}

} // namespace

class TestAttribution : public QObject {
    Q_OBJECT
private slots:
    // A byte trailing the last answer is read right after the next request, before the request's
    // own answer: the two make nine bytes, which are no answer. Its first eight were taken for
    // location 501's image before ('x' and three bytes of it).
    void aTrailingByteNeverStartsTheNextReply()
    {
        const QByteArray next = Image('b');
        Stream s = After(Image('a'), 1.0, 1.0001, {At(1.0005, "x"), At(1.004, next)});
        Verdict v = Attribute(s, {Read(2, 1)}, 2, kFraming);
        QVERIFY(Events(v, Event::Reply).isEmpty());
        QVERIFY(v.judgeWhenQuiet); // judged with what follows, once the line is quiet

        Stream quiet = v.rest;
        quiet.looks.push_back(At(1.004 + kFraming.pieceGap + kFraming.handOver));
        v = Attribute(quiet, {Read(2, 1)}, 2, kFraming);
        QVERIFY(Events(v, Event::Reply).isEmpty());
        QCOMPARE(Events(v, Event::Drop).join(), QByteArray("x") + next);
    }

    // The same answer with nothing before it, a look made while the request crossed the line
    // showing nothing glued to the last answer: taken as soon as it is whole.
    void anAnswerKnownToStartIsTakenAtOnce()
    {
        const QByteArray next = Image('b');
        const Stream s = After(Image('a'), 1.0, 1.0001, {At(1.0012), At(1.004, next)});
        const Verdict v = Attribute(s, {Read(2, 1)}, 2, kFraming);
        QCOMPARE(Events(v, Event::Reply), QList<QByteArray>{next});
        QVERIFY(v.tooLong.isEmpty());
    }

    // A device that serves one request at a time and fell behind: the answers still owed to the
    // location before come first and pay its debts, alike as they are, and the reply is the
    // location's own. Location 9 took location 6's image before.
    void aQueuedSlowDevicesLateAnswersPayTheirOwnCalls()
    {
        const QByteArray six = Image('6'), nine = Image('9');
        const Stream s = After(Image('5'), 1.0, 1.0001,
                               {At(1.0012), At(1.096), At(1.100, six), At(1.361), At(1.365, six), At(1.626), At(1.630, nine)});
        const Verdict v = Attribute(s, {Read(6, 2, six), Read(9, 1)}, 9, kFraming);
        QCOMPARE(Events(v, Event::Pay), (QList<QByteArray>{six, six}));
        QCOMPARE(Events(v, Event::Reply), QList<QByteArray>{nine});
    }

    // An answer that came in time but was read late (a busy machine): it cannot be shown to have
    // come within the piece gap, so it waits until the line is quiet, and is then taken, not
    // thrown away and asked again. Location 623 was asked again before, and the next 32 waited.
    void anAnswerReadLateIsJudgedNotLost()
    {
        const QByteArray next = Image('b');
        Stream s = After(Image('a'), 1.0, 1.0001, {At(1.0012), At(1.090, next)});
        Verdict v = Attribute(s, {Read(2, 1)}, 2, kFraming);
        QVERIFY(Events(v, Event::Reply).isEmpty());
        QVERIFY(v.judgeWhenQuiet);

        Stream quiet = v.rest;
        quiet.looks.push_back(At(1.090 + kFraming.pieceGap + kFraming.handOver));
        v = Attribute(quiet, {Read(2, 1)}, 2, kFraming);
        QCOMPARE(Events(v, Event::Reply), QList<QByteArray>{next});
    }

    // "FAIL-MEM" that the asking location and an older one can both have sent fails the attempt
    // and pays neither: the older one's image may still come, and must not be taken for the
    // asking location's.
    void aFailureAnswerOfUnknownOwnerPaysNoDebt()
    {
        const Stream s = After(Image('a'), 1.0, 1.0001, {At(1.0012), At(1.004, "FAIL-MEM")});
        const Verdict v = Attribute(s, {Read(1, 1, Image('1')), Read(2, 1)}, 2, kFraming);
        QCOMPARE(v.placed.size(), size_t(1));
        QCOMPARE(v.placed[0].event, Event::Reply);
        QVERIFY(!v.placed[0].counted);
    }

    // The same with two older locations owing and none asking: "FAIL-MEM" pays neither, so
    // the image one of them still owes is never left to be taken by a later location.
    void aFailureAnswerOfTwoPossibleOwnersPaysNeither()
    {
        const Stream s = After(Image('a'), 1.0, -1e300, {At(1.0012), At(1.004, "FAIL-MEM")});
        const Verdict v = Attribute(s, {Read(1, 1, Image('1')), Read(2, 1, Image('2'))}, 0, kFraming);
        QCOMPARE(Events(v, Event::Pay), QList<QByteArray>{});
        QCOMPARE(Events(v, Event::Drop), QList<QByteArray>{"FAIL-MEM"});
    }

    // A copy glued to the answer before cannot be told from another answer alike: it counts for
    // nothing.
    void aGluedCopyCountsForNothing()
    {
        const QByteArray a = Image('a');
        Stream s = After(a, 1.0, -1e300, {At(1.0003, a), At(1.0003 + kFraming.pieceGap + kFraming.handOver)});
        const Verdict v = Attribute(s, {Read(1, 1, a)}, 0, kFraming);
        QCOMPARE(Events(v, Event::Pay), QList<QByteArray>{});
        QCOMPARE(Events(v, Event::Drop), QList<QByteArray>{a});
        QVERIFY(v.doubt);
    }

    // The start of an answer whose rest is lost is thrown away once the line is quiet, and
    // nothing after it is known to start an answer until what follows has been thrown away too:
    // a rest that comes late is never the start of a reply.
    void aStartWhoseRestIsLateStartsNothing()
    {
        Stream s = After(Image('a'), 1.0, 1.0001, {At(1.0012), At(1.004, "abc"), At(1.004 + kFraming.pieceGap + kFraming.handOver)});
        Verdict v = Attribute(s, {Read(2, 1)}, 2, kFraming);
        QCOMPARE(Events(v, Event::Drop), QList<QByteArray>{"abc"});

        Stream later = v.rest;
        later.requestAt = 1.2;
        later.looks = {At(1.2001), At(1.25, "defghbbb")};
        v = Attribute(later, {Read(2, 2)}, 2, kFraming);
        QVERIFY(Events(v, Event::Reply).isEmpty());
        QVERIFY(v.judgeWhenQuiet);
    }
};

QTEST_GUILESS_MAIN(TestAttribution)
#include "test_attribution.moc"
