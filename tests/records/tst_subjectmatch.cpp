/*
 * Checks how free text typed for a subject is turned into a catalogue name, or into an empty
 * string when nothing fits. The data slot lists typed texts with the expected name, and the test
 * slot looks each one up in a small fixed catalogue. A match may come from the name, a listed
 * short form or the code, while mere fragments of a name are refused. Qt Test pairs the two slots
 * through the _data suffix, so they must be renamed together.
 */
#include "core/records/SubjectMatch.h"

#include <QtTest>

using namespace orvanta;

namespace {

SubjectRecord catalogueSubject(const QString &code, const QString &name)
{
    SubjectRecord s;
    s.code = code;
    s.name = name;
    return s;
}

} // namespace

// One rule reads a subject typed by people (a staff member's teaching
// subjects, the subject columns of a mark sheet) as a catalogue subject.
class TestSubjectMatch : public QObject
{
    Q_OBJECT

private slots:
    void catalogueSubjectFor_data();
    void catalogueSubjectFor();
};

void TestSubjectMatch::catalogueSubjectFor_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("subject");
    QTest::newRow("the name") << "Mathematics"
                              << "Mathematics";
    QTest::newRow("letter case and blanks") << "  english   LANGUAGE "
                                            << "English Language";
    QTest::newRow("a listed short name") << "English"
                                         << "English Language";
    QTest::newRow("a listed abbreviation, punctuation aside") << "Eng."
                                                              << "English Language";
    QTest::newRow("a listed name, blanks ignored") << "Kiswa hili"
                                                   << "Kiswahili Lugha";
    QTest::newRow("the code") << "cre"
                              << "Christian Religious Education";
    QTest::newRow("the code with dots") << "C.R.E"
                                        << "Christian Religious Education";
    QTest::newRow("and for an ampersand") << "Creative Arts and Sports"
                                          << "Creative Arts & Sports";
    // Begins both Creative Arts & Sports and Creative Writing; with the next row it shows that a
    // prefix is refused whether or not it is ambiguous.
    QTest::newRow("the start of two names is no guess") << "Creative" << QString();
    QTest::newRow("the start of one name is no guess either") << "Mathem" << QString();
    QTest::newRow("one letter names nothing") << "C" << QString();
    QTest::newRow("P is no Physics") << "P" << QString();
    QTest::newRow("names nothing") << "Physical Education" << QString();
    QTest::newRow("more than a name") << "Mathematics II" << QString();
    QTest::newRow("a word inside a name") << "Religious Education" << QString();
    // No code or name in the catalogue below answers to this, so even a familiar abbreviation must
    // give an empty result.
    QTest::newRow("an abbreviation of a subject the catalogue lacks") << "BIO" << QString();
    QTest::newRow("empty") << " " << QString();
}

void TestSubjectMatch::catalogueSubjectFor()
{
    QFETCH(QString, typed);
    QFETCH(QString, subject);
    const QList<SubjectRecord> catalogue
        = {catalogueSubject(QStringLiteral("MAT"), QStringLiteral("Mathematics")),
            catalogueSubject(QStringLiteral("ENG"), QStringLiteral("English Language")),
            catalogueSubject(QStringLiteral("KIS"), QStringLiteral("Kiswahili Lugha")),
            catalogueSubject(QStringLiteral("CRE"), QStringLiteral("Christian Religious Education")),
            catalogueSubject(QStringLiteral("CAS"), QStringLiteral("Creative Arts & Sports")),
            catalogueSubject(QStringLiteral("CWR"), QStringLiteral("Creative Writing"))};
    // The orvanta:: prefix is needed: inside this slot the plain name finds the slot itself, which
    // takes no arguments, and the call would not compile.
    QCOMPARE(orvanta::catalogueSubjectFor(typed, catalogue), subject);
}

QTEST_GUILESS_MAIN(TestSubjectMatch)
#include "tst_subjectmatch.moc"
