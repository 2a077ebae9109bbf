#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace orvanta {

// The one rule every search box of the program finds text by: letters match
// in any case across Unicode ("ZOË" finds "zoë", "ÇA" finds "ça"), by the
// simple case folding of QChar, on the composed (NFC) form of what is typed;
// stored text is composed when it is saved. The lists that search in memory
// (the Students page) and the SQL searches (LIKE, see sqlsearch) both match
// through it, so a name is found the same way wherever it is looked for.
class TextSearch
{
public:
    // Finds `needle` anywhere in a text; an empty needle finds everything.
    static TextSearch contains(QStringView needle);
    // A LIKE pattern: "%" stands for any run of characters, "_" for one, and
    // the escape character (0 for none) makes the character after it plain.
    static TextSearch like(QStringView pattern, char32_t escape = 0);

    bool matches(QStringView text) const;
    // The same for UTF-8 bytes, as SQLite hands its texts over.
    bool matchesUtf8(const char *text, qsizetype size) const;

    static char32_t fold(char32_t c);

private:
    enum class Kind : unsigned char { Literal, One, AnyRun };
    struct Token
    {
        Kind kind = Kind::Literal;
        char32_t c = 0;
    };

    // Matches a text of `size` folded characters, the i-th given by at(i).
    template <typename CharAt> bool matchTokens(size_t size, CharAt at) const;

    std::vector<Token> m_tokens;
};

// Whether `text` holds `needle` by the search rule.
bool searchContains(QStringView text, QStringView needle);

} // namespace orvanta
