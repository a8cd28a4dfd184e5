// Build-time tool: turns the message table (modules/lingua.tsv) into C++ source for BasLingua.
//
//   linguagen <table.tsv> <output.cpp>
//
// The table holds one row per entry, numbered 1 to 371 in order: the entry number, then the text
// in English, Italian, French and German, separated by tabs. A text is either "..." (with \n for a
// line break, \\ for a backslash and \" for a double quote) or a dash - when the language has no
// text for the entry. Lines starting with # and lines that are empty or blank are skipped.
//
// Any fault in the table stops the tool with exit code 1 and a message naming the line and the
// entry number, so that the build fails instead of shipping a table with holes. The output is
// written only when the whole table is sound.
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 371;

// Columns of the table, left to right, and the language number each one belongs to.
constexpr std::array<const char *, 4> kColumnName = {"English", "Italian", "French", "German"};
constexpr std::array<int, 4> kColumnLanguage = {2, 1, 3, 4};

struct Row {
    // Index = language number - 1 (Italian, English, French, German). Empty optional: no text.
    std::array<std::optional<std::string>, 4> text;
};

struct TableError {
    std::string message;
};

[[noreturn]] void Fail(const std::string &file, int line, int entry, const std::string &what)
{
    std::ostringstream s;
    s << file << ':' << line << ": entry " << entry << ": " << what;
    throw TableError{s.str()};
}

// True when s is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static const unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Reads one field starting at pos: a quoted text or "-". Returns the text (CR LF for \n), or no
// value for "-"; pos ends just after the field.
std::optional<std::string> ReadField(const std::string &l, size_t &pos, const std::string &file, int line,
                                     int entry, const char *column)
{
    const std::string where = std::string(column) + " text";
    if (pos >= l.size())
        Fail(file, line, entry, where + " missing (four texts expected: English, Italian, French, German)");
    if (l[pos] == '-') {
        ++pos;
        return std::nullopt;
    }
    if (l[pos] != '"')
        Fail(file, line, entry, where + " does not start with a double quote (or is not a single -)");
    ++pos;
    std::string out;
    for (;;) {
        if (pos >= l.size())
            Fail(file, line, entry, where + " not closed by a double quote");
        const char c = l[pos];
        if (c == '"') {
            ++pos;
            break;
        }
        if (c == '\\') {
            if (pos + 1 >= l.size())
                Fail(file, line, entry, where + " ends with a lone backslash");
            const char e = l[pos + 1];
            if (e == 'n')
                out += "\r\n";
            else if (e == '\\')
                out += '\\';
            else if (e == '"')
                out += '"';
            else
                Fail(file, line, entry, where + ": unknown escape \\" + std::string(1, e) +
                                             " (only \\n, \\\\ and \\\" are allowed)");
            pos += 2;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            Fail(file, line, entry, where + " holds a control character (a tab inside the quotes?)");
        out += c;
        ++pos;
    }
    if (!IsUtf8(out))
        Fail(file, line, entry, where + " is not valid UTF-8");
    return out;
}

std::vector<Row> ReadTable(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw TableError{file + ": cannot open the message table"};

    std::vector<Row> rows;
    std::string l;
    int line = 0;
    while (std::getline(in, l)) {
        ++line;
        if (line == 1 && l.compare(0, 3, "\xEF\xBB\xBF") == 0)
            l.erase(0, 3);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        if (l.find_first_not_of(" \t") == std::string::npos || l[0] == '#')
            continue;

        const int expected = static_cast<int>(rows.size()) + 1;
        size_t pos = 0;
        while (pos < l.size() && l[pos] >= '0' && l[pos] <= '9')
            ++pos;
        if (pos == 0 || pos > 4)
            Fail(file, line, expected, "the row does not start with an entry number");
        const int number = std::stoi(l.substr(0, pos));
        if (number != expected) {
            std::ostringstream s;
            s << "found entry number " << number << " where entry " << expected
              << " belongs (entries go from 1 to " << kEntries << ", each once, in order)";
            Fail(file, line, expected, s.str());
        }
        if (number > kEntries) {
            std::ostringstream s;
            s << "the table has only " << kEntries << " entries";
            Fail(file, line, number, s.str());
        }

        Row row;
        for (size_t col = 0; col < 4; ++col) {
            if (pos >= l.size() || l[pos] != '\t')
                Fail(file, line, number, std::string(kColumnName[col]) + " text missing or not separated by a tab");
            while (pos < l.size() && l[pos] == '\t')
                ++pos;
            row.text[kColumnLanguage[col] - 1] = ReadField(l, pos, file, line, number, kColumnName[col]);
        }
        if (l.find_first_not_of(" \t", pos) != std::string::npos)
            Fail(file, line, number, "unexpected text after the German text (a double quote inside a text must be written \\\")");
        rows.push_back(std::move(row));
    }
    if (static_cast<int>(rows.size()) < kEntries) {
        std::ostringstream s;
        s << file << ':' << line << ": entry " << rows.size() + 1 << ": missing (the table ends early; "
          << kEntries << " entries expected)";
        throw TableError{s.str()};
    }
    return rows;
}

// A C++ string literal holding exactly the bytes of s: printable ASCII as is, a double quote and a
// backslash behind a backslash, everything else (and "?", which could start a trigraph) as a
// three-digit octal escape (which cannot run into a following digit).
std::string Literal(const std::string &s)
{
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += ch;
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

void WriteSource(const std::vector<Row> &rows, const std::string &out, const std::string &table)
{
    const std::string tmp = out + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f)
            throw TableError{tmp + ": cannot write"};
        f << "// Generated from " << table << " by tools/linguagen. Do not edit: change the table.\n"
          << "#include \"modules/BasLinguaTesti.h\"\n\n"
          << "const RigaLingua TabellaLingua[] = {\n";
        for (size_t i = 0; i < rows.size(); ++i) {
            f << "    {{";
            for (size_t lang = 0; lang < 4; ++lang) {
                if (lang)
                    f << ", ";
                f << (rows[i].text[lang] ? Literal(*rows[i].text[lang]) : std::string("nullptr"));
            }
            f << "}}, // " << i + 1 << "\n";
        }
        f << "};\n";
        if (!f)
            throw TableError{tmp + ": cannot write"};
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0)
        throw TableError{out + ": cannot write"};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: linguagen <table.tsv> <output.cpp>\n";
        return 2;
    }
    std::remove(argv[2]);
    try {
        WriteSource(ReadTable(argv[1]), argv[2], argv[1]);
    } catch (const TableError &e) {
        std::cerr << "message table: " << e.message << '\n';
        return 1;
    }
    return 0;
}
