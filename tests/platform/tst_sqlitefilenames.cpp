// Where SQLite itself keeps a database's log and index, asked of SQLite in
// another process (python's sqlite3), against the name the program gives
// them: a school reached through a symbolic link keeps them beside the file
// the link leads to, and every look of the program's must look there.
#include "core/platform/SqliteFileNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace orvanta;

namespace {

// Opens the database in WAL mode, writes a row and keeps the connection
// open while it prints where the log and index stand (every file of the
// folder tree named "-wal" or "-shm"), as absolute paths, one a line.
const char kWhereSqliteKeepsThem[] = R"py(
import os, sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('PRAGMA journal_mode=WAL')
c.execute('CREATE TABLE IF NOT EXISTS t (x)')
c.execute('INSERT INTO t VALUES (1)')
for folder, _, names in os.walk(sys.argv[2]):
    for name in names:
        if name.endswith('-wal') or name.endswith('-shm'):
            print(os.path.join(os.path.realpath(folder), name))
)py";

bool makeLink(const QString &target, const QString &at)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

} // namespace

class TestSqliteFileNames : public QObject
{
    Q_OBJECT

private slots:
    void companionsStandWhereSqliteKeepsThem_data();
    void companionsStandWhereSqliteKeepsThem();
    void everyCompanionNameComesFromTheHelper();
};

void TestSqliteFileNames::companionsStandWhereSqliteKeepsThem_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("a plain file") << "plain";
    QTest::newRow("a link to the file") << "link";
    QTest::newRow("a link to a link to the file") << "link to link";
    QTest::newRow("a link by a relative name in another folder") << "relative";
    QTest::newRow("the file in a folder reached through a link") << "linked folder";
    QTest::newRow("a link whose file is not there yet") << "dangling";
    QTest::newRow("a relative name of a link") << "relative name";
}

void TestSqliteFileNames::companionsStandWhereSqliteKeepsThem()
{
    QFETCH(QString, shape);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/real/deeper"))
        && QDir().mkpath(root + QStringLiteral("/links")));
    const QString real = root + QStringLiteral("/real/deeper/school.sqlite3");
    if (shape != QLatin1String("dangling")) {
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString opened = real;
    QString workingFolder = root;
    if (shape == QLatin1String("link") || shape == QLatin1String("dangling")) {
        opened = root + QStringLiteral("/links/school.sqlite3");
        QVERIFY(makeLink(real, opened));
    } else if (shape == QLatin1String("link to link")) {
        QVERIFY(makeLink(real, root + QStringLiteral("/links/first.sqlite3")));
        opened = root + QStringLiteral("/links/second.sqlite3");
        QVERIFY(makeLink(QStringLiteral("first.sqlite3"), opened));
    } else if (shape == QLatin1String("relative")) {
        opened = root + QStringLiteral("/links/school.sqlite3");
        QVERIFY(makeLink(QStringLiteral("../real/deeper/school.sqlite3"), opened));
    } else if (shape == QLatin1String("linked folder")) {
        QVERIFY(makeLink(root + QStringLiteral("/real/deeper"), root + QStringLiteral("/links/folder")));
        opened = root + QStringLiteral("/links/folder/school.sqlite3");
    } else if (shape == QLatin1String("relative name")) {
        QVERIFY(makeLink(
            QStringLiteral("../real/deeper/school.sqlite3"), root + QStringLiteral("/links/school.sqlite3")));
        opened = QStringLiteral("links/school.sqlite3");
    }

    QProcess python;
    python.setWorkingDirectory(workingFolder);
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"), QString::fromLatin1(kWhereSqliteKeepsThem), opened, root});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    QStringList kept
        = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    kept.sort();

    // The program asks with its own working folder: a relative name is
    // made absolute from the same folder as python's.
    const QString before = QDir::currentPath();
    QDir::setCurrent(workingFolder);
    const QString log = SqliteFileNames::logOf(opened);
    const QString index = SqliteFileNames::indexOf(opened);
    const QString file = SqliteFileNames::fileSqliteOpens(opened);
    QDir::setCurrent(before);
    QCOMPARE(kept, (QStringList{index, log})); // in name order
    QCOMPARE(file, real);
    QVERIFY(QFileInfo(real).isFile() && !QFileInfo(real).isSymLink());
}

// A companion's name written out anywhere in the program ("-wal" after a
// path) once looked beside a link, where SQLite keeps nothing: every name
// of one is the helper's now, so a new one written out is found here.
void TestSqliteFileNames::everyCompanionNameComesFromTheHelper()
{
    const QDir sources(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../.."));
    QVERIFY2(QFileInfo::exists(sources.filePath(QStringLiteral("core/platform/SqliteFileNames.cpp"))),
        qPrintable(sources.absolutePath()));
    static const QRegularExpression written(QStringLiteral("\"-(wal|shm|journal)\""));
    QStringList found;
    int files = 0;
    for (const QString &area : {QStringLiteral("core"), QStringLiteral("app")}) {
        QDirIterator it(sources.filePath(area), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).baseName() == QLatin1String("SqliteFileNames"))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++files;
            int line = 0;
            while (!file.atEnd()) {
                ++line;
                const QString text = QString::fromUtf8(file.readLine());
                const QString code = text.left(text.indexOf(QStringLiteral("//")));
                if (written.match(code).hasMatch())
                    found.append(QStringLiteral("%1:%2: %3")
                                     .arg(sources.relativeFilePath(path))
                                     .arg(line)
                                     .arg(text.trimmed()));
            }
        }
    }
    QVERIFY(files > 100);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestSqliteFileNames)
#include "tst_sqlitefilenames.moc"
