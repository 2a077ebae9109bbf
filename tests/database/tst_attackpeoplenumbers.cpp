// Attacks from outside on the numbers drawn in the save's write: admission
// and staff numbers saved at two desks while a third imports a list, a
// number typed at a form that another desk takes first, numbers another
// program wrote in its own shape (and one typed past any running part), a
// file whose numbered rows hold the number the import would draw for an
// empty cell, and an import killed while it draws its batch.

#include "core/database/DatabaseManager.h"
#include "core/database/NumberSeries.h"
#include "core/records/IdentityKey.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/SeriesRoads.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>

using namespace orvanta;
using namespace orvanta::test;

namespace {

constexpr char kPeopleSchool[] = "ORVANTA_ATTACK_PEOPLE_SCHOOL";
constexpr char kPeopleGo[] = "ORVANTA_ATTACK_PEOPLE_GO";
constexpr char kPeopleRounds[] = "ORVANTA_ATTACK_PEOPLE_ROUNDS";
constexpr char kPeopleImportRows[] = "ORVANTA_ATTACK_PEOPLE_IMPORT_ROWS";
constexpr char kPeopleKillAt[] = "ORVANTA_ATTACK_PEOPLE_KILL_AT";

// Another program's statement storing `number` on a row of the road's table.
QString anotherProgramStores(SeriesRoad road, const QString &number, int learner)
{
    QString quoted = number;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    switch (road) {
    case SeriesRoad::Admission:
        return QStringLiteral(
            "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
            "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
            "VALUES ('%1', 'Other desk', 'Male', '2016-01-01', '', 'Grade 4', 'East', '', 'Day', '', '', '', "
            "'Active', '2026-01-05')")
            .arg(quoted);
    case SeriesRoad::Staff:
        return QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                              "email, qualification) VALUES ('%1', 'Other desk', '', 'Teacher', '', '', '')")
            .arg(quoted);
    case SeriesRoad::WalletReceipt:
        return QStringLiteral("INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, "
                              "tx_date) VALUES ('%1', %2, 'DEPOSIT', 10, '2026-03-14')")
            .arg(quoted)
            .arg(learner);
    case SeriesRoad::ExamPaper:
        return QStringLiteral("INSERT INTO exam_papers (paper_code, title, grade_level, subject, term, "
                              "academic_year, created_at) VALUES ('%1', 'Other desk', 'Grade 4', "
                              "'English', 'Term 1', '2026', '2026-03-14T09:00:00')")
            .arg(quoted);
    default:
        // The other roads' numbers are not the people's, and none of these
        // attacks stores one.
        return QString();
    }
}

// A number as a reader of the printed paper takes it: its letters, the year
// it carries and its running part as a whole number, however it is cased,
// separated or padded ("ADM/2026/7" and "adm-2026-007" are one learner's).
QString numberAsRead(const QString &number)
{
    static const QRegularExpression shape(
        QStringLiteral("^\\s*([A-Za-z]+)[^A-Za-z0-9]*(?:([0-9]{4})[^A-Za-z0-9]+)?0*([0-9]+)\\s*$"));
    const QRegularExpressionMatch match = shape.match(number);
    if (!match.hasMatch())
        return identityKey(IdentityKind::ReceiptNumber, number);
    return QStringLiteral("%1|%2|%3").arg(match.captured(1).toUpper(), match.captured(2), match.captured(3));
}

QStringList columnOfSql(const QString &sql)
{
    QStringList values;
    QSqlQuery q(testConnection());
    if (!q.exec(sql))
        return {QStringLiteral("unreadable: ") + q.lastError().text()};
    while (q.next())
        values << q.value(0).toString();
    return values;
}

// The numbers stored twice, in the admission number's key form.
QStringList numberTwins(const QStringList &numbers, IdentityKind kind)
{
    QHash<QString, QStringList> byKey;
    for (const QString &number : numbers)
        byKey[identityKey(kind, number)] << number;
    QStringList found;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        if (it.value().size() > 1)
            found << it.value().join(QStringLiteral(" = "));
    return found;
}

QString learnerListOf(int rows, const QString &prefix)
{
    QString csv = QStringLiteral("Name,Class\n");
    for (int i = 1; i <= rows; ++i)
        csv += QStringLiteral("%1 Learner %2,Grade 5\n").arg(prefix).arg(i, 4, 10, QLatin1Char('0'));
    return csv;
}

} // namespace

Q_DECLARE_METATYPE(SeriesRoad)

