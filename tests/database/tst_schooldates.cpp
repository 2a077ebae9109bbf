#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <functional>

using namespace orvanta;

namespace {

// One way the store writes a record's own date, and the column it lands in.
struct DatedRoad
{
    const char *column; // table.column
    bool dayOnly;       // DateForm::Day: no time after the day
    std::function<bool(int learner, const QString &date, QString *error)> write;
};

AttendanceRecord registerMark(int learner, const QString &date)
{
    AttendanceRecord mark;
    mark.studentId = learner;
    mark.attDate = date;
    mark.status = QStringLiteral("Present");
    mark.remarks = QStringLiteral("");
    return mark;
}

const QList<DatedRoad> &datedRoads()
{
    static const QList<DatedRoad> roads = {
        {"attendance.att_date", true,
            [](int learner, const QString &date, QString *error) {
                return DatabaseManager::instance().saveClassRegister({registerMark(learner, date)}, error);
            }},
        {"attendance.att_date", true,
            [](int learner, const QString &date, QString *error) {
                RegisterRowEdit row;
                row.read.studentId = learner;
                row.entered = registerMark(learner, date);
                return DatabaseManager::instance().savePostedRegister(date, {row}, nullptr, error) == 1;
            }},
        {"attendance.att_date", true,
            [](int learner, const QString &date, QString *error) {
                return DatabaseManager::instance().upsertAttendance(
                    learner, date, QStringLiteral("Present"), QString(), error);
            }},
        {"fee_transactions.tx_date", false,
            [](int learner, const QString &date, QString *error) {
                FeeTransactionRecord credit;
                credit.studentId = learner;
                credit.txType = QStringLiteral("CREDIT_NOTE");
                credit.amount = 500;
                credit.txDate = date;
                return DatabaseManager::instance().recordFeeTransaction(credit, error);
            }},
        {"school_expenses.expense_date", false,
            [](int, const QString &date, QString *error) {
                SchoolExpenseRecord voucher;
                voucher.payee = QStringLiteral("Kenya Power");
                voucher.amount = 1200;
                voucher.expenseDate = date;
                return DatabaseManager::instance().recordExpense(voucher, error);
            }},
        {"pocket_money_ledger.tx_date", false,
            [](int learner, const QString &date, QString *error) {
                PocketMoneyTxRecord deposit;
                deposit.studentId = learner;
                deposit.txType = QStringLiteral("DEPOSIT");
                deposit.amount = 300;
                deposit.txDate = date;
                return DatabaseManager::instance().recordPocketMoneyTransaction(deposit, nullptr, error);
            }},
        {"inventory_transactions.tx_date", false,
            [](int, const QString &date, QString *error) {
                DatabaseManager &db = DatabaseManager::instance();
                InventoryItemRecord item;
                item.itemName = QStringLiteral("Exercise books");
                if (!db.saveInventoryItem(item, error))
                    return false;
                InventoryTxRecord movement;
                movement.itemId
                    = test::scalarOf(QStringLiteral("SELECT MAX(id) FROM inventory_items")).toInt();
                movement.txType = QStringLiteral("IN_RESTOCK");
                movement.quantity = 5;
                movement.txDate = date;
                return db.recordStockMovement(movement, error);
            }},
        {"certificate_collections.collection_date", false,
            [](int learner, const QString &date, QString *error) {
                CertificateCollectionRecord handover;
                handover.studentId = learner;
                handover.collectedBy = QStringLiteral("Halima Hassan");
                handover.collectionDate = date;
                return DatabaseManager::instance().recordCertificateCollection(handover, error);
            }},
        {"sickbay_visits.visit_date", false,
            [](int learner, const QString &date, QString *error) {
                SickbayVisitRecord visit;
                visit.studentId = learner;
                visit.symptoms = QStringLiteral("Headache");
                visit.visitDate = date;
                return DatabaseManager::instance().recordSickbayVisit(visit, error);
            }},
        {"discipline_records.incident_date", false,
            [](int learner, const QString &date, QString *error) {
                DisciplineCaseRecord c;
                c.studentId = learner;
                c.description = QStringLiteral("Late for class");
                c.incidentDate = date;
                return DatabaseManager::instance().recordDisciplineCase(c, error);
            }},
    };
    return roads;
}

// Dated columns whose dates lie before the school's years by their nature:
// a learner admitted, an asset bought, long ago.
const QStringList kDatesOfThePast
    = {QStringLiteral("school_assets.acquisition_date"), QStringLiteral("students.admission_date")};

// Dated columns the store fills from the clock seam's today alone, never
// from what a caller gives.
const QStringList kDatesOfTheClock
    = {QStringLiteral("book_loans.borrow_date"), QStringLiteral("book_loans.return_date")};

// A loan's due date is held to the school's years by issueBook, after its
// own rule (not before the day of the loan): loanDueOutsideTheSchoolsYears.
const QStringList kDatesWithTheirOwnTest = {QStringLiteral("book_loans.due_date")};

// Dated columns not yet held to the school's years (named so that a new
// dated column is never taken in silently).
const QStringList kDatesNotYetBounded
    = {QStringLiteral("fee_invoices.due_date"), QStringLiteral("relief_assignments.date_iso")};

} // namespace

class TestSchoolDates : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyDatedColumnIsBoundedOrNamed();
    void recordDatedOutsideTheSchoolsYearsWasStored_data();
    void recordDatedOutsideTheSchoolsYearsWasStored();
    void loanDueOutsideTheSchoolsYears_data();
    void loanDueOutsideTheSchoolsYears();

private:
    std::unique_ptr<test::TestEnvironment> env;
    int learner = 0;
};

