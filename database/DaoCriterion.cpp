// Find criteria: a small parser and evaluator for expressions such as "LocMem=37",
// "CodTrasm='123' AND ChA='X'" or "LocMem>=5 AND LocMem<=9". The text is never handed to SQL:
// it is parsed here, every name is checked against the recordset's fields and every literal is
// a value, so a quote inside a text literal (written twice) can never change the expression.

#include "database/DaoDetail.h"

#include <algorithm>

namespace dao_detail {

namespace {

// Token kinds. The seven keyword kinds are recognised whatever their case. Op carries its operator
// text, one of =, <>, <, >, <= or >=.
enum class Tok { End, Name, Number, Text, LParen, RParen, Op, And, Or, Not, Is, Null, True, False };

// The lexer fills number only for Number tokens. It fills text for names, text literals, operators
// and keywords, keeping the word as written.
struct Token {
    Tok kind = Tok::End;
    QString text;   // name, text literal or operator
    double number = 0;
};

// The six comparisons. The parser maps each operator text to one of them, and EvalNode turns a
// three-way comparison result into a truth value through them.
enum class Cmp { Eq, Ne, Lt, Gt, Le, Ge };

// The class of an operand. Null belongs only to the NULL literal, since a field is Num or Text by
// its declared type, so the parser can refuse a text-number comparison before any row is read.
enum class Cls { Num, Text, Null };

// Every lexer and parser failure ends here, except an unknown field name and a type mismatch. The
// message quotes the whole criterion, not the offending token.
[[noreturn]] void SyntaxError(const QString &criterion)
{
    throw DaoError(daoErrCriterionSyntax,
                   QStringLiteral("Syntax error (missing operator) in expression '%1'.").arg(criterion));
}

// Hands out one token per call, keeping its place in i_. It holds only a reference to the text, so
// the text must outlive it; the Parser gives it the caller's string.
class Lexer {
public:
    explicit Lexer(const QString &s) : s_(s) {}

