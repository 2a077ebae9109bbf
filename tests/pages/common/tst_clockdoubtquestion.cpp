// Before a desk writes money, a register or marks under a clock the school
// cannot believe, the user is asked, naming both times, and may go on or
// stop. The saving actions are found, not listed: the store's writers of
// those tables are found by the statements they run, and every call of one
// from the pages must pass the question first.
#include "app/pages/common/ClockDoubtQuestion.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "core/ui/Prompt.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace orvanta;

namespace {

const QDateTime kSchoolSeen(QDate(2026, 3, 14), QTime(9, 0));
const QString kSchool = QStringLiteral("/tmp/clock-doubt-school.sqlite3");

// The tables whose rows carry a date read from the clock and decide money,
// a register or a mark.
const QStringList kDatedByTheClock
    = {QStringLiteral("fee_transactions"), QStringLiteral("fee_invoices"), QStringLiteral("school_expenses"),
        QStringLiteral("pocket_money_ledger"), QStringLiteral("attendance"), QStringLiteral("assessments")};

QString sourceRoot()
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../..");
}

QString readSource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList sourcesUnder(const QString &folder, const QStringList &patterns)
{
    QStringList found;
    QDirIterator it(
        sourceRoot() + QLatin1Char('/') + folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

// One top-level definition of a source file: a function (its body after the
// first brace at the line's start), a constant, or a class and its methods.
struct Definition
{
    QString file;
    char kind = 0; // 'M' a store method, 'C' a class, 'K' a constant, 'F' a free function,
                   // 'R' a method of the core outside the store (a road to it)
    QString name;
    QString body;
    QString owner; // a road's class
};

// `roads`: a file of the core outside the store, whose classes' methods a
// page calls to reach the store's writers (a terminal's sync, a punch):
// each method is one by its name, as a store method is.
QList<Definition> definitionsOf(const QString &path, bool roads = false)
{
    static const QRegularExpression storeMethod(QStringLiteral("DatabaseManager::(\\w+)\\("));
    static const QRegularExpression roadMethod(QStringLiteral("\\b([A-Z]\\w*)::(\\w+)\\("));
    static const QRegularExpression constant(QStringLiteral("\\b(k[A-Z]\\w*)(\\[\\])?\\s*(=|$)"));
    static const QRegularExpression classHead(QStringLiteral("^(?:class|struct)\\s+(\\w+)"));
    static const QRegularExpression classMethod(QStringLiteral("(\\w+)::~?\\w+\\("));
    static const QRegularExpression freeFunction(QStringLiteral("(\\w+)\\("));
    QList<Definition> found;
    QStringList chunk;
    bool braced = false;
    const auto close = [&] {
        QStringList head;
        QStringList body;
        bool inBody = false;
        for (const QString &line : std::as_const(chunk)) {
            if (!inBody && line == QLatin1String("{"))
                inBody = true;
            if (inBody)
                body << line;
            else if (!line.trimmed().startsWith(QLatin1String("//")))
                head << line;
        }
        const QString headText = head.join(QLatin1Char(' ')).trimmed();
        Definition d{path, 0, {}, inBody ? body.join(QLatin1Char('\n')) : chunk.join(QLatin1Char('\n')), {}};
        QRegularExpressionMatch m;
        if (inBody && roads && (m = roadMethod.match(headText)).hasMatch())
            d = {path, 'R', m.captured(2), d.body, m.captured(1)};
        else if (inBody && !roads && (m = storeMethod.match(headText)).hasMatch())
            d = {path, 'M', m.captured(1), d.body, {}};
        else if ((m = classHead.match(headText)).hasMatch())
            d = {path, 'C', m.captured(1), d.body, {}};
        else if (inBody && (m = classMethod.match(headText)).hasMatch())
            d = {path, 'C', m.captured(1), d.body, {}};
        else if (!inBody && (m = constant.match(headText)).hasMatch())
            d = {path, 'K', m.captured(1), d.body, {}};
        else if (inBody && (m = freeFunction.match(headText)).hasMatch())
            d = {path, 'F', m.captured(1), d.body, {}};
        if (d.kind)
            found << d;
        chunk.clear();
        braced = false;
    };
    const QStringList lines = readSource(path).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // An include names a writer's header, not a use of it.
        if (line.startsWith(QLatin1Char('#')))
            continue;
        chunk << line;
        if (line == QLatin1String("{"))
            braced = true;
        if (line.startsWith(QLatin1Char('}')))
            close();
        else if (!braced && line.endsWith(QLatin1Char(';')) && !line.startsWith(QLatin1Char('#'))
            && !chunk.first().startsWith(QLatin1Char(' ')))
            close();
    }
    return found;
}

// The store's methods that write a row of kDatedByTheClock, directly or
// through another definition of the store that does (a ledger writer, a
// statement kept as a constant, another method). `seeded` gets, for each
// table, the definitions whose own statements write it.
QSet<QString> storeWritersOfDatedRows(QHash<QString, QStringList> *seeded, QHash<QString, QString> *through)
{
    QList<Definition> definitions;
    for (const QString &path : sourcesUnder(QStringLiteral("core/database"), {QStringLiteral("*.cpp")}))
        definitions << definitionsOf(path);
    // The roads through the core's other parts: a terminal's sync or a
    // typed check-in writes the register through them.
    for (const QString &path : sourcesUnder(QStringLiteral("core"), {QStringLiteral("*.cpp")})) {
        if (!path.contains(QLatin1String("/core/database/")))
            definitions << definitionsOf(path, true);
    }
    const QRegularExpression writes(
        QStringLiteral("(INSERT\\s+(OR\\s+\\w+\\s+)?INTO|UPDATE|DELETE\\s+FROM|REPLACE\\s+INTO)\\s+(%1)\\b")
            .arg(kDatedByTheClock.join(QLatin1Char('|'))));
    QSet<QString> marked; // "kind:name" (constants and free functions: "kind:file:name")
    const auto keyOf = [](const Definition &d) {
        return d.kind == 'K' || d.kind == 'F' || d.kind == 'R'
            ? QStringLiteral("%1:%2:%3").arg(QChar::fromLatin1(d.kind), d.file, d.name)
            : QStringLiteral("%1:%2").arg(QChar::fromLatin1(d.kind), d.name);
    };
    QList<const Definition *> markedDefinitions;
    for (const Definition &d : std::as_const(definitions)) {
        QRegularExpressionMatchIterator it = writes.globalMatch(d.body);
        bool any = false;
        while (it.hasNext()) {
            (*seeded)[it.next().captured(3)] << d.name;
            any = true;
        }
        if (any && !marked.contains(keyOf(d))) {
            marked.insert(keyOf(d));
            markedDefinitions << &d;
        }
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const Definition &d : std::as_const(definitions)) {
            if (marked.contains(keyOf(d)))
                continue;
            for (const Definition *w : std::as_const(markedDefinitions)) {
                if (w->name == d.name && w->kind == d.kind)
                    continue;
                // A road is followed within its own file or class, by a
                // call on itself: its name may be any word (next, close).
                if ((w->kind == 'K' || w->kind == 'F' || w->kind == 'R') && w->file != d.file
                    && !(w->kind == 'R' && w->owner == d.owner))
                    continue;
                const QString name = QRegularExpression::escape(w->name);
                const QString pattern = w->kind == 'K' || w->kind == 'C'
                    ? QStringLiteral("\\b%1\\b").arg(name)
                    : w->kind == 'F' || w->kind == 'R' ? QStringLiteral("(?<![\\w.>:])%1\\(").arg(name)
                                                       : QStringLiteral("\\b%1\\(").arg(name);
                if (d.body.contains(QRegularExpression(pattern))) {
                    through->insert(d.name, w->name);
                    marked.insert(keyOf(d));
                    markedDefinitions << &d;
                    grew = true;
                    break;
                }
            }
        }
    }
    QSet<QString> writers;
    for (const Definition *d : std::as_const(markedDefinitions)) {
        if (d->kind == 'M' || d->kind == 'R')
            writers.insert(d->name);
    }
    return writers;
}