class TestAttackPeopleNumbers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void numbersAnotherProgramWroteAreNeverDrawnAgain_data();
    void numbersAnotherProgramWroteAreNeverDrawnAgain();
    void theYearChangedMidSeries_data();
    void theYearChangedMidSeries();
    void aNumberTakenBeforeTheSave_data();
    void aNumberTakenBeforeTheSave();
    void aFileKeepsTheNumbersItGives_data();
    void aFileKeepsTheNumbersItGives();
    void twoDesksAdmitAndHireWhileAThirdImports();
    void anImportKilledWhileItDrawsNeverGivesANumberTwice_data();
    void anImportKilledWhileItDrawsNeverGivesANumberTwice();

    // Run as another process by the tests above, never on their own.
    void deskAdmittingAndHiring();
    void deskImporting();

private:
    std::unique_ptr<TestEnvironment> m_env;
    int m_learner = 0;
};

void TestAttackPeopleNumbers::init()
{
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    if (!qEnvironmentVariableIsEmpty(kPeopleSchool))
        return;
    m_env->freshDatabase();
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    m_learner = insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Wanjiru"));
    QVERIFY(m_learner > 0);
    signInAs(QStringLiteral("Principal"));
}

void TestAttackPeopleNumbers::cleanup()
{
    m_env.reset();
}

// Another program wrote numbers of the series in its own shape; this
// program then draws eight numbers: each draw stands (a number taken is
// stepped over, never a refusal), and none is a number that stands as a
// reader takes it, or in its key form.
void TestAttackPeopleNumbers::numbersAnotherProgramWroteAreNeverDrawnAgain_data()
{
    QTest::addColumn<SeriesRoad>("road");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("admission with strokes")
        << SeriesRoad::Admission << QStringList{QStringLiteral("ADM/2026/7")};
    QTest::newRow("admission in small letters")
        << SeriesRoad::Admission << QStringList{QStringLiteral("adm-2026-003")};
    QTest::newRow("admission with four digits")
        << SeriesRoad::Admission << QStringList{QStringLiteral("ADM-2026-0005")};
    QTest::newRow("admission with blanks")
        << SeriesRoad::Admission << QStringList{QStringLiteral("ADM 2026 6")};
    QTest::newRow("admission past any running part")
        << SeriesRoad::Admission << QStringList{QStringLiteral("ADM-2026-9223372036854775807")};
    QTest::newRow("staff in small letters and strokes")
        << SeriesRoad::Staff << QStringList{QStringLiteral("STF-001"), QStringLiteral("stf/4")};
    QTest::newRow("staff past any running part")
        << SeriesRoad::Staff
        << QStringList{QStringLiteral("STF-001"), QStringLiteral("STF-9223372036854775807")};
    QTest::newRow("wallet receipt with two digits")
        << SeriesRoad::WalletReceipt << QStringList{QStringLiteral("PKT-2026-05")};
    QTest::newRow("wallet receipt in small letters")
        << SeriesRoad::WalletReceipt << QStringList{QStringLiteral("pkt-2026-0003")};
    QTest::newRow("wallet receipt random")
        << SeriesRoad::WalletReceipt << QStringList{QStringLiteral("X7K2P9Q4ZT")};
    QTest::newRow("paper code without zeros")
        << SeriesRoad::ExamPaper << QStringList{QStringLiteral("EXAM-2026-4")};
    QTest::newRow("paper code in small letters")
        << SeriesRoad::ExamPaper << QStringList{QStringLiteral("exam-2026-0003")};
}

void TestAttackPeopleNumbers::numbersAnotherProgramWroteAreNeverDrawnAgain()
{
    QFETCH(SeriesRoad, road);
    QFETCH(QStringList, stored);
    for (const QString &number : stored)
        QVERIFY(otherDeskWrites(anotherProgramStores(road, number, m_learner)));
    QSet<QString> standing;
    QSet<QString> keys;
    for (const QString &number : stored) {
        standing.insert(numberAsRead(number));
        keys.insert(identityKey(IdentityKind::ReceiptNumber, number));
    }
    QStringList drawn;
    for (int i = 0; i < 8; ++i) {
        QString error;
        const QString number = saveWithNumberLeft(road, m_learner, &error);
        QVERIFY2(!number.isEmpty(), qPrintable(QStringLiteral("draw %1 refused: %2").arg(i + 1).arg(error)));
        QVERIFY2(!standing.contains(numberAsRead(number))
                && !keys.contains(identityKey(IdentityKind::ReceiptNumber, number)),
            qPrintable(QStringLiteral("%1 drawn beside %2").arg(number, stored.join(QStringLiteral(", ")))));
        // A running part past any the series reaches is never gone on from.
        QVERIFY2(
            !number.contains(QLatin1Char('-') + QLatin1Char('-')) && number.size() < 24, qPrintable(number));
        drawn << number;
    }
    QCOMPARE(QSet<QString>(drawn.cbegin(), drawn.cend()).size(), drawn.size());
}