    // Skips blanks, then decides the token kind by its first character. At the end of the text it
    // returns an End token, and any character it does not expect raises a syntax error.
    Token Next()
    {
        while (i_ < s_.size() && s_[i_].isSpace())
            ++i_;
        Token t;
        if (i_ >= s_.size())
            return t;
        const QChar c = s_[i_];
        if (c == '(' || c == ')') {
            ++i_;
            t.kind = c == '(' ? Tok::LParen : Tok::RParen;
            return t;
        }
        // Takes the longest operator, so "<>", "<=" and ">=" are single tokens. "=<" lexes as "="
        // then "<", which the parser then rejects, and "!=" fails at once because '!' starts no
        // token.
        if (c == '=' || c == '<' || c == '>') {
            t.kind = Tok::Op;
            t.text = c;
            ++i_;
            if (i_ < s_.size() && c == '<' && (s_[i_] == '>' || s_[i_] == '='))
                t.text += s_[i_++];
            else if (i_ < s_.size() && c == '>' && s_[i_] == '=')
                t.text += s_[i_++];
            return t;
        }
        // Either quote may delimit a text. 'O''Hara' gives O'Hara, and "say ""hi""" gives say
        // "hi". A literal without its closing quote raises a syntax error.
        if (c == '\'' || c == '"') {
            // A text literal; the delimiter written twice stands for itself.
            ++i_;
            QString v;
            for (;;) {
                if (i_ >= s_.size())
                    SyntaxError(s_);
                if (s_[i_] == c) {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == c) {
                        v += c;
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    break;
                }
                v += s_[i_++];
            }
            t.kind = Tok::Text;
            t.text = v;
            return t;
        }
        // Digits with an optional fraction and exponent. ".5" and "5." are both numbers. The
        // exponent is taken only when a digit follows it, so in "1e" the 'e' is left over and then
        // rejected by the letter check below.
        if (c.isDigit() || (c == '.' && i_ + 1 < s_.size() && s_[i_ + 1].isDigit())) {
            const int start = i_;
            while (i_ < s_.size() && s_[i_].isDigit())
                ++i_;
            if (i_ < s_.size() && s_[i_] == '.') {
                ++i_;
                while (i_ < s_.size() && s_[i_].isDigit())
                    ++i_;
            }
            if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
                int j = i_ + 1;
                if (j < s_.size() && (s_[j] == '+' || s_[j] == '-'))
                    ++j;
                if (j < s_.size() && s_[j].isDigit()) {
                    i_ = j;
                    while (i_ < s_.size() && s_[i_].isDigit())
                        ++i_;
                }
            }
            // A number runs straight into a name ("12abc"): not an expression.
            if (i_ < s_.size() && (s_[i_].isLetter() || s_[i_] == '_'))
                SyntaxError(s_);
            bool ok = false;
            t.number = s_.mid(start, i_ - start).toDouble(&ok);
            if (!ok)
                SyntaxError(s_);
            t.kind = Tok::Number;
            return t;
        }
        // The loop swallows every sign and blank before the number, so the recursive Next call
        // never comes back into this branch. "- -5" gives 5, while "-x" or "-(" fail.
        if (c == '-') {
            // Only as the sign of a number; signs in a row (blanks between them allowed) are
            // taken in one loop, however many there are.
            bool negative = false;
            while (i_ < s_.size() && (s_[i_] == '-' || s_[i_].isSpace())) {
                if (s_[i_] == '-')
                    negative = !negative;
                ++i_;
            }
            Token n = Next();
            if (n.kind != Tok::Number)
                SyntaxError(s_);
            if (negative)
                n.number = -n.number;
            return n;
        }
        // A bracketed name may hold blanks or keyword spelling, as in "[Cod Trasm]" or "[And]",
        // and it is always a Name. "[]" and an unclosed '[' raise a syntax error.
        if (c == '[') {
            const int end = s_.indexOf(']', i_ + 1);
            if (end < 0 || end == i_ + 1)
                SyntaxError(s_);
            t.kind = Tok::Name;
            t.text = s_.mid(i_ + 1, end - i_ - 1);
            i_ = end + 1;
            return t;
        }
        // A word starts with a letter or '_' and may then go on with digits. It is a keyword only
        // when it equals one of the seven in capitals; otherwise it is a field name.
        if (c.isLetter() || c == '_') {
            const int start = i_;
            while (i_ < s_.size() && (s_[i_].isLetterOrNumber() || s_[i_] == '_'))
                ++i_;
            t.text = s_.mid(start, i_ - start);
            const QString up = t.text.toUpper();
            if (up == "AND")
                t.kind = Tok::And;
            else if (up == "OR")
                t.kind = Tok::Or;
            else if (up == "NOT")
                t.kind = Tok::Not;
            else if (up == "IS")
                t.kind = Tok::Is;
            else if (up == "NULL")
                t.kind = Tok::Null;
            else if (up == "TRUE")
                t.kind = Tok::True;
            else if (up == "FALSE")
                t.kind = Tok::False;
            else
                t.kind = Tok::Name;
            return t;
        }
        SyntaxError(s_);
    }

private:
    const QString &s_;
    int i_ = 0;
};

// Either a field, given by its index in the recordset's fields, or a constant. cls drives both the
// parse-time type check and whether EvalNode compares as text or as numbers.
struct Operand {
    enum Kind { Field, Literal } kind = Literal;
    int field = -1;
    Cls cls = Cls::Null;
    double number = 0;
    QString text;
};

} // namespace

// A Compare node uses a, op and b. An IsNull node uses a and negated. And and Or use l and r, and
// Not uses only l.
struct Criterion::Node {
    enum Kind { Compare, IsNull, And, Or, Not } kind = Compare;
    Cmp op = Cmp::Eq;
    bool negated = false;   // IS NOT NULL
    int height = 1;         // levels of nodes from this one down to its deepest leaf
    Operand a, b;
    std::unique_ptr<Node> l, r;
};

