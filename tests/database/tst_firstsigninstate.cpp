// The decision on the accounts of a file from before each account kept
// whether it waits for its first sign-in: it fails closed on whatever it
// cannot decide, and its key derivations stay within their budget whatever
// the file holds.
#include "core/database/FirstSignInState.h"
#include "core/security/SecurityUtils.h"

#include <QtTest>

using namespace orvanta;
using FirstSignIn::Account;
using FirstSignIn::Candidates;

namespace {

const QString kStateBuiltIn = QStringLiteral("pintolu904");
const QString kStateSchoolFirst = QStringLiteral("Staff-Room-G1");

QString cheapHash(const QString &password, int saltBytes = 16)
{
    return SecurityUtils::hashPassword(password, QByteArray(saltBytes, 's'), 1000);
}

// A hash of the program's form that no password matches.
QString stateForm(const QString &iterations, int saltHex, int keyHex)
{
    return QStringLiteral("pbkdf2_sha256$%1$%2$%3")
        .arg(iterations, QString(saltHex, QLatin1Char('a')), QString(keyHex, QLatin1Char('b')));
}

} // namespace

class TestFirstSignInState : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheProgramsOwnHashesAreDerived_data();
    void onlyTheProgramsOwnHashesAreDerived();
    void undecidedAccountsAreHeld_data();
    void undecidedAccountsAreHeld();
    void workStaysWithinTheBudget();
};

void TestFirstSignInState::onlyTheProgramsOwnHashesAreDerived_data()
{
    QTest::addColumn<QString>("hash");
    QTest::addColumn<int>("cost");

    QTest::newRow("own, 16-byte salt") << stateForm(QStringLiteral("210000"), 32, 64) << 210000;
    QTest::newRow("own, sample school's salt") << stateForm(QStringLiteral("210000"), 72, 64) << 210000;
    QTest::newRow("fewest iterations") << stateForm(QStringLiteral("1000"), 32, 64) << 1000;
    QTest::newRow("more iterations than own") << stateForm(QStringLiteral("210001"), 32, 64) << 0;
    QTest::newRow("too few iterations") << stateForm(QStringLiteral("999"), 32, 64) << 0;
    QTest::newRow("signed iterations") << stateForm(QStringLiteral("+1000"), 32, 64) << 0;
    QTest::newRow("padded iterations") << stateForm(QStringLiteral("01000"), 32, 64) << 0;
    QTest::newRow("3,200-byte key") << stateForm(QStringLiteral("210000"), 32, 6400) << 0;
    QTest::newRow("33-byte key") << stateForm(QStringLiteral("1000"), 32, 66) << 0;
    QTest::newRow("20-byte salt") << stateForm(QStringLiteral("1000"), 40, 64) << 0;
    QTest::newRow("1 MiB salt") << stateForm(QStringLiteral("1000"), 2 * 1024 * 1024, 64) << 0;
    QTest::newRow("upper-case hex") << stateForm(QStringLiteral("1000"), 32, 64)
                                           .toUpper()
                                           .replace(QStringLiteral("PBKDF2_SHA256"),
                                               QStringLiteral("pbkdf2_sha256"))
                                    << 0;
    QTest::newRow("one piece more") << stateForm(QStringLiteral("1000"), 32, 64) + QStringLiteral("$") << 0;
    QTest::newRow("legacy digest") << QString(64, QLatin1Char('c')) << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestFirstSignInState::onlyTheProgramsOwnHashesAreDerived()
{
    QFETCH(QString, hash);
    QFETCH(int, cost);
    QCOMPARE(FirstSignIn::derivationCost(hash), cost);
}

void TestFirstSignInState::undecidedAccountsAreHeld_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("madeForStaff");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<bool>("readable"); // the school's first password can be read here
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<int>("state");

    const int own = int(FirstSignInState::OwnPassword);
    const int waiting = int(FirstSignInState::Waiting);
    const int held = int(FirstSignInState::Held);
    const QString builtIn = cheapHash(kStateBuiltIn);
    const QString school = cheapHash(kStateSchoolFirst);
    const QString mine = cheapHash(QStringLiteral("Own pass 99"));
    const qint64 ample = FirstSignIn::kDerivationBudget;

    QTest::newRow("member, built-in") << "Teacher" << true << false << builtIn << false << ample << waiting;
    QTest::newRow("member, school's, read")
        << "Teacher" << true << false << school << true << ample << waiting;
    QTest::newRow("member, school's, unread")
        << "Teacher" << true << false << school << false << ample << held;
    // Only the owner's change replaces what a member's login was given.
    QTest::newRow("member, unknown, never changed")
        << "Teacher" << true << false << mine << true << ample << held;
    QTest::newRow("member, changed") << "Teacher" << true << true << mine << false << ample << own;
    QTest::newRow("member, changed to built-in")
        << "Teacher" << true << true << builtIn << false << ample << waiting;
    QTest::newRow("member, changed, past the budget")
        << "Teacher" << true << true << builtIn << true << qint64(0) << own;
    QTest::newRow("deputy, built-in")
        << "Deputy Principal" << false << false << builtIn << false << ample << waiting;
    QTest::newRow("admin role, school's, read")
        << "School Admin" << false << false << school << true << ample << waiting;
    // A head role made by hand on the staff room's password cannot be told
    // from one on its owner's own where that password cannot be read.
    QTest::newRow("head, school's, unread")
        << "Principal" << false << false << school << false << ample << held;
    QTest::newRow("head, own, unread") << "Principal" << false << false << mine << false << ample << held;
    QTest::newRow("head, own, read") << "Principal" << false << false << mine << true << ample << own;
    QTest::newRow("head, past the budget")
        << "Principal" << false << false << mine << true << qint64(0) << held;
    QTest::newRow("head, hash not own")
        << "Principal" << false << false << cheapHash(kStateBuiltIn, 20) << true << ample << held;
    QTest::newRow("other login, own, read") << "Bursar" << false << false << mine << true << ample << own;
    QTest::newRow("other login, own, unread") << "Bursar" << false << false << mine << false << ample << held;
    QTest::newRow("other login, legacy digest")
        << "Bursar" << false << false << QString(64, QLatin1Char('c')) << true << ample << held;
    // A head's login the registry's member shares a name with is the head's.
    QTest::newRow("head named like a member") << "Principal" << true << false << mine << true << ample << own;
}

