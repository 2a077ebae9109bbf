/*
 * Pins what a freshly built record holds, that a copied result row stands apart from its source,
 * and that record types can be found by name once registerRecordMetaTypes() has run. Each test
 * builds its own records and the last one registers the types itself, so the tests do not depend
 * on each other's order. A failure among the defaults means that code relying on an unset field
 * would now see another value.
 */
#include "core/records/Records.h"

#include <QtTest>

using namespace orvanta;

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void defaultsOfPeopleAndAcademics();
    void defaultsOfFinanceAndCampus();
    void copiesCarryNestedRecords();
    void metaTypesAreRegisteredByName_data();
    void metaTypesAreRegisteredByName();
};

void TestRecords::defaultsOfPeopleAndAcademics()
{
    // A const object without an initializer compiles only while its type supplies its own
    // defaults, through member initializers or a constructor.
    const UserAccount user;
    QCOMPARE(user.id, 0);
    QVERIFY(user.username.isEmpty() && user.fullName.isEmpty() && user.role.isEmpty());
    QCOMPARE(user.active, true);

    const StudentRecord student;
    QCOMPARE(student.id, 0);
    // QCOMPARE allows doubles a relative difference, which shrinks to nothing at zero, so only an
    // exact 0.0 passes here.
    QCOMPARE(student.feeBalance, 0.0);
    QCOMPARE(student.feeLocked, false);
    QCOMPARE(student.enrollmentType, QStringLiteral("NEW_ADMISSION"));
    QCOMPARE(student.curriculum, QStringLiteral("Kenyan CBC (2-6-3-3-3)"));
    QCOMPARE(student.curriculumId, QStringLiteral("kenyan_cbc"));
    QVERIFY(student.admissionNo.isEmpty() && student.status.isEmpty());

    const SubjectRecord subject;
    QCOMPARE(subject.curriculumId, QStringLiteral("kenyan_cbc"));
    QCOMPARE(subject.weeklyLessons, 5);
    QCOMPARE(subject.status, QStringLiteral("Active"));
    QCOMPARE(subject.sortOrder, 0);

    const ClassStreamRecord stream;
    QCOMPARE(stream.curriculumId, QStringLiteral("kenyan_cbc"));
    QCOMPARE(stream.capacity, 45);
    QCOMPARE(stream.enrolledCount, 0);

    // Text is compared with case: a gate pass starts as "ACTIVE", a subject as "Active", and the
    // two spellings are not interchangeable.
    QCOMPARE(GatePassRecord().status, QStringLiteral("ACTIVE"));
    QCOMPARE(GatePassRecord().smsSent, 0);
    QCOMPARE(ExamPaperRecord().durationMinutes, 90);
    QVERIFY(ExamPaperRecord().questionsJson.isEmpty());
    QCOMPARE(CbcProjectRecord().maxScore, 20.0);
    QCOMPARE(CbcProjectRecord().score, 0.0);

    const TeacherScope scope;
    QCOMPARE(scope.scoped, false);
    QCOMPARE(scope.staffId, 0);
    QVERIFY(scope.grades.isEmpty() && scope.subjects.isEmpty());

    const ClassResultSet set;
    QCOMPARE(set.classMean, 0.0);
    QCOMPARE(set.learnerCount, 0);
    QVERIFY(set.rows.isEmpty());
}