namespace {

// Boolean, Integer, Long and Double are all numeric. So a Yes/No field compares with TRUE (-1),
// FALSE (0) or any number.
Cls ClassOf(FieldType t)
{
    return (t == FieldType::Text || t == FieldType::Memo) ? Cls::Text : Cls::Num;
}

// The deepest criterion accepted: brackets and NOT nested, and AND and OR joined, up to this many
// levels. Evaluating and freeing an expression recurse through its levels, and so does parsing
// brackets and NOT; a deeper criterion is malformed rather than a way to exhaust the stack. The
// criteria of the program have at most three levels.
constexpr int kMaxDepth = 256;

// A recursive-descent parser. OR binds loosest, then AND, then NOT, then a bracket or a single
// comparison. Each field named is recorded once in referenced.
class Parser {
public:
    Parser(const QString &text, const std::vector<FieldInfo> &fields, std::vector<int> &referenced)
        : text_(text), lex_(text), fields_(fields), referenced_(referenced)
    {
        // Reads the first token up front, so an error in it is raised by the constructor itself.
        Advance();
    }

    // The whole text must be used: "A=1 B=2" parses A=1 and then fails at B.
    std::unique_ptr<Criterion::Node> ParseAll()
    {
        auto n = ParseOr();
        if (tok_.kind != Tok::End)
            SyntaxError(text_);
        return n;
    }

private:
    void Advance() { tok_ = lex_.Next(); }

    // One level more of brackets or NOT while the parser is inside it.
    class Nesting {
    public:
        // Guards against deep nesting on the way down. The destructor still lowers depth_ when an
        // exception unwinds the parser.
        explicit Nesting(Parser &p) : p_(p)
        {
            if (++p_.depth_ > kMaxDepth)
                SyntaxError(p_.text_);
        }
        ~Nesting() { --p_.depth_; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;

    private:
        Parser &p_;
    };

    // A node of `kind` over `l` (and `r`), no deeper than kMaxDepth.
    std::unique_ptr<Criterion::Node> Join(Criterion::Node::Kind kind, std::unique_ptr<Criterion::Node> l,
                                          std::unique_ptr<Criterion::Node> r = nullptr)
    {
        // AND and OR chains are built in loops, not by nesting calls, so only height catches them.
        // Thirty terms joined by AND make a left-deep tree of height 30, while 300 terms would
        // exceed kMaxDepth.
        auto n = std::make_unique<Criterion::Node>();
        n->kind = kind;
        n->height = 1 + std::max(l->height, r ? r->height : 0);
        n->l = std::move(l);
        n->r = std::move(r);
        if (n->height > kMaxDepth)
            SyntaxError(text_);
        return n;
    }

    // Brackets re-enter here through ParsePrimary, so each bracket level counts one Nesting.
    std::unique_ptr<Criterion::Node> ParseOr()
    {
        const Nesting level(*this);
        auto left = ParseAnd();
        // The chain leans left: "A=1 OR B=1 OR C=1" becomes Or(Or(A,B),C).
        while (tok_.kind == Tok::Or) {
            Advance();
            auto right = ParseAnd();
            left = Join(Criterion::Node::Or, std::move(left), std::move(right));
        }
        return left;
    }