// Judges the clock as a start of the desk at `offset` seconds from the time
// the school was last seen by a believed clock would.
void startDeskAt(qint64 offset, bool reopen)
{
    ClockTrust &trust = ClockTrust::instance();
    trust.forget();
    Clock::setFixed(kSchoolSeen);
    const ClockTrust::Settled kept = trust.settleOpen(kSchool, {}, {}, true);
    Clock::setFixed(kSchoolSeen.addSecs(offset));
    if (reopen) {
        trust.forget();
        (void)trust.settleOpen(kSchool, kept.latest, kept.believed, false);
    }
}

} // namespace

class TestClockDoubtQuestion : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void everySaveOfMoneyRegistersAndMarksAsksFirst();
    void askedOnlyUnderAClockTheSchoolCannotBelieve_data();
    void askedOnlyUnderAClockTheSchoolCannotBelieve();
    void askedOncePerSignInForEachDoubt();
    void aSchoolReopenedAfterTheHolidaysIsAskedForAFewStarts();
};

void TestClockDoubtQuestion::cleanup()
{
    Prompt::clearResponder();
    ClockDoubtQuestion::newSignIn();
    ClockTrust::instance().forget();
    Clock::reset();
}

// Every call of a store writer of a dated money, register or mark row from
// the desk's pages (and their dialogs) is preceded, in the same function, by
// the question: asked before the writer opens its transaction. (The
// demonstration school's seeding, outside the pages, writes no user's
// record.)
void TestClockDoubtQuestion::everySaveOfMoneyRegistersAndMarksAsksFirst()
{
    QHash<QString, QStringList> seeded;
    QHash<QString, QString> through;
    const QSet<QString> writers = storeWritersOfDatedRows(&seeded, &through);
    // The scan reads the store's statements as they are written: each table
    // has a writer it can see, or the scan has gone blind.
    for (const QString &table : kDatedByTheClock)
        QVERIFY2(
            seeded.contains(table), qPrintable(table + QStringLiteral(" has no writer the scan can see")));
    QVERIFY(writers.contains(QStringLiteral("recordFeeTransaction")));

    QStringList unasked;
    QStringList asked;
    const QRegularExpression call(QStringLiteral("(?:\\.|->)(\\w+)\\("));
    for (const QString &path : sourcesUnder(QStringLiteral("app/pages"), {QStringLiteral("*.cpp")})) {
        const QString text = readSource(path);
        QRegularExpressionMatchIterator it = call.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (!writers.contains(m.captured(1)))
                continue;
            const qsizetype at = m.capturedStart();
            const qsizetype functionStart = text.lastIndexOf(QLatin1String("\n{\n"), at);
            const QString before = text.mid(functionStart, at - functionStart);
            // The way the writer reaches the table, for the one who reads
            // a failure.
            QStringList way{m.captured(1)};
            while (through.contains(way.last()) && way.size() < 8)
                way << through.value(way.last());
            const QString where = QStringLiteral("%1:%2 %3")
                                      .arg(QFileInfo(path).fileName())
                                      .arg(text.left(at).count(QLatin1Char('\n')) + 1)
                                      .arg(way.join(QStringLiteral(" > ")));
            if (functionStart >= 0 && before.contains(QLatin1String("ClockDoubtQuestion::maySave(")))
                asked << where;
            else
                unasked << where;
        }
    }
    qInfo("%d calls of %d store writers of dated rows ask first", int(asked.size()), int(writers.size()));
    QVERIFY2(unasked.isEmpty(),
        qPrintable(
            QStringLiteral("Saved without asking about the clock: ") + unasked.join(QStringLiteral("; "))));
    QVERIFY(!asked.isEmpty());
}

