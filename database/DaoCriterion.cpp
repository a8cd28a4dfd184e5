// Find criteria: a small parser and evaluator for expressions such as "LocMem=37",
// "CodTrasm='123' AND ChA='X'" or "LocMem>=5 AND LocMem<=9". The text is never handed to SQL:
// it is parsed here, every name is checked against the recordset's fields and every literal is
// a value, so a quote inside a text literal (written twice) can never change the expression.

#include "database/DaoDetail.h"

#include <algorithm>

namespace dao_detail {

namespace {

enum class Tok { End, Name, Number, Text, LParen, RParen, Op, And, Or, Not, Is, Null, True, False };

struct Token {
    Tok kind = Tok::End;
    QString text;   // name, text literal or operator
    double number = 0;
};

enum class Cmp { Eq, Ne, Lt, Gt, Le, Ge };

enum class Cls { Num, Text, Null };

[[noreturn]] void SyntaxError(const QString &criterion)
{
    throw DaoError(daoErrCriterionSyntax,
                   QStringLiteral("Syntax error (missing operator) in expression '%1'.").arg(criterion));
}

class Lexer {
public:
    explicit Lexer(const QString &s) : m_s(s) {}

    Token Next()
    {
        while (m_i < m_s.size() && m_s[m_i].isSpace())
            ++m_i;
        Token t;
        if (m_i >= m_s.size())
            return t;
        const QChar c = m_s[m_i];
        if (c == '(' || c == ')') {
            ++m_i;
            t.kind = c == '(' ? Tok::LParen : Tok::RParen;
            return t;
        }
        if (c == '=' || c == '<' || c == '>') {
            t.kind = Tok::Op;
            t.text = c;
            ++m_i;
            if (m_i < m_s.size() && c == '<' && (m_s[m_i] == '>' || m_s[m_i] == '='))
                t.text += m_s[m_i++];
            else if (m_i < m_s.size() && c == '>' && m_s[m_i] == '=')
                t.text += m_s[m_i++];
            return t;
        }
        if (c == '\'' || c == '"') {
            // A text literal; the delimiter written twice stands for itself.
            ++m_i;
            QString v;
            for (;;) {
                if (m_i >= m_s.size())
                    SyntaxError(m_s);
                if (m_s[m_i] == c) {
                    if (m_i + 1 < m_s.size() && m_s[m_i + 1] == c) {
                        v += c;
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    break;
                }
                v += m_s[m_i++];
            }
            t.kind = Tok::Text;
            t.text = v;
            return t;
        }
        if (c.isDigit() || (c == '.' && m_i + 1 < m_s.size() && m_s[m_i + 1].isDigit())) {
            const int start = m_i;
            while (m_i < m_s.size() && m_s[m_i].isDigit())
                ++m_i;
            if (m_i < m_s.size() && m_s[m_i] == '.') {
                ++m_i;
                while (m_i < m_s.size() && m_s[m_i].isDigit())
                    ++m_i;
            }
            if (m_i < m_s.size() && (m_s[m_i] == 'e' || m_s[m_i] == 'E')) {
                int j = m_i + 1;
                if (j < m_s.size() && (m_s[j] == '+' || m_s[j] == '-'))
                    ++j;
                if (j < m_s.size() && m_s[j].isDigit()) {
                    m_i = j;
                    while (m_i < m_s.size() && m_s[m_i].isDigit())
                        ++m_i;
                }
            }
            // A number runs straight into a name ("12abc"): not an expression.
            if (m_i < m_s.size() && (m_s[m_i].isLetter() || m_s[m_i] == '_'))
                SyntaxError(m_s);
            bool ok = false;
            t.number = m_s.mid(start, m_i - start).toDouble(&ok);
            if (!ok)
                SyntaxError(m_s);
            t.kind = Tok::Number;
            return t;
        }
        if (c == '-') {
            // Only as the sign of a number; signs in a row (blanks between them allowed) are
            // taken in one loop, however many there are.
            bool negative = false;
            while (m_i < m_s.size() && (m_s[m_i] == '-' || m_s[m_i].isSpace())) {
                if (m_s[m_i] == '-')
                    negative = !negative;
                ++m_i;
            }
            Token n = Next();
            if (n.kind != Tok::Number)
                SyntaxError(m_s);
            if (negative)
                n.number = -n.number;
            return n;
        }
        if (c == '[') {
            const int end = m_s.indexOf(']', m_i + 1);
            if (end < 0 || end == m_i + 1)
                SyntaxError(m_s);
            t.kind = Tok::Name;
            t.text = m_s.mid(m_i + 1, end - m_i - 1);
            m_i = end + 1;
            return t;
        }
        if (c.isLetter() || c == '_') {
            const int start = m_i;
            while (m_i < m_s.size() && (m_s[m_i].isLetterOrNumber() || m_s[m_i] == '_'))
                ++m_i;
            t.text = m_s.mid(start, m_i - start);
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
        SyntaxError(m_s);
    }

private:
    const QString &m_s;
    int m_i = 0;
};

struct Operand {
    enum Kind { Field, Literal } kind = Literal;
    int field = -1;
    Cls cls = Cls::Null;
    double number = 0;
    QString text;
};

} // namespace

struct Criterion::Node {
    enum Kind { Compare, IsNull, And, Or, Not } kind = Compare;
    Cmp op = Cmp::Eq;
    bool negated = false;   // IS NOT NULL
    int height = 1;         // levels of nodes from this one down to its deepest leaf
    Operand a, b;
    std::unique_ptr<Node> l, r;
};

namespace {

Cls ClassOf(FieldType t)
{
    return (t == FieldType::Text || t == FieldType::Memo) ? Cls::Text : Cls::Num;
}

// The deepest criterion accepted: brackets and NOT nested, and AND and OR joined, up to this many
// levels. Evaluating and freeing an expression recurse through its levels, and so does parsing
// brackets and NOT; a deeper criterion is malformed rather than a way to exhaust the stack. The
// criteria of the program have at most three levels.
constexpr int kMaxDepth = 256;

class Parser {
public:
    Parser(const QString &text, const std::vector<FieldInfo> &fields, std::vector<int> &referenced)
        : m_text(text), m_lex(text), m_fields(fields), m_referenced(referenced)
    {
        Advance();
    }