// Another desk moves the school's year between two draws (a period close,
// a year corrected back), with a number of the new year another program
// wrote before: each draw carries the year the file holds at its write,
// and no number of either year is drawn twice.
void TestAttackPeopleNumbers::theYearChangedMidSeries_data()
{
    QTest::addColumn<SeriesRoad>("road");
    QTest::addColumn<QStringList>("years"); // the year the file holds at each draw
    QTest::addColumn<QStringList>("drawn");
    const QStringList years{QStringLiteral("2026"), QStringLiteral("2027/2028"), QStringLiteral("2027/2028"),
        QStringLiteral("2026")};
    QTest::newRow("admission") << SeriesRoad::Admission << years
                               << QStringList{QStringLiteral("ADM-2026-001"), QStringLiteral("ADM-2027-002"),
                                      QStringLiteral("ADM-2027-003"), QStringLiteral("ADM-2026-002")};
    QTest::newRow("wallet receipt") << SeriesRoad::WalletReceipt << years
                                    << QStringList{QStringLiteral("PKT-2026-0002"),
                                           QStringLiteral("PKT-2027-0004"), QStringLiteral("PKT-2027-0005"),
                                           QStringLiteral("PKT-2026-0006")};
    QTest::newRow("paper code") << SeriesRoad::ExamPaper << years
                                << QStringList{QStringLiteral("EXAM-2026-0002"),
                                       QStringLiteral("EXAM-2027-0004"), QStringLiteral("EXAM-2027-0005"),
                                       QStringLiteral("EXAM-2026-0006")};
}

void TestAttackPeopleNumbers::theYearChangedMidSeries()
{
    QFETCH(SeriesRoad, road);
    QFETCH(QStringList, years);
    QFETCH(QStringList, drawn);
    // Another program's number of the coming year, in its own shape (with
    // strokes, unpadded), where the series arrives when the year moves.
    const QString early = road == SeriesRoad::Admission ? QStringLiteral("ADM/2027/1")
        : road == SeriesRoad::WalletReceipt             ? QStringLiteral("PKT-2027-3")
                                                        : QStringLiteral("EXAM-2027-3");
    QVERIFY(otherDeskWrites(anotherProgramStores(road, early, m_learner)));
    for (int i = 0; i < years.size(); ++i) {
        QVERIFY(otherDeskWrites(
            QStringLiteral("UPDATE school_settings SET value = '%1' WHERE key = 'academic_year'")
                .arg(years.at(i))));
        QString error;
        QCOMPARE(saveWithNumberLeft(road, m_learner, &error), drawn.at(i));
    }
}

// A number another desk stores before this desk's save: one the user typed
// is refused naming the learner or member who holds it, nothing stored; one
// the form proposed and the user left is stepped over and the number given
// is the one stored.
void TestAttackPeopleNumbers::aNumberTakenBeforeTheSave_data()
{
    QTest::addColumn<SeriesRoad>("road");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("takenAs");
    QTest::addColumn<QString>("expected"); // "refused" or the number given
    QTest::newRow("admission typed, taken in another spelling") << SeriesRoad::Admission << "ADM-2026-050"
                                                                << "adm 2026 050"
                                                                << "refused";
    QTest::newRow("admission proposed, taken") << SeriesRoad::Admission << ""
                                               << "ADM-2026-001"
                                               << "ADM-2026-002";
    QTest::newRow("staff typed, taken in another spelling") << SeriesRoad::Staff << "STF-050"
                                                            << "stf050"
                                                            << "refused";
    QTest::newRow("staff proposed, taken") << SeriesRoad::Staff << ""
                                           << "STF-001"
                                           << "STF-002";
}