void TestSchoolDates::init()
{
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    env->freshDatabase();
    test::signInAs(QStringLiteral("Principal"));
    learner = test::insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina Hassan"));
    QVERIFY(learner > 0);
}

void TestSchoolDates::cleanup()
{
    env.reset();
}

// The dated columns are found in a fresh school file by their names.
void TestSchoolDates::everyDatedColumnIsBoundedOrNamed()
{
    QStringList found;
    QSqlQuery columns(test::testConnection());
    QVERIFY(columns.exec(
        QStringLiteral("SELECT m.name || '.' || c.name FROM sqlite_master m, pragma_table_info(m.name) c "
                       "WHERE m.type = 'table' AND (c.name = 'date' OR c.name LIKE '%\\_date' ESCAPE '\\' "
                       "OR c.name LIKE 'date\\_%' ESCAPE '\\') ORDER BY 1")));
    while (columns.next())
        found.append(columns.value(0).toString());
    QStringList known = kDatesOfThePast + kDatesOfTheClock + kDatesWithTheirOwnTest + kDatesNotYetBounded;
    for (const DatedRoad &road : datedRoads()) {
        if (!known.contains(QString::fromLatin1(road.column)))
            known.append(QString::fromLatin1(road.column));
    }
    known.sort();
    QCOMPARE(found, known);
}

void TestSchoolDates::recordDatedOutsideTheSchoolsYearsWasStored_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<QString>("academicYear");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("refusal"); // empty: stored

    const struct
    {
        const char *name;
        const char *academicYear;
        const char *date;
        const char *refusal;
    } cases[] = {
        {"today", "2026", "2026-03-14", ""},
        {"a time after the day", "2026", "2026-03-14T10:15:00", ""},
        {"first day of the year before", "2026", "2025-01-01", ""},
        {"last day of the year after", "2026", "2027-12-31", ""},
        {"two years before", "2026", "2024-12-31",
            "2024-12-31 lies outside the school's years (2025 to 2027). Nothing was saved."},
        {"1999", "2026", "1999-03-14",
            "1999-03-14 lies outside the school's years (2025 to 2027). Nothing was saved."},
        {"2099", "2026", "2099-12-31",
            "2099-12-31 lies outside the school's years (2025 to 2027). Nothing was saved."},
        {"a leap day of a common year", "2026", "2026-02-29", "\u201c2026-02-29\u201d is not a day"},
        {"day first", "2026", "14/03/2026", "\u201c14/03/2026\u201d is not a day"},
        {"a school year across two, today", "2025/26", "2026-03-14", ""},
        // The school has not closed 2024 yet: today's records are still taken.
        {"a school two years behind, today", "2024", "2026-03-14", ""},
        {"a school two years behind, its own year", "2024", "2023-06-01", ""},
        {"a school two years behind, 2022", "2024", "2022-12-31",
            "2022-12-31 lies outside the school's years (2023 to 2027). Nothing was saved."},
    };
    for (int r = 0; r < datedRoads().size(); ++r) {
        for (const auto &c : cases) {
            // A register is looked up by its day: a time after it is refused.
            const bool timed = QByteArray(c.date).contains('T');
            const QString refusal = timed && datedRoads().at(r).dayOnly
                ? QStringLiteral("\u201c%1\u201d is not a day").arg(QString::fromLatin1(c.date))
                : QString::fromUtf8(c.refusal);
            QTest::addRow("%s #%d, %s", datedRoads().at(r).column, r, c.name)
                << r << QString::fromLatin1(c.academicYear) << QString::fromLatin1(c.date) << refusal;
        }
    }
}

void TestSchoolDates::recordDatedOutsideTheSchoolsYearsWasStored()
{
    QFETCH(int, road);
    QFETCH(QString, academicYear);
    QFETCH(QString, date);
    QFETCH(QString, refusal);

    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), academicYear));
    const DatedRoad &dated = datedRoads().at(road);
    const QString table = QString::fromLatin1(dated.column).section(QLatin1Char('.'), 0, 0);
    const QString column = QString::fromLatin1(dated.column).section(QLatin1Char('.'), 1, 1);
    QString error;
    const bool written = dated.write(learner, date, &error);
    if (!refusal.isEmpty()) {
        QVERIFY(!written);
        QVERIFY2(error.contains(refusal), qPrintable(error));
        QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), 0);
        return;
    }
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT %1 FROM %2").arg(column, table)).toString(), date);
}

void TestSchoolDates::loanDueOutsideTheSchoolsYears_data()
{
    QTest::addColumn<QString>("due");
    QTest::addColumn<QString>("refusal"); // empty: lent
    QTest::newRow("in a fortnight") << "2026-03-28" << QString();
    QTest::newRow("end of the year after") << "2027-12-31" << QString();
    QTest::newRow("2099") << "2099-12-31"
                          << "The due date 2099-12-31 lies outside the school's years (2025 to 2027). "
                             "Nothing was saved.";
}

void TestSchoolDates::loanDueOutsideTheSchoolsYears()
{
    QFETCH(QString, due);
    QFETCH(QString, refusal);
    QVERIFY(test::execSql(QStringLiteral("INSERT INTO library_books (isbn, title, author, category, "
                                         "total_copies, available_copies) VALUES ('978-1', 'River and the "
                                         "Source', 'M. Ogola', 'Fiction', 3, 3)")));
    const int book = test::scalarOf(QStringLiteral("SELECT MAX(id) FROM library_books")).toInt();
    QString error;
    const bool lent = DatabaseManager::instance().issueBook(book, learner, due, &error);
    QCOMPARE(error, refusal);
    QCOMPARE(lent, refusal.isEmpty());
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM book_loans")).toInt(), lent ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestSchoolDates)
#include "tst_schooldates.moc"
