/*
 * Pins the exact text that the display helpers produce for dates, months, numbers and counts.
 * Stored dates run through a table of input and expected output, the rest as single comparisons.
 * The default locale is set before any test runs, because digit grouping depends on it.
 */
#include "core/curriculum/DisplayFormat.h"

#include <QtTest>

using namespace orvanta;

class TestDisplayFormat : public QObject
{
    Q_OBJECT

private slots:
    // Numbers group as the school's language does; the test fixes it, so
    // the machine's own locale cannot change what it expects.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void storedDatesAreShownOneWay_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("iso date") << "2026-03-05"
                                  << "05 Mar 2026";
        QTest::newRow("timestamp") << "2026-12-14T08:05:00"
                                   << "14 Dec 2026";
        // A blank between date and time has to be accepted as well as the "T" of the row above.
        QTest::newRow("sql timestamp") << "2026-12-14 08:05:00"
                                       << "14 Dec 2026";
        // A value typed in another form before dates were checked is shown as
        // it stands, never blanked.
        QTest::newRow("typed by hand") << "14/03/2015"
                                       << "14/03/2015";
        // The shape is right but February has no 30th, so the text comes back unchanged instead of
        // rolling over into March.
        QTest::newRow("impossible day") << "2026-02-30"
                                        << "2026-02-30";
        QTest::newRow("empty") << ""
                               << "";
    }
    void storedDatesAreShownOneWay()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(displayDate(stored), shown);
    }

    void monthsNumbersAndCounts()
    {
        QCOMPARE(displayMonth(QStringLiteral("2026-12")), QStringLiteral("Dec 2026"));
        // Text that is not a year and month passes through unchanged, as with dates.
        QCOMPARE(displayMonth(QStringLiteral("December")), QStringLiteral("December"));
        QCOMPARE(displayNumber(200000), QStringLiteral("200,000"));
        QCOMPARE(displayCount(1, QStringLiteral("learner"), QStringLiteral("learners")),
            QStringLiteral("1 learner"));
        // Only the count 1 is shown with the singular here; zero takes the plural.
        QCOMPARE(displayCount(0, QStringLiteral("learner"), QStringLiteral("learners")),
            QStringLiteral("0 learners"));
        // The number inside a count is grouped too.
        QCOMPARE(displayCount(5000, QStringLiteral("learner"), QStringLiteral("learners")),
            QStringLiteral("5,000 learners"));
        QCOMPARE(displayDateTime(QDateTime(QDate(2026, 12, 14), QTime(8, 5))),
            QStringLiteral("14 Dec 2026, 08:05"));
    }
};

QTEST_GUILESS_MAIN(TestDisplayFormat)
#include "tst_displayformat.moc"
