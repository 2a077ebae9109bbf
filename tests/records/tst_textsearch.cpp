/*
 * Runs case-insensitive text search through rows of text, pattern and expected answer, for plain
 * substring search and for patterns in the style of SQL LIKE. Each row is checked twice, once on
 * the QString and once on the same text as UTF-8 bytes, so the two matchers cannot drift apart
 * unnoticed. The last test hands over bytes that are not valid UTF-8, which only the byte matcher
 * can receive.
 */
#include "core/records/TextSearch.h"

#include <QtTest>

using namespace orvanta;

// The one rule the search boxes find text by, in memory (UTF-16) and as
// SQLite hands texts over (UTF-8).
class TestTextSearch : public QObject
{
    Q_OBJECT

private slots:
    void contains_data();
    void contains();
    void like_data();
    void like();
    void malformedUtf8IsSearchedNotRefused();
};

void TestTextSearch::contains_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("found");
    QTest::newRow("English letters") << "Amani Kiprop"
                                     << "KIPROP" << true;
    QTest::newRow("accented capitals") << "Zoë Wanjiru"
                                       << "ZOË" << true;
    QTest::newRow("accented small") << "ZOË WANJIRU"
                                    << "zoë" << true;
    QTest::newRow("an accent is a letter of its own") << "Zoë Wanjiru"
                                                      << "zoe" << false;
    QTest::newRow("cedilla") << "François"
                             << "FRANÇ" << true;
    // The capitals fold to a plain sigma, while the needle ends in the final form ς. Lower-casing
    // alone would keep the two forms apart; case folding maps both to σ.
    QTest::newRow("Greek, final sigma") << "ΟΔΥΣΣΕΥΣ"
                                        << "οδυσσευς" << true;
    QTest::newRow("Cyrillic") << "Жанна"
                              << "ЖАН" << true;
    // U+10400 and U+10428 are a capital and its small letter. Each takes two UTF-16 units and four
    // UTF-8 bytes, so folding has to work on whole code points.
    QTest::newRow("beyond the first plane") << "Deseret \U00010400x"
                                            << "\U00010428X" << true;
    // The bytes CC 88 are the combining diaeresis U+0308, so the needle holds E plus a mark where
    // the text holds one letter. The two must be brought to one form before they are compared.
    QTest::newRow("typed decomposed, stored composed") << "Zoë" << QString::fromUtf8("ZOE\xCC\x88") << true;
    QTest::newRow("percent is plain text") << "50% done"
                                           << "0% d" << true;
    QTest::newRow("percent is no wildcard") << "50 done"
                                            << "5%d" << false;
    QTest::newRow("empty finds all") << "anything"
                                     << "" << true;
    QTest::newRow("longer than the text") << "Zo"
                                          << "Zoë" << false;
    QTest::newRow("first letter nowhere") << "Zoë Wanjiru"
                                          << "zqx" << false;
    // The starts at 0 and 2 match "wa" and then fail on the third letter; the search must go on to
    // the match at 4.
    QTest::newRow("first letter again after a false start") << "wawawan"
                                                            << "WAN" << true;
    QTest::newRow("only at the end") << "Wanjiru"
                                     << "ru" << true;
    // The u is the last character, so the matcher must stop there instead of reading on for the z.
    QTest::newRow("first letter at the end, rest missing") << "Wanjiru"
                                                           << "uz" << false;
    // U+212A takes three bytes in UTF-8 and its folded k takes one, so a text and a needle that
    // match may differ in byte length.
    QTest::newRow("Kelvin sign folds to k") << QStringLiteral("\u212Aelvin") << "KEL" << true;
}

void TestTextSearch::contains()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(bool, found);
    QCOMPARE(searchContains(text, needle), found);
    const QByteArray utf8 = text.toUtf8();
    // The size is in bytes, not characters: "Zoë" is 3 characters but 4 bytes.
    QCOMPARE(TextSearch::contains(needle).matchesUtf8(utf8.constData(), utf8.size()), found);
}