void TestAttackPeopleNumbers::aNumberTakenBeforeTheSave()
{
    QFETCH(SeriesRoad, road);
    QFETCH(QString, typed);
    QFETCH(QString, takenAs);
    QFETCH(QString, expected);
    DatabaseManager &db = DatabaseManager::instance();
    if (typed.isEmpty())
        QCOMPARE(road == SeriesRoad::Admission ? db.nextAdmissionNumber() : db.nextStaffNumber(), takenAs);
    QVERIFY(otherDeskWrites(anotherProgramStores(road, takenAs, m_learner)));
    const QString table
        = road == SeriesRoad::Admission ? QStringLiteral("students") : QStringLiteral("staff");
    const int before = scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    QString error;
    const QString given = saveWithNumberLeft(road, m_learner, &error, typed);
    if (expected == QLatin1String("refused")) {
        QCOMPARE(given, QString());
        QVERIFY2(error.contains(takenAs) && error.contains(QLatin1String("Other desk")), qPrintable(error));
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), before);
        return;
    }
    QCOMPARE(given, expected);
    const QString column
        = road == SeriesRoad::Admission ? QStringLiteral("admission_no") : QStringLiteral("staff_no");
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT %1 FROM %2 ORDER BY id DESC LIMIT 1").arg(column, table)).toString(),
        expected);
}

// A list whose numbered rows hold the numbers the import would draw for
// the rows it gives none: every learner of the file is admitted, each
// numbered one under the number the file gives.
void TestAttackPeopleNumbers::aFileKeepsTheNumbersItGives_data()
{
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QStringList>("kept"); // numbers the file gives, as stored
    QTest::newRow("the empty cell above the number") << QStringLiteral(
        "Admission No,Name,Class\n,Zawadi Achieng,Grade 4\nADM-2026-001,Brenda Otieno,Grade 4\n")
                                                     << QStringList{QStringLiteral("ADM-2026-001")};
    QTest::newRow("the number spelt another way, far below")
        << QStringLiteral("Admission No,Name,Class\n,Zawadi Achieng,Grade 4\n,Baraka Mwangi,Grade 4\n"
                          ",Juma Hassan,Grade 4\nadm 2026 002,Brenda Otieno,Grade 4\n")
        << QStringList{QStringLiteral("adm 2026 002")};
}

void TestAttackPeopleNumbers::aFileKeepsTheNumbersItGives()
{
    QFETCH(QString, csv);
    QFETCH(QStringList, kept);
    const int rows = int(csv.count(QLatin1Char('\n'))) - 1;
    const CsvImportResult result = DatabaseManager::instance().importStudentsCsv(csv);
    QVERIFY2(result.imported == rows, qPrintable(result.notes.join(QLatin1Char('\n'))));
    const QStringList numbers = columnOfSql(QStringLiteral("SELECT admission_no FROM students"));
    for (const QString &number : kept)
        QVERIFY2(numbers.contains(number), qPrintable(numbers.join(QStringLiteral(", "))));
    QVERIFY2(numberTwins(numbers, IdentityKind::AdmissionNumber).isEmpty(),
        qPrintable(numbers.join(QStringLiteral(", "))));
}