    std::unique_ptr<Criterion::Node> ParseAll()
    {
        auto n = ParseOr();
        if (m_tok.kind != Tok::End)
            SyntaxError(m_text);
        return n;
    }

private:
    void Advance() { m_tok = m_lex.Next(); }

    // One level more of brackets or NOT while the parser is inside it.
    class Nesting {
    public:
        explicit Nesting(Parser &p) : m_p(p)
        {
            if (++m_p.m_depth > kMaxDepth)
                SyntaxError(m_p.m_text);
        }
        ~Nesting() { --m_p.m_depth; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;

    private:
        Parser &m_p;
    };

    // A node of `kind` over `l` (and `r`), no deeper than kMaxDepth.
    std::unique_ptr<Criterion::Node> Join(Criterion::Node::Kind kind, std::unique_ptr<Criterion::Node> l,
                                          std::unique_ptr<Criterion::Node> r = nullptr)
    {
        auto n = std::make_unique<Criterion::Node>();
        n->kind = kind;
        n->height = 1 + std::max(l->height, r ? r->height : 0);
        n->l = std::move(l);
        n->r = std::move(r);
        if (n->height > kMaxDepth)
            SyntaxError(m_text);
        return n;
    }

    std::unique_ptr<Criterion::Node> ParseOr()
    {
        const Nesting level(*this);
        auto left = ParseAnd();
        while (m_tok.kind == Tok::Or) {
            Advance();
            auto right = ParseAnd();
            left = Join(Criterion::Node::Or, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<Criterion::Node> ParseAnd()
    {
        auto left = ParseNot();
        while (m_tok.kind == Tok::And) {
            Advance();
            auto right = ParseNot();
            left = Join(Criterion::Node::And, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<Criterion::Node> ParseNot()
    {
        if (m_tok.kind == Tok::Not) {
            const Nesting level(*this);
            Advance();
            return Join(Criterion::Node::Not, ParseNot());
        }
        return ParsePrimary();
    }

    std::unique_ptr<Criterion::Node> ParsePrimary()
    {
        if (m_tok.kind == Tok::LParen) {
            Advance();
            auto n = ParseOr();
            if (m_tok.kind != Tok::RParen)
                SyntaxError(m_text);
            Advance();
            return n;
        }
        auto n = std::make_unique<Criterion::Node>();
        n->a = ParseOperand();
        if (m_tok.kind == Tok::Is) {
            Advance();
            if (m_tok.kind == Tok::Not) {
                n->negated = true;
                Advance();
            }
            if (m_tok.kind != Tok::Null)
                SyntaxError(m_text);
            Advance();
            n->kind = Criterion::Node::IsNull;
            return n;
        }
        if (m_tok.kind != Tok::Op)
            SyntaxError(m_text);
        const QString op = m_tok.text;
        n->op = op == "=" ? Cmp::Eq : op == "<>" ? Cmp::Ne : op == "<" ? Cmp::Lt
              : op == ">" ? Cmp::Gt : op == "<=" ? Cmp::Le : Cmp::Ge;
        Advance();
        n->b = ParseOperand();
        if (n->a.cls != Cls::Null && n->b.cls != Cls::Null && n->a.cls != n->b.cls)
            throw DaoError(daoErrTypeMismatch, QStringLiteral("Data type mismatch in criteria expression."));
        return n;
    }

    Operand ParseOperand()
    {
        Operand o;
        switch (m_tok.kind) {
        case Tok::Number:
            o.cls = Cls::Num;
            o.number = m_tok.number;
            break;
        case Tok::Text:
            o.cls = Cls::Text;
            o.text = m_tok.text;
            break;
        case Tok::True:
        case Tok::False:
            o.cls = Cls::Num;
            o.number = m_tok.kind == Tok::True ? -1 : 0;
            break;
        case Tok::Null:
            o.cls = Cls::Null;
            break;
        case Tok::Name: {
            int idx = -1;
            for (size_t i = 0; i < m_fields.size(); ++i) {
                if (m_fields[i].name.compare(m_tok.text, Qt::CaseInsensitive) == 0) {
                    idx = int(i);
                    break;
                }
            }
            if (idx < 0)
                throw DaoError(daoErrBadFieldName,
                               QStringLiteral("The database engine does not recognize '%1' as a valid field name or expression.")
                                   .arg(m_tok.text));
            o.kind = Operand::Field;
            o.field = idx;
            o.cls = ClassOf(m_fields[idx].type);
            if (std::find(m_referenced.begin(), m_referenced.end(), idx) == m_referenced.end())
                m_referenced.push_back(idx);
            break;
        }
        default:
            SyntaxError(m_text);
        }
        Advance();
        return o;
    }

    const QString &m_text;
    Lexer m_lex;
    const std::vector<FieldInfo> &m_fields;
    std::vector<int> &m_referenced;
    Token m_tok;
    int m_depth = 0;
};

// The value of an operand in a row: a number (Yes/No as -1 and 0), a text, or null.
struct Val {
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

std::shared_ptr<Criterion> Criterion::Parse(const QString &text, const std::vector<FieldInfo> &fields)
{
    std::shared_ptr<Criterion> c(new Criterion);
    Parser p(text, fields, c->m_referenced);
    c->m_root = p.ParseAll();
    return c;
}

Criterion::~Criterion() = default;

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
        return v == Tri::Unknown ? Tri::Unknown : FromBool(v == Tri::False);
    }
    case Criterion::Node::IsNull: {
        const bool isNull = ValueOf(n.a, row).null;
        return FromBool(n.negated ? !isNull : isNull);
    }
    case Criterion::Node::Compare: {
        const Val a = ValueOf(n.a, row);
        const Val b = ValueOf(n.b, row);
        if (a.null || b.null)
            return Tri::Unknown;
        int c;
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
    return Tri::Unknown;
}

Tri Criterion::Eval(const std::vector<QVariant> &row) const
{
    return EvalNode(*m_root, row);
}

} // namespace dao_detail