void TestClockDoubtQuestion::askedOnlyUnderAClockTheSchoolCannotBelieve_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("reopen");  // the desk started with the clock so; else set so while it runs
    QTest::addColumn<QString>("said"); // empty: nothing asked
    const qint64 day = 86400;
    QTest::newRow("right") << qint64(0) << true << QString();
    QTest::newRow("two minutes ahead") << qint64(120) << true << QString();
    QTest::newRow("a correction behind (30 minutes)") << qint64(-1800) << true << QString();
    QTest::newRow("set back 30 minutes while running") << qint64(-1800) << false << QString();
    QTest::newRow("the next morning") << qint64(day - 3600) << true << QString();
    QTest::newRow("two hours behind") << qint64(-7200) << true << QStringLiteral("already open at");
    QTest::newRow("a year behind") << -365 * day << true << QStringLiteral("already open at");
    QTest::newRow("set back a year while running")
        << -365 * day << false << QStringLiteral("already open at");
    QTest::newRow("three days ahead") << 3 * day << true << QStringLiteral("3 days after");
    QTest::newRow("a year ahead") << 365 * day << true << QStringLiteral("365 days after");
    QTest::newRow("set a year ahead while running") << 365 * day << false << QStringLiteral("365 days after");
}

// A right clock asks nothing: a minute or two ahead, a time service's
// correction behind, the next day's start. A clock behind the school, or
// days ahead of it, is asked about, naming the clock's time and the
// school's; stopping writes nothing.
void TestClockDoubtQuestion::askedOnlyUnderAClockTheSchoolCannotBelieve()
{
    QFETCH(qint64, offset);
    QFETCH(bool, reopen);
    QFETCH(QString, said);
    startDeskAt(offset, reopen);
    QList<PromptRequest> asked;
    Prompt::setResponder([&asked](const PromptRequest &request) {
        asked << request;
        return PromptAnswer::pressed(QMessageBox::Cancel);
    });
    const bool mayGoOn = ClockDoubtQuestion::maySave(nullptr);
    QCOMPARE(mayGoOn, said.isEmpty());
    QCOMPARE(asked.size(), said.isEmpty() ? 0 : 1);
    if (said.isEmpty())
        return;
    const PromptRequest &question = asked.first();
    QVERIFY2(question.text.contains(said), qPrintable(question.text));
    const QString format = QStringLiteral("ddd d MMM yyyy, HH:mm");
    QVERIFY2(question.text.contains(kSchoolSeen.addSecs(offset).toString(format)), qPrintable(question.text));
    QVERIFY2(question.text.contains(kSchoolSeen.toString(format)), qPrintable(question.text));
    // Enter stops.
    QCOMPARE(question.defaultButton, QMessageBox::Cancel);
}

