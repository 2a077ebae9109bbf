/*
 * Checks the user's private temporary folder, the file names made from free text and the writing
 * of text files, all on the real file system. init() points TMPDIR at a folder of the test's own,
 * which is where GeneratedFiles then looks, and cleanup() puts the variable back. After a failed
 * write the tests ask for an error text and for the target as it was before. The cases that need
 * root are skipped for other users.
 */
#include "core/platform/GeneratedFiles.h"
#include "support/FileSizeLimit.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvanta;

class TestGeneratedFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void privateFolderIsOwnAndClosed_data();
    void privateFolderIsOwnAndClosed();
    void missingTemporaryFolderFallsBackToTheSystemOne();
    void safeFileName_data();
    void safeFileName();
    void writeTextFileMarksAndReplacesWhole();
    void writeTextFileReportsAFailureAndKeepsTheTarget();
    void shortTextOnAFullDiskIsAFailure();
    void fullDiskIsNamedAndKeepsTheEarlierFile();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Null when the variable was not set, which is not the same as set but empty.
    QByteArray m_oldTmpDir;
};

void TestGeneratedFiles::init()
{
    // Made before TMPDIR changes, so it lies in the usual temporary folder and not inside that of
    // an earlier test.
    m_tmp = std::make_unique<QTemporaryDir>();
    m_oldTmpDir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
}

void TestGeneratedFiles::cleanup()
{
    // Setting an unset variable to an empty value would leave it set for the tests that follow, so
    // the null case removes it.
    if (m_oldTmpDir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_oldTmpDir);
    m_tmp.reset();
}

// Where used is false, something unfit holds the name, and a folder with another name must be
// given instead of an error.
void TestGeneratedFiles::privateFolderIsOwnAndClosed_data()
{
    QTest::addColumn<QString>("planted"); // what stands under the folder's name beforehand
    QTest::addColumn<bool>("used");       // the folder of that name is the one given
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("own folder open to others") << "open folder" << true;
    QTest::newRow("symbolic link") << "link" << false;
    QTest::newRow("file") << "file" << false;
    QTest::newRow("another user's folder") << "foreign folder" << false;
}

void TestGeneratedFiles::privateFolderIsOwnAndClosed()
{
    QFETCH(QString, planted);
    QFETCH(bool, used);
    // This has to be the name privateFolder() tries first, for instance orvanta-1000 for user
    // 1000. With a different one the planted things would stand in nobody's way.
    const QString name = m_tmp->filePath(QStringLiteral("orvanta-%1").arg(uint(geteuid())));
    const QString elsewhere = m_tmp->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(elsewhere));
    if (planted == QLatin1String("open folder") || planted == QLatin1String("foreign folder")) {
        QVERIFY(QDir().mkdir(name));
        // The mode is set apart from mkdir(), whose result depends on the umask. Access for others
        // is what the call must take away again.
        QCOMPARE(chmod(QFile::encodeName(name).constData(), 0755), 0);
    }
    // The change of owner is also the test for root: it fails for other users, and the row is
    // skipped.
    if (planted == QLatin1String("foreign folder")
        && chown(QFile::encodeName(name).constData(), 65534, 65534) != 0)
        QSKIP("only root can give a folder to another user");
    if (planted == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere, name));
    if (planted == QLatin1String("file")) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QString error;
    const QString folder = GeneratedFiles::privateFolder(&error);
    QVERIFY2(!folder.isEmpty(), qPrintable(error));
    QCOMPARE(folder == name, used);
    QVERIFY(folder.startsWith(m_tmp->path() + QStringLiteral("/orvanta-")));
    struct stat info;
    // lstat() does not follow links, so a link to a good folder would still fail the check for a
    // folder below.
    QCOMPARE(lstat(QFile::encodeName(folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_uid, geteuid());
    // Exactly 0700: a folder found with 0755 must have been closed, not just accepted.
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
    // In the link row this shows that nothing was made through the link.
    QVERIFY(QDir(elsewhere).isEmpty());
    // The next call gives the same folder.
    QCOMPARE(GeneratedFiles::privateFolder(), folder);
}

// Qt answers a TMPDIR that does not exist with an empty path: the private
// folder would be made at the root of the file system.
void TestGeneratedFiles::missingTemporaryFolderFallsBackToTheSystemOne()
{
    // The folder "gone" is named but never made, and the last check sees that the call did not
    // make it either.
    qputenv("TMPDIR", QFile::encodeName(m_tmp->filePath(QStringLiteral("gone"))));
    QCOMPARE(GeneratedFiles::temporaryFolder(), QStringLiteral("/tmp"));
    QString error;
    const QString folder = GeneratedFiles::privateFolder(&error);
    // Only the start of the name is checked: this is the machine's shared /tmp, where the plain
    // name may already be taken.
    QVERIFY2(folder.startsWith(QStringLiteral("/tmp/orvanta-")), qPrintable(folder + error));
    QVERIFY(!QFileInfo::exists(m_tmp->filePath(QStringLiteral("gone"))));
}

void TestGeneratedFiles::safeFileName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("receipt number") << "RCP/2026/0001"
                                    << "RCP_2026_0001";
    QTest::newRow("learner name") << "Amani O'Neil Mwangi"
                                  << "Amani_O_Neil_Mwangi";
    QTest::newRow("letters of other scripts") << "Zoë Wanjirũ"
                                              << "Zoë_Wanjirũ";
    // Each run of unusable characters becomes one underscore, and dots and underscores at the ends
    // go: "../../etc/passwd" keeps only etc and passwd, with one underscore between them.
    QTest::newRow("path climbing") << "../../etc/passwd"
                                   << "etc_passwd";
    QTest::newRow("hidden file") << ".bashrc"
                                 << "bashrc";
    QTest::newRow("inner dots kept") << "term 1.2026"
                                     << "term_1.2026";
    QTest::newRow("trailing dots dropped") << "notes..."
                                           << "notes";
    QTest::newRow("control characters") << QString::fromUtf8("a\nb\tc\x01") << "a_b_c";
    // When nothing is left after trimming, a fixed word stands in, so the name is never empty.
    QTest::newRow("nothing usable") << "/// ..."
                                    << "document";
    QTest::newRow("empty") << ""
                           << "document";
    // Windows reserves these names in any case and with any extension, so con and LPT1.pdf both
    // get an underscore in front.
    QTest::newRow("windows device") << "con"
                                    << "_con";
    QTest::newRow("windows device with extension") << "LPT1.pdf"
                                                   << "_LPT1.pdf";
    // The limit is 120 bytes, which for ASCII is 120 characters.
    QTest::newRow("long ascii") << QString(300, QLatin1Char('a')) << QString(120, QLatin1Char('a'));
    // 4 bytes each in UTF-8 and two UTF-16 units: 30 fit, and no half character stays.
    QTest::newRow("long, outside the basic plane")
        << QString::fromUtf8("𠜎").repeated(40) << QString::fromUtf8("𠜎").repeated(30);
}

