#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

using namespace orvanta;

// A clock the school knows to be behind is said, naming both times; a clock
// a time service corrects, or one far ahead after the holidays, is not.
class TestClockTrust : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ClockTrust::instance().forget();
        Clock::reset();
    }
    void clockBehindTheSchoolIsSaid_data();
    void clockBehindTheSchoolIsSaid();
    void everyReadOfTheTimeGoesThroughTheClock();
};

void TestClockTrust::clockBehindTheSchoolIsSaid_data()
{
    QTest::addColumn<qint64>("offsetSeconds"); // the clock at this open against the latest time seen
    QTest::addColumn<bool>("said");
    QTest::newRow("right") << qint64(60) << false;
    QTest::newRow("a correction behind") << qint64(-30 * 60) << false;
    QTest::newRow("a year behind") << qint64(-365) * 86400 << true;
    QTest::newRow("two hours behind") << qint64(-2 * 3600) << true;
    QTest::newRow("after the holidays") << qint64(40) * 86400 << false;
}

void TestClockTrust::clockBehindTheSchoolIsSaid()
{
    QFETCH(qint64, offsetSeconds);
    QFETCH(bool, said);
    const QDateTime seen(QDate(2026, 3, 14), QTime(9, 12), Qt::UTC);
    Clock::setFixed(seen.addSecs(offsetSeconds).toLocalTime());
    (void)ClockTrust::instance().settleOpen(QStringLiteral("/tmp/school.sqlite3"), seen, false);
    const QString text = ClockTrust::instance().doubtText();
    QCOMPARE(!text.isEmpty(), said);
    if (said) {
        QVERIFY2(text.contains(seen.toLocalTime().toString(QStringLiteral("ddd d MMM yyyy, HH:mm"))),
            qPrintable(text));
        QVERIFY2(
            text.contains(Clock::now().toString(QStringLiteral("ddd d MMM yyyy, HH:mm"))), qPrintable(text));
    }
}

namespace {

// A date-time made of a date and a time alone, `QDateTime(date, time)`: a
// wall time of the desk's zone, which is not the school's (Clock::atSchool
// makes one of the school's).
bool makesDeskWallTime(const QString &code)
{
    // A temporary, `QDateTime(date, time)`, or a variable, `QDateTime at(date,
    // time)` (a declaration of a function names its parameters' types).
    static const QRegularExpression made(
        QStringLiteral("(?<![A-Za-z_:])QDateTime(?:\\s+[A-Za-z_]\\w*)?\\s*[({](?![^)}]*(?:&|const ))"));
    for (auto it = made.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        int depth = 1;
        int commas = 0;
        for (qsizetype i = found.capturedEnd(); i < code.size() && depth > 0; ++i) {
            const QChar c = code.at(i);
            if (c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('['))
                ++depth;
            else if (c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']'))
                --depth;
            else if (c == QLatin1Char(',') && depth == 1)
                ++commas;
        }
        if (depth == 0 && commas == 1)
            return true;
    }
    return false;
}

} // namespace

// A date that decides a record is read from the one clock the school's
// checks know (Clock, with ClockTrust beside it); a read around it (the
// fallback academic year, a file's name) is found here by what it calls.
// So is a reading of the desk's own zone (its local time, a wall time made
// or parsed in it): "today" is the school's, in the school's zone.
void TestClockTrust::everyReadOfTheTimeGoesThroughTheClock()
{
    const QDir sources(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../.."));
    QVERIFY2(QFileInfo::exists(sources.filePath(QStringLiteral("core/platform/Clock.cpp"))),
        qPrintable(sources.absolutePath()));
    static const QRegularExpression direct(
        QStringLiteral("QDate::currentDate|QDateTime::current|QTime::currentTime|std::time\\(|[^A-Za-z_.>]"
                       "time\\((nullptr|NULL|0)\\)"
                       "|system_clock|gettimeofday|CLOCK_REALTIME|localtime(_r)?\\("
                       // The desk's own zone: a wall time read or made in it
                       // is not the school's.
                       "|toLocalTime|systemTimeZone|Qt::LocalTime|QDateTime::fromString|startOfDay\\(\\)"
                       "|endOfDay\\(\\)"
                       // A date-time box keeps the desk's zone: the pages
                       // make theirs through SchoolTimeBox.
                       "|new QDateTimeEdit\\b"));
    // The matcher itself: a wall time of the desk's is found, one made with
    // its zone (or none at all) is not.
    QVERIFY(makesDeskWallTime(QStringLiteral("return QDateTime(day, QTime(8, 0));")));
    QVERIFY(!makesDeskWallTime(QStringLiteral("return QDateTime(day, QTime(8, 0), Qt::UTC);")));
    QVERIFY(!makesDeskWallTime(QStringLiteral("const QDateTime none = QDateTime();")));
    QVERIFY(makesDeskWallTime(QStringLiteral("const QDateTime at(day, QTime(8, 0));")));
    QVERIFY(!makesDeskWallTime(QStringLiteral("auto *edit = new QDateTimeEdit(now, &dialog);")));
    QVERIFY(!makesDeskWallTime(
        QStringLiteral("static QDateTime atSchool(const QDate &date, const QTime &time);")));
    QStringList found;
    int files = 0;
    for (const QString &area : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator it(sources.filePath(area), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = sources.relativeFilePath(path);
            if (relative == QLatin1String("core/platform/Clock.cpp")
                || relative == QLatin1String("app/pages/common/SchoolTimeBox.cpp"))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++files;
            int line = 0;
            while (!file.atEnd()) {
                ++line;
                const QString text = QString::fromUtf8(file.readLine());
                const QString code = text.left(text.indexOf(QStringLiteral("//")));
                if (direct.match(code).hasMatch() || makesDeskWallTime(code))
                    found.append(
                        QStringLiteral("%1:%2: %3")
                            .arg(sources.relativeFilePath(path), QString::number(line), text.trimmed()));
            }
        }
    }
    QVERIFY(files > 100);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestClockTrust)
#include "tst_clocktrust.moc"
