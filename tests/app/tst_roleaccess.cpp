/*
 * Pins down which pages, tabs and rights RoleAccess gives to a role, where the role is plain text
 * such as "Finance Clerk". Table functions list role texts with the expected answers, and the
 * matching test functions fetch one row at a time and put the same text to RoleAccess. Several
 * tables encode a run of yes/no answers as a string of Y and -, so position in the string carries
 * meaning. Many rows use texts that fit two kinds of role at once, to fix which one wins. No
 * sign-in or database is set up: the role, and where needed the closed modules or account names,
 * are passed in with each call.
 */
#include "core/records/RoleAccess.h"

#include <QtTest>

using namespace orvanta;

class TestRoleAccess : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: the one ending in _data fills the table, then its partner runs
    // once per row. Renaming one without the other breaks the pair, and QFETCH then finds no data.
    void matrix_data();
    void matrix();
    void moduleSwitchClosesThePageForEveryRole_data();
    void moduleSwitchClosesThePageForEveryRole();
    void enrolmentRight_data();
    void enrolmentRight();
    void feeDeskRight_data();
    void feeDeskRight();
    void pageTabs_data();
    void pageTabs();
    void transportBillingRight_data();
    void transportBillingRight();
    void sectionsNameEveryPageOfTheirGroups();
    void headAndTeacherRights_data();
    void headAndTeacherRights();
    void sickbayNotesRight_data();
    void sickbayNotesRight();
};

void TestRoleAccess::matrix_data()
{
    QTest::addColumn<QString>("role");
    // One letter per page 0 to 16: Y may open, - may not.
    QTest::addColumn<QString>("pages");
    // The string must be exactly RoleAccess::pageCount letters long, 17 here, since matrix()
    // builds one letter per page and compares the whole. Adding a page therefore means extending
    // each row of this table.
    QTest::newRow("principal") << "Principal"
                               << "YYYYYYYYYYYYYYYYY";
    // The text holds both "Teacher" and "Administrator". The full row shows that the administrator
    // part decides; the plain teacher row below would close pages 3, 6, 8, 9, 10, 14 and 15.
    QTest::newRow("admin before teacher") << "Head Teacher / Administrator"
                                          << "YYYYYYYYYYYYYYYYY";
    QTest::newRow("trimmed and lower-cased") << "  PRINCIPAL  "
                                             << "YYYYYYYYYYYYYYYYY";
    QTest::newRow("teacher") << "Teacher"
                             << "YYY-YY-Y---YYY--Y";
    QTest::newRow("bursar") << "Bursar"
                            << "YY-YY----Y-----YY";
    // Same letters as the bursar and not the secretary: the finance part wins, so page 3 opens and
    // page 5 stays shut.
    QTest::newRow("finance before clerk") << "Finance Clerk"
                                          << "YY-YY----Y-----YY";
    QTest::newRow("accountant") << "accountant"
                                << "YY-YY----Y-----YY";
    QTest::newRow("secretary") << "School Secretary"
                               << "YY--YY--Y-------Y";
    QTest::newRow("receptionist") << "Receptionist"
                                  << "YY--YY--Y-------Y";
    // Here the clerk part wins over the inventory part. The row equals the secretary's, with pages
    // 5 and 16 open and page 3 closed, while the storekeeper has it the other way round on all
    // three.
    QTest::newRow("clerk before inventory") << "Inventory Clerk"
                                            << "YY--YY--Y-------Y";
    QTest::newRow("matron") << "Matron"
                            << "YY---Y----------Y";
    QTest::newRow("nurse") << "School Nurse"
                           << "YY---Y----------Y";
    QTest::newRow("transport") << "Transport Officer"
                               << "YY---Y----------Y";
    QTest::newRow("librarian") << "Librarian"
                               << "YY--Y---Y--------";
    QTest::newRow("storekeeper") << "Storekeeper"
                                 << "YY-YY---Y--------";
    // A text that fits no known role still opens page 0 and nothing else, the same as an empty
    // role. A new role name thus starts with the least access until it is given more.
    QTest::newRow("unknown role") << "Academic Dean"
                                  << "Y----------------";
    QTest::newRow("empty role") << ""
                                << "Y----------------";
}

void TestRoleAccess::matrix()
{
    QFETCH(QString, role);
    QFETCH(QString, pages);
    QString actual;
    // Page numbers are positions in the expected string, so the loop has to run upwards from 0.
    // Collecting all the letters first lets one failure show the role's whole row rather than its
    // first wrong page.
    for (int page = 0; page < RoleAccess::pageCount; ++page)
        actual += RoleAccess::canAccessPage(page, role) ? QLatin1Char('Y') : QLatin1Char('-');
    QCOMPARE(actual, pages);
    // Numbers just outside the range are refused for each role in the table, even those that open
    // all pages. pageCount itself is the first invalid number, as the last page is pageCount - 1.
    QVERIFY(!RoleAccess::canAccessPage(-1, role));
    QVERIFY(!RoleAccess::canAccessPage(RoleAccess::pageCount, role));
}