void TestGeneratedFiles::safeFileName()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(GeneratedFiles::safeFileName(text), name);
}

void TestGeneratedFiles::writeTextFileMarksAndReplacesWhole()
{
    const QString path = m_tmp->filePath(QStringLiteral("out.csv"));
    QString error;
    // The third argument asks for the byte order mark, the three bytes EF BB BF, by which
    // spreadsheet programs recognise UTF-8.
    QVERIFY(GeneratedFiles::writeTextFile(path, QStringLiteral("a,b\nc\u00e9\n"), true, &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Closed so that the same object can open the replaced file below.
    file.close();
    // The literal is in two parts because a hex escape takes every hex digit after it: "\xBFa"
    // would be read as one number.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"
                             "a,b"));
    QVERIFY(bytes.contains("c\xC3\xA9"));
    // Without the mark the new text starts at the first byte, and nothing of the earlier content
    // stands before it.
    QVERIFY(GeneratedFiles::writeTextFile(path, QStringLiteral("x\n"), false, &error));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("x"));
}

void TestGeneratedFiles::writeTextFileReportsAFailureAndKeepsTheTarget()
{
    QString error;
    // The missing folders are not made for the caller; the write fails and says so.
    QVERIFY(!GeneratedFiles::writeTextFile(
        m_tmp->filePath(QStringLiteral("missing/folder/out.csv")), QStringLiteral("x"), true, &error));
    QVERIFY(!error.isEmpty());
    // A folder cannot become the file; the folder stays.
    const QString folder = m_tmp->filePath(QStringLiteral("taken"));
    QVERIFY(QDir().mkpath(folder));
    // Cleared, or the text of the first failure would satisfy the check after the second.
    error.clear();
    QVERIFY(!GeneratedFiles::writeTextFile(folder, QStringLiteral("x"), false, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(folder).isDir());
}

// A text shorter than the file's buffer reaches the disk only when the file
// is flushed; a full disk then must not pass for a complete export.
void TestGeneratedFiles::shortTextOnAFullDiskIsAFailure()
{
    const QString path = m_tmp->filePath(QStringLiteral("activity_log.csv"));
    // Written before the limit holds, so that there is an earlier file to lose.
    QVERIFY(GeneratedFiles::writeTextFile(path, QStringLiteral("last week\n"), false, nullptr));
    QString error;
    bool written = true;
    {
        // The limit holds only in this block. The 1000 bytes are more than its 64 but fit in the
        // file's buffer, so the failure comes at the flush.
        const orvanta::test::FileSizeLimit limit(64);
        written = GeneratedFiles::writeTextFile(path, QString(1000, QLatin1Char('x')), false, &error);
    }
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("last week\n"));
    // Hidden files are listed too: a half-written temporary file beside the target would show
    // here.
    QCOMPARE(QDir(m_tmp->path()).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("activity_log.csv")});
}

// A full disk used to come back as "Unknown error" from the commit.
void TestGeneratedFiles::fullDiskIsNamedAndKeepsTheEarlierFile()
{
    // Declared before the file opened below and so destroyed after it: the file is closed before
    // the disk goes.
    test::SmallDisk disk(m_tmp->filePath(QStringLiteral("small")), 64);
    if (!disk.isMounted())
        QSKIP("A small disk cannot be mounted here (needs root).");
    const QString target = disk.path() + QStringLiteral("/export.csv");
    QString error;
    QVERIFY2(
        GeneratedFiles::writeTextFile(target, QStringLiteral("earlier"), false, &error), qPrintable(error));

    // 204800 bytes, more than the small disk can hold, so the space runs out during this write.
    QVERIFY(!GeneratedFiles::writeTextFile(target, QString(200 * 1024, QLatin1Char('x')), false, &error));
    // The system's own text for ENOSPC, so the user learns the cause and not only that the write
    // failed.
    QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier"));
    // The temporary file went with the failure.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList{QStringLiteral("export.csv")});
}

QTEST_GUILESS_MAIN(TestGeneratedFiles)
#include "tst_generatedfiles.moc"