// Going on holds for the sign-in and that doubt; stopping holds for that
// save only; another doubt (a clock moved again since), or another sign-in,
// asks again.
void TestClockDoubtQuestion::askedOncePerSignInForEachDoubt()
{
    startDeskAt(-365 * 86400, true);
    int asked = 0;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    Prompt::setResponder([&](const PromptRequest &) {
        ++asked;
        return PromptAnswer::pressed(answer);
    });
    QVERIFY(!ClockDoubtQuestion::maySave(nullptr));
    QCOMPARE(asked, 1);
    answer = QMessageBox::Save;
    QVERIFY(ClockDoubtQuestion::maySave(nullptr));
    QCOMPARE(asked, 2);
    QVERIFY(ClockDoubtQuestion::maySave(nullptr));
    QVERIFY(ClockDoubtQuestion::maySave(nullptr));
    QCOMPARE(asked, 2);
    // The clock set back again, further wrong: asked again.
    Clock::setFixed(kSchoolSeen.addDays(-730));
    QVERIFY(ClockDoubtQuestion::maySave(nullptr));
    QCOMPARE(asked, 3);
    QVERIFY(ClockDoubtQuestion::maySave(nullptr));
    QCOMPARE(asked, 3);
    // The clock put right: nothing to ask. Then set a year ahead: another doubt.
    Clock::setFixed(kSchoolSeen.addSecs(600));
    QVERIFY(ClockDoubtQuestion::maySave(nullptr));
    QCOMPARE(asked, 3);
    Clock::setFixed(kSchoolSeen.addDays(365));
    answer = QMessageBox::Cancel;
    QVERIFY(!ClockDoubtQuestion::maySave(nullptr));
    QCOMPARE(asked, 4);
    // The same doubt at the next sign-in is asked again.
    Clock::setFixed(kSchoolSeen.addDays(-365));
    ClockDoubtQuestion::newSignIn();
    answer = QMessageBox::Save;
    QVERIFY(ClockDoubtQuestion::maySave(nullptr));
    QCOMPARE(asked, 5);
}

// A school closed for the holidays opens with a clock weeks ahead of the
// last time it saw: right, but the school cannot tell it from a clock set
// forward. Each start moves the latest time seen on two days, so the
// question (once per sign-in) is asked at the first starts only, about one
// for every two days closed; measured, not hidden.
void TestClockDoubtQuestion::aSchoolReopenedAfterTheHolidaysIsAskedForAFewStarts()
{
    ClockTrust &trust = ClockTrust::instance();
    trust.forget();
    Clock::setFixed(kSchoolSeen);
    ClockTrust::Settled kept = trust.settleOpen(kSchool, {}, {}, true);
    int asked = 0;
    Prompt::setResponder([&asked](const PromptRequest &) {
        ++asked;
        return PromptAnswer::pressed(QMessageBox::Save);
    });
    const QDateTime reopened = kSchoolSeen.addDays(30);
    int starts = 0;
    for (; starts < 40; ++starts) {
        trust.forget();
        ClockDoubtQuestion::newSignIn();
        Clock::setFixed(reopened.addSecs(starts * 600));
        kept = trust.settleOpen(kSchool, kept.latest, kept.believed, false);
        const int before = asked;
        QVERIFY(ClockDoubtQuestion::maySave(nullptr));
        if (asked == before)
            break;
    }
    qInfo("After 30 days closed, the first %d starts were asked once each", starts);
    QCOMPARE(asked, starts);
    QVERIFY2(starts > 0 && starts <= 15, qPrintable(QString::number(starts)));
}

QTEST_MAIN(TestClockDoubtQuestion)
#include "tst_clockdoubtquestion.moc"