// Two desks, each a process of its own on the school file, admit learners
// and hire staff with the numbers left to the store while a third imports
// a list of 500 learners without numbers: nothing refused, no number
// stored twice, no gap, and each desk told the number stored.
void TestAttackPeopleNumbers::twoDesksAdmitAndHireWhileAThirdImports()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString go = m_env->path(QStringLiteral("go"));
    const int rounds = 60;
    const int importRows = 500;
    QList<QProcess *> desks;
    const QStringList roles{QStringLiteral("deskAdmittingAndHiring"),
        QStringLiteral("deskAdmittingAndHiring"), QStringLiteral("deskImporting")};
    for (const QString &role : roles) {
        auto *desk = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kPeopleSchool), db.dbPath());
        environment.insert(QString::fromLatin1(kPeopleGo), go);
        environment.insert(QString::fromLatin1(kPeopleRounds), QString::number(rounds));
        environment.insert(QString::fromLatin1(kPeopleImportRows), QString::number(importRows));
        desk->setProcessEnvironment(environment);
        desk->start(
            QCoreApplication::applicationFilePath(), {QStringLiteral("tst_attackpeoplenumbers"), role});
        QVERIFY(desk->waitForStarted());
        desks << desk;
    }
    QList<QByteArray> said(desks.size());
    for (int d = 0; d < desks.size(); ++d) {
        while (!said[d].contains("ready") && desks.at(d)->waitForReadyRead(30000))
            said[d] += desks.at(d)->readAllStandardOutput();
        QVERIFY2(said[d].contains("ready"), desks.at(d)->readAllStandardError().constData());
    }
    QElapsedTimer took;
    took.start();
    {
        QFile start(go);
        QVERIFY(start.open(QIODevice::WriteOnly));
    }
    for (int d = 0; d < desks.size(); ++d) {
        QVERIFY(desks.at(d)->waitForFinished(120000));
        said[d] += desks.at(d)->readAllStandardOutput();
        QVERIFY2(desks.at(d)->exitCode() == 0, desks.at(d)->readAllStandardError().constData());
    }
    const qint64 elapsed = took.elapsed();
    QStringList faults;
    int admitted = 0;
    int hired = 0;
    int imported = -1;
    QStringList refused;
    for (const QByteArray &all : said) {
        for (const QByteArray &line : all.split('\n')) {
            const QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '));
            if (words.value(0) == QLatin1String("refused")) {
                refused << QString::fromUtf8(line);
            } else if (words.value(0) == QLatin1String("stored")) {
                // stored <table> <id> <number told>
                const QString column = words.value(1) == QLatin1String("students")
                    ? QStringLiteral("admission_no")
                    : QStringLiteral("staff_no");
                const QString inFile
                    = scalarOf(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(column, words.value(1)),
                        {words.value(2).toInt()})
                          .toString();
                if (inFile != words.value(3))
                    faults << QStringLiteral("told %1, stored %2").arg(words.value(3), inFile);
                ++(words.value(1) == QLatin1String("students") ? admitted : hired);
            } else if (words.value(0) == QLatin1String("imported")) {
                imported = words.value(1).toInt();
            }
        }
    }
    const QStringList learners = columnOfSql(
        QStringLiteral("SELECT admission_no FROM students WHERE admission_no LIKE 'ADM-2026-%'"));
    const QStringList staff = columnOfSql(QStringLiteral("SELECT staff_no FROM staff"));
    QSet<int> parts;
    for (const QString &number : learners)
        parts.insert(number.section(QLatin1Char('-'), 2).toInt());
    int gaps = 0;
    for (int n = 1; n <= int(learners.size()); ++n)
        gaps += parts.contains(n) ? 0 : 1;
    qInfo(
        "2 desks x %d learners and staff, a third importing %d learners: %lld ms, %d admitted, %d hired, %d "
        "imported, %lld refused, %lld learner twins, %lld staff twins, %d gaps",
        rounds, importRows, elapsed, admitted, hired, imported, qint64(refused.size()),
        qint64(numberTwins(learners, IdentityKind::AdmissionNumber).size()),
        qint64(numberTwins(staff, IdentityKind::StaffNumber).size()), gaps);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 5).join(QLatin1Char('\n'))));
    QVERIFY2(refused.isEmpty(), qPrintable(refused.mid(0, 5).join(QLatin1Char('\n'))));
    QCOMPARE(admitted, 2 * rounds);
    QCOMPARE(hired, 2 * rounds);
    QCOMPARE(imported, importRows);
    QCOMPARE(numberTwins(learners, IdentityKind::AdmissionNumber), QStringList());
    QCOMPARE(numberTwins(staff, IdentityKind::StaffNumber), QStringList());
    QCOMPARE(gaps, 0);
    qDeleteAll(desks);
}

void TestAttackPeopleNumbers::deskAdmittingAndHiring()
{
    const QString school = qEnvironmentVariable(kPeopleSchool);
    if (school.isEmpty())
        QSKIP("Run by the desks' race only, as one desk.");
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.initialize(school));
    QString problem;
    QVERIFY2(db.waitUntilWritable(&problem), qPrintable(problem));
    signInAs(QStringLiteral("Principal"));
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    const QString go = qEnvironmentVariable(kPeopleGo);
    while (!QFileInfo::exists(go))
        QThread::msleep(2);
    const int rounds = qEnvironmentVariableIntValue(kPeopleRounds);
    const qint64 self = QCoreApplication::applicationPid();
    for (int i = 0; i < rounds; ++i) {
        QString error;
        QString given;
        StudentRecord learner;
        learner.fullName = QStringLiteral("Desk %1 Learner %2").arg(self).arg(i);
        learner.gradeLevel = QStringLiteral("Grade 4");
        if (db.saveStudent(learner, &error, &given)) {
            const int id
                = scalarOf(QStringLiteral("SELECT id FROM students WHERE full_name = ?"), {learner.fullName})
                      .toInt();
            std::fprintf(stdout, "stored students %d %s\n", id, qPrintable(given));
        } else {
            std::fprintf(stdout, "refused learner %s\n", qPrintable(error.simplified()));
        }
        StaffRecord member;
        member.fullName = QStringLiteral("Desk %1 Member %2").arg(self).arg(i);
        member.roleDepartment = QStringLiteral("Teacher");
        int id = 0;
        given.clear();
        if (db.saveStaffMember(member, &error, &id, nullptr, &given))
            std::fprintf(stdout, "stored staff %d %s\n", id, qPrintable(given));
        else
            std::fprintf(stdout, "refused staff %s\n", qPrintable(error.simplified()));
        std::fflush(stdout);
    }
    db.close();
}

