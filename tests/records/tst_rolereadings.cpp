#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

// Every decision on a role in the database layer and the portal goes through
// RoleAccess, which reads the role one way (normalizedRole). A rule written
// beside it (an SQL LIKE on the role column, a contains() on the role text)
// reads "Deputy Principal" or a role in other letters its own way and gives
// one account the rights of one rule and the limits of another. This test
// reads the sources and fails when such a reading is added.

namespace {

// What reads a role text other than through RoleAccess: SQL that folds,
// matches or compares the role column, and C++ that searches, folds or
// compares a text named as a role.
const QList<QRegularExpression> &roleReadings()
{
    static const QList<QRegularExpression> patterns{
        QRegularExpression(QStringLiteral(R"(\b(LOWER|UPPER|TRIM)\s*\(\s*(\w+\.)?role\s*\))"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(\b(\w+\.)?role\s+(NOT\s+)?(LIKE|GLOB|MATCH|REGEXP)\b)"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(\b(WHERE|AND|OR|WHEN|ON)\s+(\w+\.)?role\s*(=|==|<>|!=|IN\b))"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(
            R"(\b\w*(role|Role)(\(\))?\s*(\.|->)\s*(contains|startsWith|endsWith|compare|indexOf|toLower|toUpper|toCaseFolded)\s*\()")),
        QRegularExpression(
            QStringLiteral(R"(\b\w*(role|Role)(\(\))?\s*(==|!=)\s*(QLatin1String|QStringLiteral|u"|"))")),
        QRegularExpression(QStringLiteral(
            R"((QLatin1String|QStringLiteral)\s*\("[^"]*"\)\s*(==|!=)\s*[\w.>-]*(role|Role)\b)")),
    };
    return patterns;
}

bool readsRole(const QString &line)
{
    // A comment may name the old forms it replaced.
    const qsizetype comment = line.indexOf(QLatin1String("//"));
    const QString code = comment < 0 ? line : line.left(comment);
    for (const QRegularExpression &pattern : roleReadings()) {
        if (pattern.match(code).hasMatch())
            return true;
    }
    return false;
}

QString sourceRoot()
{
    // tests/records/<this file>: the root is two folders up.
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../.."));
}

} // namespace

class TestRoleReadings : public QObject
{
    Q_OBJECT

private slots:
    void detector_data();
    void detector();
    void storeAndPortalReadRolesOnlyThroughRoleAccess();
};

void TestRoleReadings::detector_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("flagged");
    // The forms the store used to hold.
    QTest::newRow("sql like on the folded role")
        << R"x("AND LOWER(role) NOT LIKE '%principal%' AND LOWER(role) NOT LIKE '%admin%'%1")x" << true;
    QTest::newRow("raw contains on the role")
        << R"x(if (effectiveRole.contains(QLatin1String("Principal"), Qt::CaseInsensitive))x" << true;
    QTest::newRow("sql exact role") << R"x("WHERE staff_id = 0 AND LOWER(role) = 'teacher' ")x" << true;
    QTest::newRow("sql role in a list")
        << R"x("SELECT id FROM users WHERE role IN ('Principal', 'Admin')")x" << true;
    QTest::newRow("member compared with a word")
        << R"x(if (user.role == QLatin1String("Principal")))x" << true;
    QTest::newRow("word compared with a member")
        << R"x(if (QStringLiteral("Bursar") != account.role))x" << true;
    QTest::newRow("folded role") << R"x(const QString r = user.role.toLower();)x" << true;
    QTest::newRow("role through a getter") << R"x(if (actingUser().role.startsWith(u"head")))x" << true;
    // Lines that only carry a role, or compare one account with itself.
    QTest::newRow("rule of RoleAccess") << R"x(if (RoleAccess::isHeadRole(effectiveRole)))x" << false;
    QTest::newRow("role column written")
        << R"x("UPDATE users SET full_name = ?, role = 'Principal' WHERE id = ?")x" << false;
    QTest::newRow("role column read")
        << R"x("SELECT id, username, full_name, role, active FROM users")x" << false;
    QTest::newRow("role bound") << R"x(insert.addBindValue(role);)x" << false;
    QTest::newRow("same account") << R"x(&& user.role == m_requestUser->role)x" << false;
    QTest::newRow("map of roles") << R"x(if (!roles.contains(id)))x" << false;
    QTest::newRow("department search")
        << R"x("OR role_department LIKE :f OR assigned_class LIKE :f")x" << false;
    QTest::newRow("comment naming the old form") << R"x(x = 1; // was LOWER(role) LIKE '%admin%')x" << false;
}

void TestRoleReadings::detector()
{
    QFETCH(QString, line);
    QFETCH(bool, flagged);
    QCOMPARE(readsRole(line), flagged);
}

void TestRoleReadings::storeAndPortalReadRolesOnlyThroughRoleAccess()
{
    const QDir root(sourceRoot());
    QStringList found;
    int files = 0;
    for (const QString &area : {QStringLiteral("core/database"), QStringLiteral("core/lan")}) {
        QVERIFY2(root.exists(area), qPrintable(root.absoluteFilePath(area)));
        QDirIterator it(root.absoluteFilePath(area), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
            QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
            ++files;
            int number = 0;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine());
                ++number;
                if (readsRole(line)) {
                    found << QStringLiteral("%1:%2: %3")
                                 .arg(root.relativeFilePath(file.fileName()), QString::number(number),
                                     line.trimmed());
                }
            }
        }
    }
    QVERIFY(files > 0);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestRoleReadings)
#include "tst_rolereadings.moc"