    // AND binds tighter: "A=1 OR B=1 AND C=1" is Or(A, And(B,C)).
    std::unique_ptr<Criterion::Node> ParseAnd()
    {
        auto left = ParseNot();
        while (tok_.kind == Tok::And) {
            Advance();
            auto right = ParseNot();
            left = Join(Criterion::Node::And, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<Criterion::Node> ParseNot()
    {
        // Each NOT nests one level, so "NOT NOT X=1" makes two Not nodes and two Nesting levels.
        if (tok_.kind == Tok::Not) {
            const Nesting level(*this);
            Advance();
            return Join(Criterion::Node::Not, ParseNot());
        }
        return ParsePrimary();
    }

    std::unique_ptr<Criterion::Node> ParsePrimary()
    {
        if (tok_.kind == Tok::LParen) {
            Advance();
            auto n = ParseOr();
            if (tok_.kind != Tok::RParen)
                SyntaxError(text_);
            Advance();
            return n;
        }
        auto n = std::make_unique<Criterion::Node>();
        n->a = ParseOperand();
        // IS [NOT] NULL may follow any operand, including a literal. "5 Is Null" is accepted and
        // always gives False.
        if (tok_.kind == Tok::Is) {
            Advance();
            if (tok_.kind == Tok::Not) {
                n->negated = true;
                Advance();
            }
            if (tok_.kind != Tok::Null)
                SyntaxError(text_);
            Advance();
            n->kind = Criterion::Node::IsNull;
            return n;
        }
        if (tok_.kind != Tok::Op)
            SyntaxError(text_);
        const QString op = tok_.text;
        // The lexer yields only six operator texts, so whatever is not one of the first five is
        // ">=".
        n->op = op == "=" ? Cmp::Eq : op == "<>" ? Cmp::Ne : op == "<" ? Cmp::Lt
              : op == ">" ? Cmp::Gt : op == "<=" ? Cmp::Le : Cmp::Ge;
        Advance();
        n->b = ParseOperand();
        // A NULL literal passes with either class. Text against number is refused at once, so
        // "LocMem='37'" raises an error even if a row's value would convert.
        if (n->a.cls != Cls::Null && n->b.cls != Cls::Null && n->a.cls != n->b.cls)
            throw DaoError(daoErrTypeMismatch, QStringLiteral("Data type mismatch in criteria expression."));
        return n;
    }

    Operand ParseOperand()
    {
        Operand o;
        switch (tok_.kind) {
        case Tok::Number:
            o.cls = Cls::Num;
            o.number = tok_.number;
            break;
        case Tok::Text:
            o.cls = Cls::Text;
            o.text = tok_.text;
            break;
        case Tok::True:
        case Tok::False:
            o.cls = Cls::Num;
            // Yes/No values are -1 and 0, matching what ValueOf gives for a bool field.
            o.number = tok_.kind == Tok::True ? -1 : 0;
            break;
        case Tok::Null:
            o.cls = Cls::Null;
            break;
        case Tok::Name: {
            // Names match without regard to case, and the first matching field wins.
            int idx = -1;
            for (size_t i = 0; i < fields_.size(); ++i) {
                if (fields_[i].name.compare(tok_.text, Qt::CaseInsensitive) == 0) {
                    idx = int(i);
                    break;
                }
            }
            if (idx < 0)
                throw DaoError(daoErrBadFieldName,
                               QStringLiteral("The database engine does not recognize '%1' as a valid field name or expression.")
                                   .arg(tok_.text));
            o.kind = Operand::Field;
            o.field = idx;
            o.cls = ClassOf(fields_[idx].type);
            if (std::find(referenced_.begin(), referenced_.end(), idx) == referenced_.end())
                referenced_.push_back(idx);
            break;
        }
        default:
            SyntaxError(text_);
        }
        // Each accepted operand consumes exactly one token here; the default branch has already
        // thrown.
        Advance();
        return o;
    }

    const QString &text_;
    Lexer lex_;
    const std::vector<FieldInfo> &fields_;
    std::vector<int> &referenced_;
    Token tok_;
    int depth_ = 0;
};

// The value of an operand in a row: a number (Yes/No as -1 and 0), a text, or null.
struct Val {
    // The default stays null, which is what ValueOf returns for an empty field.
    bool null = true;
    double number = 0;
    QString text;
};

Val ValueOf(const Operand &o, const std::vector<QVariant> &row)
{
    Val v;
    if (o.kind == Operand::Literal) {
        v.null = o.cls == Cls::Null;
        v.number = o.number;
        v.text = o.text;
        return v;
    }
    // The row is indexed by field ordinal, so it must hold a value for every field of the
    // recordset.
    const QVariant &q = row[size_t(o.field)];
    if (!q.isValid() || q.isNull())
        return v;
    v.null = false;
    if (o.cls == Cls::Text)
        v.text = q.toString();
    else if (q.typeId() == QMetaType::Bool)
        v.number = q.toBool() ? -1 : 0;
    else
        v.number = q.toDouble();
    return v;
}

Tri FromBool(bool b) { return b ? Tri::True : Tri::False; }

} // namespace

// root_ is set only when parsing succeeds. Any DaoError passes through to the caller and no
// criterion is returned.
std::shared_ptr<Criterion> Criterion::Parse(const QString &text, const std::vector<FieldInfo> &fields)
{
    std::shared_ptr<Criterion> c(new Criterion);
    Parser p(text, fields, c->referenced_);
    c->root_ = p.ParseAll();
    return c;
}

Criterion::~Criterion() = default;

// Three-valued logic as in SQL. AND stops at False and OR at True without evaluating the right
// side, so a null AND False gives False but a null AND True gives Unknown.
static Tri EvalNode(const Criterion::Node &n, const std::vector<QVariant> &row)
{
    switch (n.kind) {
    case Criterion::Node::And: {
        const Tri l = EvalNode(*n.l, row);
        if (l == Tri::False)
            return Tri::False;
        const Tri r = EvalNode(*n.r, row);
        if (r == Tri::False)
            return Tri::False;
        return (l == Tri::True && r == Tri::True) ? Tri::True : Tri::Unknown;
    }
    case Criterion::Node::Or: {
        const Tri l = EvalNode(*n.l, row);
        if (l == Tri::True)
            return Tri::True;
        const Tri r = EvalNode(*n.r, row);
        if (r == Tri::True)
            return Tri::True;
        return (l == Tri::False && r == Tri::False) ? Tri::False : Tri::Unknown;
    }
    case Criterion::Node::Not: {
        const Tri v = EvalNode(*n.l, row);
        // NOT keeps Unknown as Unknown, so "NOT LocMem=5" is not True for a row whose LocMem is
        // null.
        return v == Tri::Unknown ? Tri::Unknown : FromBool(v == Tri::False);
    }
    case Criterion::Node::IsNull: {
        const bool isNull = ValueOf(n.a, row).null;
        return FromBool(n.negated ? !isNull : isNull);
    }
    case Criterion::Node::Compare: {
        const Val a = ValueOf(n.a, row);
        const Val b = ValueOf(n.b, row);
        // Any null operand makes the comparison Unknown, so "LocMem=Null" never holds for any row;
        // Is Null is the way to test for null.
        if (a.null || b.null)
            return Tri::Unknown;
        int c;
        // After the parse-time check both sides are text here. The comparison ignores case, so
        // 'abc'='ABC' is True.
        if (n.a.cls == Cls::Text || n.b.cls == Cls::Text)
            c = a.text.compare(b.text, Qt::CaseInsensitive);
        else
            c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        switch (n.op) {
        case Cmp::Eq: return FromBool(c == 0);
        case Cmp::Ne: return FromBool(c != 0);
        case Cmp::Lt: return FromBool(c < 0);
        case Cmp::Gt: return FromBool(c > 0);
        case Cmp::Le: return FromBool(c <= 0);
        case Cmp::Ge: return FromBool(c >= 0);
        }
    }
    }
    // Reached only by a Compare node whose op is outside the six comparisons.
    return Tri::Unknown;
}

// Evaluates the parsed tree on one row of field values in field order. It gives Unknown whenever
// the outcome hangs on a null.
Tri Criterion::Eval(const std::vector<QVariant> &row) const
{
    return EvalNode(*root_, row);
}

} // namespace dao_detail