void TestRecords::defaultsOfFinanceAndCampus()
{
    const FeeTransactionRecord tx;
    QCOMPARE(tx.id, 0);
    QCOMPARE(tx.studentId, 0);
    QCOMPARE(tx.amount, 0.0);
    QVERIFY(tx.receiptNo.isEmpty() && tx.txType.isEmpty());

    const PayslipRecord slip;
    QCOMPARE(slip.paymentStatus, QStringLiteral("GENERATED"));
    QCOMPARE(slip.netPay, 0.0);
    QCOMPARE(slip.staffId, 0);

    const MpesaStatementRow row;
    QCOMPARE(row.amount, 0.0);
    QCOMPARE(row.matchedStudentId, 0);
    QCOMPARE(row.currentFeeBalance, 0.0);
    QCOMPARE(row.votehead, QStringLiteral("Tuition"));
    // The defaults agree with each other: matchedStudentId is 0 and the status says unmatched.
    // Changing one alone would leave a new row contradicting itself.
    QCOMPARE(row.matchStatus, QStringLiteral("UNMATCHED"));

    QCOMPARE(InventoryItemRecord().minReorderLevel, 10);
    QCOMPARE(DormitoryRecord().bedCapacity, 40);

    const TransportAllocationRecord ride;
    QCOMPARE(ride.active, true);
    QCOMPARE(ride.tripMode, QStringLiteral("Both Ways"));
    QCOMPARE(ride.routeId, 0);
    const TransportRouteRecord route;
    QCOMPARE(route.status, QStringLiteral("Active"));
    QCOMPARE(route.activeRiders, 0);

    const SickbayVisitRecord visit;
    QCOMPARE(visit.status, QStringLiteral("Treated"));
    QVERIFY(!visit.referredHospital && !visit.parentNotified);
    const DisciplineCaseRecord discipline;
    QCOMPARE(discipline.severity, QStringLiteral("Minor"));
    QCOMPARE(discipline.status, QStringLiteral("Open"));
    QCOMPARE(discipline.parentSummoned, false);

    const LibraryBookRecord book;
    QCOMPARE(book.totalCopies, 0);
    QCOMPARE(book.availableCopies, 0);
    const BiometricPunchLogRecord punch;
    QCOMPARE(punch.mappedPersonId, 0);
    QCOMPARE(punch.confidencePct, 0);
    QCOMPARE(PeripheralDeviceRecord().isDefault, false);
}

void TestRecords::copiesCarryNestedRecords()
{
    ClassResultRow row;
    row.student.fullName = QStringLiteral("Amani Otieno");
    row.subjectScores.insert(QStringLiteral("Mathematics"), 81.5);
    row.subjectBands.insert(QStringLiteral("Mathematics"), QStringLiteral("EE2"));

    // The copy must be taken before the source is changed below, or the test would show nothing
    // about independence.
    ClassResultRow copy = row;
    row.student.fullName = QStringLiteral("changed");
    // Qt containers share their data until one is written to. This write through operator[]
    // detaches row's container, so row now holds 1.0 while copy still reads 81.5.
    row.subjectScores[QStringLiteral("Mathematics")] = 1.0;

    QCOMPARE(copy.student.fullName, QStringLiteral("Amani Otieno"));
    // value() returns a default for a missing key, so an entry lost in copying would show up as
    // 0.0 and fail the comparison.
    QCOMPARE(copy.subjectScores.value(QStringLiteral("Mathematics")), 81.5);
    QCOMPARE(copy.subjectBands.value(QStringLiteral("Mathematics")), QStringLiteral("EE2"));
}

void TestRecords::metaTypesAreRegisteredByName_data()
{
    QTest::addColumn<QByteArray>("name");
    // The lookup goes by the full name, so the namespace is part of it.
    QTest::newRow("learner") << QByteArray("orvanta::StudentRecord");
    QTest::newRow("fee transaction") << QByteArray("orvanta::FeeTransactionRecord");
    QTest::newRow("library book") << QByteArray("orvanta::LibraryBookRecord");
    QTest::newRow("punch") << QByteArray("orvanta::BiometricPunchLogRecord");
}

void TestRecords::metaTypesAreRegisteredByName()
{
    QFETCH(QByteArray, name);
    // Must come before fromName(), which finds a type by name only once it is registered. It runs
    // again for each row, so repeated calls have to be harmless.
    registerRecordMetaTypes();
    const QMetaType type = QMetaType::fromName(name);
    QVERIFY2(type.isValid(), name.constData());
    // Shows that the name leads to a type which reports that same name, not to another type
    // registered under it as an alias.
    QCOMPARE(QByteArray(type.name()), name);
    // Values travel through queued signals: construct, copy and destroy only.
    void *value = type.create();
    QVERIFY(value);
    void *copy = type.create(value);
    QVERIFY(copy);
    // create() hands ownership to the caller, so each of the two objects needs its own destroy(),
    // which runs the destructor and frees the memory.
    type.destroy(copy);
    type.destroy(value);
    // Qt detects a usable operator== when the type is compiled, so adding one to any record listed
    // above makes this check fail.
    QVERIFY(!type.isEqualityComparable());
}

// Runs with a QCoreApplication, so no display is needed. The moc include has to follow the class,
// because Q_OBJECT stands in a .cpp file.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