void TestRoleAccess::moduleSwitchClosesThePageForEveryRole_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("page");
    QTest::newRow("library") << "library" << 8;
    QTest::newRow("biometrics") << "biometrics" << 9;
    QTest::newRow("exam studio") << "exam_studio" << 11;
}

void TestRoleAccess::moduleSwitchClosesThePageForEveryRole()
{
    QFETCH(QString, module);
    QFETCH(int, page);
    // Ties the page number to its module name first, because the checks below pass that name as
    // the closed module and would prove little if the two did not belong together.
    QCOMPARE(RoleAccess::moduleOfPage(page), module);
    const QStringList roles
        = {QStringLiteral("Principal"), QStringLiteral("Teacher"), QStringLiteral("Bursar"),
            QStringLiteral("Secretary"), QStringLiteral("Librarian"), QStringLiteral("Storekeeper")};
    for (const QString &role : roles) {
        // The third argument lists the modules switched off. For some roles the page is shut
        // anyway, as page 8 is for the teacher; the principal opens all three pages in the matrix,
        // so there the refusal can only come from the switch.
        QVERIFY2(!RoleAccess::canAccessPage(page, role, {module}), qPrintable(role));
        // A switch closes its own page only.
        for (int other = 0; other < RoleAccess::pageCount; ++other) {
            // Compares with the answer given without any switch instead of expecting true, so
            // pages the role may not open must stay shut as well.
            if (other != page)
                QCOMPARE(
                    RoleAccess::canAccessPage(other, role, {module}), RoleAccess::canAccessPage(other, role));
        }
    }
    // The counterpart of the refusals above: a switched-off module that is not this page's leaves
    // it open.
    QVERIFY(RoleAccess::canAccessPage(page, QStringLiteral("Principal"), {QStringLiteral("other")}));
}

void TestRoleAccess::enrolmentRight_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("mayEnroll");
    QTest::newRow("principal") << "Principal" << true;
    QTest::newRow("administrator") << " ADMINISTRATOR " << true;
    QTest::newRow("secretary") << "Secretary" << true;
    // The clerk part counts here although the matrix gives this role the bursar's pages, and the
    // bursar may not enrol. The receptionist is refused too, despite having the secretary's pages.
    // Enrolment therefore cannot be worked out from page access.
    QTest::newRow("finance clerk") << "Finance Clerk" << true;
    QTest::newRow("teacher") << "Teacher" << false;
    QTest::newRow("bursar") << "Bursar" << false;
    QTest::newRow("receptionist") << "Receptionist" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRoleAccess::enrolmentRight()
{
    QFETCH(QString, role);
    QFETCH(bool, mayEnroll);
    QCOMPARE(RoleAccess::canEnrollLearners(role), mayEnroll);
}