void TestFirstSignInState::undecidedAccountsAreHeld()
{
    QFETCH(QString, role);
    QFETCH(bool, madeForStaff);
    QFETCH(bool, changed);
    QFETCH(QString, hash);
    QFETCH(bool, readable);
    QFETCH(qint64, budget);
    QFETCH(int, state);

    Candidates candidates;
    candidates.readable = {kStateBuiltIn};
    if (readable)
        candidates.readable.append(kStateSchoolFirst);
    candidates.someUnreadable = !readable;
    const Account account{role, hash, QStringLiteral("pbkdf2_v1"), madeForStaff, changed};
    const FirstSignIn::Decision decision = FirstSignIn::decide({account}, candidates, budget);
    QCOMPARE(decision.states.size(), 1);
    QCOMPARE(int(decision.states.first()), state);
    QVERIFY(decision.work.iterations <= budget);
}

// A hostile file: many dear hashes, shapes that cost far more than their
// iterations say, and many passwords to try. The checks planned never pass
// the budget, the accounts the budget leaves out are held, and the
// likeliest decisions are made first.
void TestFirstSignInState::workStaysWithinTheBudget()
{
    QList<Account> accounts;
    accounts.append({QStringLiteral("Principal"), cheapHash(kStateBuiltIn), QString(), false, false});
    for (int i = 0; i < 12; ++i)
        accounts.append({QStringLiteral("Teacher"), stateForm(QStringLiteral("210000"), 32, 6400), QString(),
            false, false});
    accounts.append({QStringLiteral("Teacher"), QString(64, QLatin1Char('c')),
        QString(1024 * 1024, QLatin1Char('s')), false, false});
    for (int i = 0; i < 30; ++i)
        accounts.append({QStringLiteral("Teacher"), cheapHash(QStringLiteral("own %1").arg(i), 16), QString(),
            false, false});
    Candidates candidates;
    candidates.readable = {kStateBuiltIn};
    for (int i = 0; i < 40; ++i)
        candidates.readable.append(QStringLiteral("retired %1").arg(i));

    const qint64 budget = 3 * 41 * 1000;
    const FirstSignIn::Decision decision = FirstSignIn::decide(accounts, candidates, budget);
    QVERIFY(decision.work.iterations <= budget);
    // Threads may have started the head's next checks before its match.
    QVERIFY(decision.work.derivations >= 1 + 2 * 41 && decision.work.derivations <= 3 * 41);
    // The head's account, checked first, is on the public password.
    QCOMPARE(decision.states.at(0), FirstSignInState::Waiting);
    const auto count = [&decision](FirstSignInState state) {
        return int(std::count(decision.states.cbegin(), decision.states.cend(), state));
    };
    QCOMPARE(count(FirstSignInState::OwnPassword), 2);
    QCOMPARE(count(FirstSignInState::Held), int(accounts.size()) - 3);
    QCOMPARE(decision.work.unchecked, int(accounts.size()) - 3);
}

QTEST_GUILESS_MAIN(TestFirstSignInState)
#include "tst_firstsigninstate.moc"