void TestAttackPeopleNumbers::deskImporting()
{
    const QString school = qEnvironmentVariable(kPeopleSchool);
    if (school.isEmpty())
        QSKIP("Run by the desks' race and the killed import only, as one desk.");
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.initialize(school));
    QString problem;
    QVERIFY2(db.waitUntilWritable(&problem), qPrintable(problem));
    signInAs(QStringLiteral("Principal"));
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    const QString go = qEnvironmentVariable(kPeopleGo);
    while (!go.isEmpty() && !QFileInfo::exists(go))
        QThread::msleep(2);
    const int killAt
        = qEnvironmentVariableIsEmpty(kPeopleKillAt) ? -1 : qEnvironmentVariableIntValue(kPeopleKillAt);
    const CsvImportResult result = db.importStudentsCsv(
        learnerListOf(qEnvironmentVariableIntValue(kPeopleImportRows), QStringLiteral("Imported")),
        [killAt](int done, int total) {
            // 0: once every row is drawn, before the audit entry and the commit.
            if (done == (killAt == 0 ? total : killAt)) {
                std::fprintf(stdout, "killed at %d\n", done);
                std::fflush(stdout);
                ::raise(SIGKILL);
            }
        });
    std::fprintf(stdout, "imported %d\n", result.imported);
    if (result.skipped)
        std::fprintf(
            stdout, "refused import %s\n", qPrintable(result.notes.join(QLatin1Char(' ')).simplified()));
    std::fflush(stdout);
    db.close();
}

// An import of 500 learners without numbers killed while it draws them
// (after its first hundred, or with every row drawn before its commit): the
// next start holds none of its learners, and the numbers drawn after it
// stand once each; a number may be left unused, never given twice.
void TestAttackPeopleNumbers::anImportKilledWhileItDrawsNeverGivesANumberTwice_data()
{
    QTest::addColumn<int>("killAt");
    QTest::newRow("after the first hundred rows") << 100;
    QTest::newRow("every row drawn, before the commit") << 0;
}

void TestAttackPeopleNumbers::anImportKilledWhileItDrawsNeverGivesANumberTwice()
{
    QFETCH(int, killAt);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QCOMPARE(saveWithNumberLeft(SeriesRoad::Admission, m_learner, &error), QStringLiteral("ADM-2026-001"));
    const QString school = db.dbPath();
    QProcess importer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPeopleSchool), school);
    environment.insert(QString::fromLatin1(kPeopleImportRows), QStringLiteral("500"));
    environment.insert(QString::fromLatin1(kPeopleKillAt), QString::number(killAt));
    importer.setProcessEnvironment(environment);
    importer.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_attackpeoplenumbers"), QStringLiteral("deskImporting")});
    QVERIFY(importer.waitForFinished(60000));
    const QByteArray said = importer.readAllStandardOutput();
    QVERIFY2(said.contains("killed at "), said.constData());
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE full_name LIKE 'Imported%'")).toInt(),
        0);
    // This desk goes on, and imports the list again itself.
    QCOMPARE(saveWithNumberLeft(SeriesRoad::Admission, m_learner, &error), QStringLiteral("ADM-2026-002"));
    const CsvImportResult again = db.importStudentsCsv(learnerListOf(50, QStringLiteral("Again")));
    QCOMPARE(again.imported, 50);
    QCOMPARE(saveWithNumberLeft(SeriesRoad::Admission, m_learner, &error), QStringLiteral("ADM-2026-053"));
    QCOMPARE(numberTwins(columnOfSql(QStringLiteral("SELECT admission_no FROM students")),
                 IdentityKind::AdmissionNumber),
        QStringList());
}

QTEST_GUILESS_MAIN(TestAttackPeopleNumbers)
#include "tst_attackpeoplenumbers.moc"