void TestTextSearch::like_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("escape");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::newRow("whole text, other case") << "ZOË"
                                            << ""
                                            << "zoë" << true;
    QTest::newRow("no % is the whole text") << "ZO"
                                            << ""
                                            << "zoë" << false;
    QTest::newRow("% at both ends") << "%WANJ%"
                                    << ""
                                    << "Zoë Wanjiru" << true;
    QTest::newRow("% inside") << "z%ru"
                              << ""
                              << "Zoë Wanjiru" << true;
    QTest::newRow("% needs the end") << "z%ja"
                                     << ""
                                     << "Zoë Wanjiru" << false;
    QTest::newRow("_ is one character") << "Z_Ë"
                                        << ""
                                        << "zoë" << true;
    QTest::newRow("_ is not none") << "ZO_Ë"
                                   << ""
                                   << "zoë" << false;
    // At position 0 the pattern reads a, a, then meets a where b is due; only a retry from
    // position 1 finds aab.
    QTest::newRow("retry after a false start") << "%aab%"
                                               << ""
                                               << "aaab" << true;
    // After C++ unescaping the pattern is %50\%%: a wildcard, the literal 50%, and a closing
    // wildcard.
    QTest::newRow("escaped percent") << "%50\\%%"
                                     << "\\"
                                     << "Fees 50% paid" << true;
    QTest::newRow("escaped percent is plain") << "%50\\%%"
                                              << "\\"
                                              << "Fees 500 paid" << false;
    QTest::newRow("escaped underscore") << "a\\_b"
                                        << "\\"
                                        << "a_b" << true;
    QTest::newRow("escaped underscore is plain") << "a\\_b"
                                                 << "\\"
                                                 << "axb" << false;
    QTest::newRow("empty pattern") << ""
                                   << ""
                                   << "" << true;
    QTest::newRow("empty pattern, some text") << ""
                                              << ""
                                              << "a" << false;
    QTest::newRow("% then one") << "%_b"
                                << ""
                                << "ab" << true;
    QTest::newRow("% then a letter then one") << "%b_"
                                              << ""
                                              << "abc" << true;
    QTest::newRow("% then a letter at the very end") << "%c"
                                                     << ""
                                                     << "abc" << true;
    QTest::newRow("two runs, second letter missing") << "%a%z"
                                                     << ""
                                                     << "abab" << false;
    // The a at 0 is followed by X, so the run ab is first found at 2; the search for c then
    // continues behind it and ends at 5.
    QTest::newRow("two runs, later start") << "%ab%c"
                                           << ""
                                           << "aXabYc" << true;
    QTest::newRow("% alone on no text") << "%"
                                        << ""
                                        << "" << true;
    QTest::newRow("% and a letter on no text") << "%a"
                                               << ""
                                               << "" << false;
}

void TestTextSearch::like()
{
    QFETCH(QString, pattern);
    QFETCH(QString, escape);
    QFETCH(QString, text);
    QFETCH(bool, found);
    // An empty escape column becomes 0, which stands for no escape character. Otherwise the first
    // UTF-16 unit is taken, enough for the backslash used in these rows.
    const TextSearch search
        = TextSearch::like(pattern, escape.isEmpty() ? 0 : char32_t(escape.at(0).unicode()));
    QCOMPARE(search.matches(text), found);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(search.matchesUtf8(utf8.constData(), utf8.size()), found);
}

void TestTextSearch::malformedUtf8IsSearchedNotRefused()
{
    // A cut sequence and a stray continuation byte stand for themselves.
    const QByteArray bytes("Zo\xC3 \x80 WANJIRU \xE2\x82", 16);
    QVERIFY(TextSearch::contains(QStringLiteral("wanjiru")).matchesUtf8(bytes.constData(), bytes.size()));
    // C3 is also the first byte of ë (C3 AB). Here a space follows it, so the broken lead byte
    // must not count as that letter.
    QVERIFY(!TextSearch::contains(QStringLiteral("zoë")).matchesUtf8(bytes.constData(), bytes.size()));
}

QTEST_GUILESS_MAIN(TestTextSearch)
#include "tst_textsearch.moc"
