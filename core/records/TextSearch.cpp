#include "core/records/TextSearch.h"

#include <QChar>

#include <cstring>
#include <string>

namespace orvanta {

namespace {

// Decodes UTF-16 into code points, folded; a lone surrogate stands for itself.
void foldUtf16(QStringView text, std::u32string *out)
{
    out->clear();
    out->reserve(size_t(text.size()));
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
        out->push_back(TextSearch::fold(c));
    }
}

// Decodes UTF-8 (as SQLite keeps its texts) into code points, folded. A byte
// that starts no well-formed sequence stands for itself, so no input stops
// the search.
void foldUtf8(const char *data, qsizetype size, std::u32string *out)
{
    out->clear();
    out->reserve(size_t(size));
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        const int extra = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : 0;
        char32_t c = lead;
        qsizetype length = 1;
        if (extra > 0 && i + extra < size) {
            char32_t value = lead & (0x3F >> extra);
            bool wellFormed = true;
            for (int k = 1; k <= extra && wellFormed; ++k) {
                const unsigned char next = bytes[i + k];
                wellFormed = (next & 0xC0) == 0x80;
                value = (value << 6) | (next & 0x3F);
            }
            if (wellFormed) {
                c = value;
                length = extra + 1;
            }
        }
        out->push_back(TextSearch::fold(c));
        i += length;
    }
}

inline char32_t foldAscii(char32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

} // namespace

char32_t TextSearch::fold(char32_t c)
{
    if (c < 0x80)
        return foldAscii(c);
    return QChar::toCaseFolded(c);
}

TextSearch TextSearch::contains(QStringView needle)
{
    TextSearch search;
    std::u32string folded;
    foldUtf16(QStringView(needle.toString().normalized(QString::NormalizationForm_C)), &folded);
    search.m_tokens.push_back({Kind::AnyRun, 0});
    for (const char32_t c : folded)
        search.m_tokens.push_back({Kind::Literal, c});
    if (!folded.empty())
        search.m_tokens.push_back({Kind::AnyRun, 0});
    return search;
}

TextSearch TextSearch::like(QStringView pattern, char32_t escape)
{
    TextSearch search;
    std::u32string folded;
    foldUtf16(QStringView(pattern.toString().normalized(QString::NormalizationForm_C)), &folded);
    const char32_t foldedEscape = escape == 0 ? 0 : fold(escape);
    for (size_t i = 0; i < folded.size(); ++i) {
        const char32_t c = folded[i];
        if (foldedEscape != 0 && c == foldedEscape && i + 1 < folded.size()) {
            search.m_tokens.push_back({Kind::Literal, folded[++i]});
        } else if (c == U'%') {
            // A run of "%" is one.
            if (search.m_tokens.empty() || search.m_tokens.back().kind != Kind::AnyRun)
                search.m_tokens.push_back({Kind::AnyRun, 0});
        } else if (c == U'_') {
            search.m_tokens.push_back({Kind::One, 0});
        } else {
            search.m_tokens.push_back({Kind::Literal, c});
        }
    }
    return search;
}

template <typename CharAt> bool TextSearch::matchTokens(size_t size, CharAt at) const
{
    // Wildcard matching that goes back only to the last "%": each "%" takes
    // as few characters as it can and one more on every retry, which finds
    // a match whenever there is one, in time proportional to text × pattern
    // at worst. A "%" before a plain character first skips to where that
    // character stands, as SQLite's own LIKE does: a text without it costs
    // one pass, not a retry at every character.
    const size_t m = m_tokens.size();
    size_t i = 0;
    size_t p = 0;
    size_t starP = m;
    size_t starI = 0;
    const auto nextStart = [&](size_t from) {
        if (p < m && m_tokens[p].kind == Kind::Literal) {
            const char32_t c = m_tokens[p].c;
            while (from < size && at(from) != c)
                ++from;
        }
        return from;
    };
    while (i < size) {
        if (p < m && m_tokens[p].kind == Kind::AnyRun) {
            starP = p++;
            if (p == m)
                return true; // a last "%" takes the rest
            starI = i = nextStart(i);
        } else if (p < m && (m_tokens[p].kind == Kind::One || m_tokens[p].c == at(i))) {
            ++i;
            ++p;
        } else if (starP < m) {
            p = starP + 1;
            starI = i = nextStart(starI + 1);
        } else {
            return false;
        }
    }
    while (p < m && m_tokens[p].kind == Kind::AnyRun)
        ++p;
    return p == m;
}

namespace {

// Whether every unit is below 0x80, a word at a time: the test runs on
// every row a search reads, so it is kept to a few instructions a word.
template <typename Unit> bool allAscii(const Unit *units, size_t size)
{
    constexpr quint64 kHighBits = sizeof(Unit) == 1 ? 0x8080808080808080ULL : 0xFF80FF80FF80FF80ULL;
    constexpr size_t kPerWord = sizeof(quint64) / sizeof(Unit);
    quint64 seen = 0;
    size_t k = 0;
    for (; k + kPerWord <= size; k += kPerWord) {
        quint64 word;
        std::memcpy(&word, units + k, sizeof word);
        seen |= word;
    }
    for (; k < size; ++k)
        seen |= quint64(units[k]);
    return (seen & kHighBits) == 0;
}

} // namespace

bool TextSearch::matches(QStringView text) const
{
    // Most stored texts are plain ASCII, whose letters fold within ASCII:
    // they are matched where they stand, without a folded copy.
    const char16_t *units = text.utf16();
    const size_t size = size_t(text.size());
    if (allAscii(units, size))
        return matchTokens(size, [units](size_t i) { return foldAscii(units[i]); });
    thread_local std::u32string folded;
    foldUtf16(text, &folded);
    return matchTokens(folded.size(), [](size_t i) { return folded[i]; });
}

bool TextSearch::matchesUtf8(const char *text, qsizetype size) const
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    const size_t length = size_t(size);
    if (allAscii(bytes, length))
        return matchTokens(length, [bytes](size_t i) { return foldAscii(bytes[i]); });
    thread_local std::u32string folded;
    foldUtf8(text, size, &folded);
    return matchTokens(folded.size(), [](size_t i) { return folded[i]; });
}

bool searchContains(QStringView text, QStringView needle)
{
    return TextSearch::contains(needle).matches(text);
}

} // namespace orvanta