void TestRoleAccess::feeDeskRight_data()
{
    QTest::addColumn<QString>("role");
    // The two flags are not opposites: a teacher has neither. No row has both, since being limited
    // to the store rules out managing fees.
    QTest::addColumn<bool>("storeOnly");
    QTest::addColumn<bool>("mayManageFees");
    QTest::newRow("principal") << "Principal" << false << true;
    QTest::newRow("administrator") << " ADMINISTRATOR " << false << true;
    QTest::newRow("bursar") << "Bursar" << false << true;
    QTest::newRow("finance clerk") << "Finance Clerk" << false << true;
    QTest::newRow("accountant") << "Accountant" << false << true;
    // A store keeper opens the finance page for its store tab only.
    QTest::newRow("storekeeper") << "Storekeeper" << true << false;
    QTest::newRow("inventory officer") << "Inventory Officer" << true << false;
    // Store beats finance in this text, but in the next two rows bursar and admin beat store. The
    // order in which the words are tested decides these cases, so reordering those tests can hand
    // out or remove the fee desk.
    QTest::newRow("store finance officer") << "Store Finance Officer" << true << false;
    QTest::newRow("store and bursar") << "Store Keeper & Bursar" << false << true;
    QTest::newRow("store admin") << "Store Admin" << false << true;
    // Roles that never reach the finance page.
    QTest::newRow("inventory clerk") << "Inventory Clerk" << true << false;
    QTest::newRow("teacher") << "Teacher" << false << false;
    QTest::newRow("secretary") << "Secretary" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void TestRoleAccess::feeDeskRight()
{
    QFETCH(QString, role);
    QFETCH(bool, storeOnly);
    QFETCH(bool, mayManageFees);
    // Being store-only is judged from the role text and grants no page by itself: the inventory
    // clerk counts as store-only, yet the matrix closes page 3 to that role.
    QCOMPARE(RoleAccess::isStoreOnlyRole(role), storeOnly);
    QCOMPARE(RoleAccess::canManageFees(role), mayManageFees);
}

void TestRoleAccess::pageTabs_data()
{
    QTest::addColumn<QString>("role");
    // The finance page's tabs 0 to 2 (fees, expenses, store), then the
    // whole page (-1) and a tab of the staff page: Y opens, - does not.
    QTest::addColumn<QString>("tabs");
    QTest::newRow("principal") << "Principal"
                               << "YYYYY";
    QTest::newRow("bursar") << "Bursar"
                            << "YYYY-";
    // The fourth letter is Y although two tabs are shut: asking for the whole page (-1) succeeds
    // when the role may enter it at all. It must not be read as leave to open each tab.
    QTest::newRow("storekeeper") << "Storekeeper"
                                 << "--YY-";
    QTest::newRow("store keeper and bursar") << "Store Keeper & Bursar"
                                             << "YYYY-";
    QTest::newRow("teacher") << "Teacher"
                             << "-----";
}

void TestRoleAccess::pageTabs()
{
    QFETCH(QString, role);
    QFETCH(QString, tabs);
    QString actual;
    // The order of these page and tab pairs is the order of the letters in the "tabs" column;
    // change both together. The last pair, page 6, checks that the finance tab rules do not leak
    // to another page.
    for (const auto &[page, tab] : QList<QPair<int, int>>{{3, 0}, {3, 1}, {3, 2}, {3, -1}, {6, 0}})
        actual += RoleAccess::canOpenPageTab(page, tab, role) ? QLatin1Char('Y') : QLatin1Char('-');
    QCOMPARE(actual, tabs);
    // A module switch closes every tab of its page.
    QVERIFY(!RoleAccess::canOpenPageTab(8, 0, QStringLiteral("Principal"), {QStringLiteral("library")}));
}

void TestRoleAccess::transportBillingRight_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("mayBill");
    QTest::newRow("principal") << "Principal" << true;
    QTest::newRow("bursar") << "Bursar" << true;
    QTest::newRow("accountant") << "Accountant" << true;
    // Billing is allowed here though the matrix closes the finance page to a transport officer, so
    // this right stands apart from access to page 3.
    QTest::newRow("transport officer") << " TRANSPORT Officer " << true;
    QTest::newRow("matron") << "Matron" << false;
    QTest::newRow("nurse") << "School Nurse" << false;
    QTest::newRow("teacher") << "Teacher" << false;
    QTest::newRow("secretary") << "Secretary" << false;
    QTest::newRow("storekeeper") << "Storekeeper" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRoleAccess::transportBillingRight()
{
    QFETCH(QString, role);
    QFETCH(bool, mayBill);
    QCOMPARE(RoleAccess::canBillTransport(role), mayBill);
}

void TestRoleAccess::sectionsNameEveryPageOfTheirGroups()
{
    // The inner parentheses keep the commas of the list from being read as extra macro arguments.
    // Order counts in the comparison. Together the four sections name pages 0 to 11 once each, and
    // pages 12 to 16 appear in none of them.
    QCOMPARE(RoleAccess::sectionPages(QStringLiteral("DAILY OPERATIONS")), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(RoleAccess::sectionPages(QStringLiteral("MANAGEMENT")), (QList<int>{5, 6, 7, 8}));
    QCOMPARE(RoleAccess::sectionPages(QStringLiteral("REPORTS & EXAMS")), (QList<int>{4, 11}));
    QCOMPARE(RoleAccess::sectionPages(QStringLiteral("WORKSPACE")), (QList<int>{9, 10}));
    // Section names must match exactly, capitals included, unlike role texts. A name that does not
    // match yields an empty list.
    QCOMPARE(RoleAccess::sectionPages(QStringLiteral("Management")), QList<int>());
}

void TestRoleAccess::headAndTeacherRights_data()
{
    QTest::addColumn<QString>("role");
    // One letter per right: timetable, school remarks, teacher remarks,
    // deleting an ACTIVE gate pass, deleting a school asset, the school AI
    // key, another account's personal AI key, restoring a backup, closing
    // periods (packages and the sandbox too). Y holds it, - does not.
    QTest::addColumn<QString>("rights");
    QTest::newRow("principal") << "Principal"
                               << "YYYYYYYYY";
    QTest::newRow("deputy principal") << " Deputy PRINCIPAL "
                                      << "YYYYYYYYY";
    QTest::newRow("administrator") << "Administrator"
                                   << "YYYYYYYYY";
    QTest::newRow("head teacher / administrator") << "Head Teacher / Administrator"
                                                  << "YYYYYYYYY";
    // Only the third letter is Y: a teacher writes teacher remarks but not school remarks. "Senior
    // Teacher" gets the same, so the added word brings no further right.
    QTest::newRow("teacher") << "Teacher"
                             << "--Y------";
    QTest::newRow("senior teacher") << "Senior Teacher"
                                    << "--Y------";
    // The fifth letter, deleting a school asset, is the one right of this table that the finance
    // roles share with the heads.
    QTest::newRow("bursar") << "Bursar"
                            << "----Y----";
    QTest::newRow("finance officer") << "Finance Officer"
                                     << "----Y----";
    QTest::newRow("accountant") << " ACCOUNTANT "
                                << "----Y----";
    QTest::newRow("secretary") << "Secretary"
                               << "---------";
    QTest::newRow("librarian") << "Librarian"
                               << "---------";
    QTest::newRow("storekeeper") << "Storekeeper"
                                 << "---------";
    QTest::newRow("matron") << "Matron"
                            << "---------";
    QTest::newRow("nurse") << "School Nurse"
                           << "---------";
    QTest::newRow("empty") << ""
                           << "---------";
}

void TestRoleAccess::headAndTeacherRights()
{
    QFETCH(QString, role);
    QFETCH(QString, rights);
    const auto letter = [](bool held) { return held ? QLatin1Char('Y') : QLatin1Char('-'); };
    QString actual;
    // The calls from here to the comparison must keep the order given for the "rights" column, as
    // each adds the letter at its position. A swapped pair would test one right against another's
    // expectation.
    actual += letter(RoleAccess::canManageTimetable(role));
    actual += letter(RoleAccess::canWriteSchoolRemarks(role));
    actual += letter(RoleAccess::canWriteTeacherRemarks(role));
    actual += letter(RoleAccess::canDeleteActiveGatePass(role));
    actual += letter(RoleAccess::canDeleteSchoolAssets(role));
    actual += letter(RoleAccess::canSetSchoolAiKey(role));
    // Two different account names, so this letter tells only whether the role may set someone
    // else's key. The own-key case is checked separately below, since it holds for each role.
    actual += letter(RoleAccess::canSetPersonalAiKey(role, QStringLiteral("jdoe"), QStringLiteral("mkamau")));
    actual += letter(RoleAccess::canRestoreBackup(role));
    actual += letter(RoleAccess::canManageAcademicPeriods(role));
    QCOMPARE(actual, rights);
    // Every signed-in account may set its own personal key, whatever the case of its name;
    // nobody signed in owns none.
    QVERIFY(RoleAccess::canSetPersonalAiKey(role, QStringLiteral("JDoe"), QStringLiteral(" jdoe ")));
    // Two empty names are equal, and this makes sure that equality does not pass for owning the
    // key. For a role that isHeadRole accepts, the line holds whatever the first call returns.
    QVERIFY(!RoleAccess::canSetPersonalAiKey(role, QString(), QString()) || RoleAccess::isHeadRole(role));
}

void TestRoleAccess::sickbayNotesRight_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("mayRead");
    QTest::newRow("principal") << "Principal" << true;
    QTest::newRow("administrator") << "Administrator" << true;
    QTest::newRow("nurse") << " School NURSE " << true;
    QTest::newRow("matron") << "Matron" << true;
    QTest::newRow("boarding matron") << "Boarding Matron" << true;
    QTest::newRow("academic dean") << "Academic Dean" << false;
    QTest::newRow("teacher") << "Teacher" << false;
    QTest::newRow("bursar") << "Bursar" << false;
    QTest::newRow("accountant") << "Accountant" << false;
    QTest::newRow("clerk") << "Clerk" << false;
    // In the matrix this role has the same pages as the matron, yet the notes stay closed to it:
    // opening the page does not bring the right to read them.
    QTest::newRow("transport officer") << "Transport Officer" << false;
    // Paired with "Boarding Matron" above, this shows that "Boarding" earns nothing and "Matron"
    // is what counts.
    QTest::newRow("boarding master") << "Boarding Master" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRoleAccess::sickbayNotesRight()
{
    QFETCH(QString, role);
    QFETCH(bool, mayRead);
    QCOMPARE(RoleAccess::canReadSickbayNotes(role), mayRead);
}

// Supplies main() and runs the slots. The .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file; without it the class's meta-object code would be missing at
// link time.
QTEST_MAIN(TestRoleAccess)
#include "tst_roleaccess.moc"
