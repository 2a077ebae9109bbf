// Names judged for print from outside: scripts mixed, marks alone or stacked on a letter no
// face has a mark for, private-use characters, scripts no installed face draws. A character is
// named when what would print is a box or a glyph that is not that character's; a name that
// prints as written is never refused.
#include "core/documents/DocumentRenderer.h"

#include <QtTest>

using namespace orvanta;

class TestGlyphAttacks : public QObject
{
    Q_OBJECT

private slots:
    void namesJudgedForPrint_data();
    void namesJudgedForPrint();
};

void TestGlyphAttacks::namesJudgedForPrint_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("missing"); // the characters reported, in order
    QTest::addColumn<QString>("fault");   // the judgement's fault that once passed the name; empty: none
    QTest::newRow("scripts mixed in one name")
        << QStringLiteral("Amani कीर्ति ਕੀਰਤੀ 김민준 ሰላም علی") << QString() << QString();
    QTest::newRow("a combining mark alone") << QStringLiteral("\u0301") << QString() << QString();
    QTest::newRow("a zero-width joiner alone") << QStringLiteral("Ama \u200D") << QString() << QString();
    QTest::newRow("a name of Devanagari marks only") << QStringLiteral("\u093F\u094D\u0902") << QString()
                                                    << QString();
    QTest::newRow("emoji with a skin tone beside Gujarati")
        << QStringLiteral("કીર્તિ \U0001F44D\U0001F3FD") << QString() << QString();
    // A mark no face has, on a letter every face has: its cluster has ink, and a box.
    QTest::newRow("a mark no face has, on a Latin letter")
        << QStringLiteral("Ama\u1AC1ni") << QStringLiteral("\u1AC1") << QString();
    QTest::newRow("a mark no face has, on a Devanagari syllable")
        << QStringLiteral("कीर्ति\u1DFA") << QStringLiteral("\u1DFA") << QString();
    QTest::newRow("a mark no face has, after a zero-width joiner")
        << QStringLiteral("Ama\u200D\u1AC1") << QStringLiteral("\u1AC1") << QString();
    // Scripts no installed face draws.
    QTest::newRow("Toto") << QStringLiteral("Baraka \U0001E290\U0001E291\U0001E290") << QStringLiteral("\U0001E290\U0001E291")
                          << QString();
    QTest::newRow("Tangsa beside Devanagari") << QStringLiteral("कीर्ति \U00016A70")
                                              << QStringLiteral("\U00016A70") << QString();
    // Kawi is younger than the character tables the layout knows: it lays its letters out with
    // no glyph at all, and they print as nothing.
    QTest::newRow("Kawi") << QStringLiteral("\U00011F04\U00011F05") << QStringLiteral("\U00011F04\U00011F05")
                          << QStringLiteral("undrawnBy takes a character with no glyph at all for drawn, and an "
                                            "unassigned one needs no ink");
    // A private-use character means what a face of its own says; another face's glyph there is
    // not that character (a logo, an icon).
    QTest::newRow("a private-use character no face has")
        << QStringLiteral("Ama \uE8A0") << QStringLiteral("\uE8A0")
        << QStringLiteral("undrawnBy takes a character with no glyph at all for drawn, and a private-use one "
                          "needs no ink");
    QTest::newRow("a private-use character the leading face maps")
        << QStringLiteral("Ama \uE000") << QStringLiteral("\uE000")
        << QStringLiteral("leadingFaceDrawsAll passes a private-use character the leading face maps (its "
                          "own logo)");
    QTest::newRow("a private-use character an icon face maps")
        << QStringLiteral("Ama \uF007") << QStringLiteral("\uF007")
        << QStringLiteral("a private-use character needs no ink of its own and the icon face's glyph has ink");
}

void TestGlyphAttacks::namesJudgedForPrint()
{
    QFETCH(QString, name);
    QFETCH(QString, missing);
    QFETCH(QString, fault);
    Q_UNUSED(fault);
    if (!DocumentRenderer::documentFacesInstalled())
        QSKIP("the documents' faces are not installed here");
    for (const bool serif : {false, true}) {
        const QList<char32_t> found = DocumentRenderer::undrawableCharacters(name, serif);
        QCOMPARE(QString::fromUcs4(found.constData(), found.size()), missing);
    }
}

QTEST_MAIN(TestGlyphAttacks)
#include "tst_glyphattacks.moc"
