/*
 * Registers the application with a Linux desktop inside a throw-away home, then reads the written
 * files back as text and holds them and status() against what is expected. Before each test init()
 * builds a fresh TestEnvironment and proves that the paths lie below its root, and cleanup() scans
 * that tree before dropping it. The refresh of the desktop's caches is a static switch, off from
 * initTestCase() on and turned on only inside the test with hanging tools, which turns it off
 * again. The quoting tests need no files: they look at the text of the desktop entry alone.
 */
#include "core/platform/DesktopIntegration.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <signal.h>

using namespace orvanta;

namespace {

// Gives an empty string for a file that cannot be opened, so a missing file and an empty one look
// alike. The checks after a removal rely on this: "does not contain orvanta" holds whether the
// list was emptied or deleted.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The count written is compared in bytes, not characters: "é" is one character but two bytes in
// UTF-8. The result of mkpath() is not looked at, since a folder that could not be made shows as a
// failed open.
bool writeText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

// Qt Test runs the slots in the order declared here, with init() and cleanup() around each test
// and around each row of a data table, so no test sees another's files.
class TestDesktopIntegration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void freshHomeHasNothingRegistered();
    void registerStatusUnregisterRoundTrip();
    void otherDefaultApplicationsSurvive();
    void anotherHandlerMeansSchemeNotRegistered();
    void loginAutostart();
    void failedWritesAreReported();
    void failedRemovalIsReported();
    void hangingCacheToolsHoldNothing();
    void execLineQuoting_data();
    void execLineQuoting();

private:
    // Replaced before each test; paths asked of it are good only until cleanup().
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestDesktopIntegration::initTestCase()
{
    // Runs once, before the first init(): registering would otherwise start the desktop's cache
    // tools in the tests that are not about them.
    DesktopIntegration::setDesktopCacheRefreshEnabled(false);
}

void TestDesktopIntegration::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    // A path outside the root would be one in the real home of whoever runs the tests. A failure
    // here keeps the test function from running, so nothing is written there.
    QVERIFY(DesktopIntegration::userDesktopEntryPath().startsWith(m_env->root()));
    QVERIFY(DesktopIntegration::mimeAppsListPath().startsWith(m_env->root()));
    QVERIFY(DesktopIntegration::autostartEntryPath().startsWith(m_env->root()));
}

void TestDesktopIntegration::cleanup()
{
    // Nothing may ever be named after a registry path.
    QDirIterator it(
        m_env->root(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // On Unix a name such as HKEY_CURRENT_USER\Software is an ordinary file name, backslash
    // included, so a registry path used here by mistake would leave a file that this walk meets.
    // Hidden entries are walked too, as settings often lie in dot folders.
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        QVERIFY2(
            !name.contains(QLatin1String("HKEY")) && !name.contains(QLatin1Char('\\')), qPrintable(name));
    }
    // Only after the walk, which needs the root.
    m_env.reset();
}

void TestDesktopIntegration::freshHomeHasNothingRegistered()
{
    const DesktopIntegrationStatus s = DesktopIntegration::status();
    QVERIFY(!s.appMenuRegistered);
    QVERIFY(!s.urlSchemeRegistered);
    QVERIFY(!s.fileTypeRegistered);
    QVERIFY(!s.loginStartupEnabled);
    // Together with the next check this asks for the shape "name (detail)", whatever the machine
    // running the tests is called.
    QVERIFY(s.platform.endsWith(QLatin1Char(')')));
    QVERIFY(s.platform.contains(QLatin1String(" (")));
    QCOMPARE(s.executablePath, QCoreApplication::applicationFilePath());
    // The target is told even though no file stands there yet: it is where a registration would
    // write.
    QCOMPARE(s.registrationTarget, DesktopIntegration::userDesktopEntryPath());
    QCOMPARE(s.details.size(), 2);
}

// Goes once round: register, read the files, register again, remove, remove again. The two repeats
// show that both calls may be made at any time, whatever state the desktop is in.
void TestDesktopIntegration::registerStatusUnregisterRoundTrip()
{
    QString message;
    QVERIFY(DesktopIntegration::registerInOs(&message));
    // The whole sentence is compared, so a change of its wording has to be made here as well.
    QCOMPARE(message,
        QStringLiteral("Added the application menu entry, made Orvanta the handler of orvanta:// links, and "
                       "registered the .orvbackup file type."));
    DesktopIntegrationStatus s = DesktopIntegration::status();
    QVERIFY(s.appMenuRegistered);
    QVERIFY(s.urlSchemeRegistered);
    QVERIFY(s.fileTypeRegistered);
    QVERIFY(!s.loginStartupEnabled);

    // The line breaks around each searched text tie it to a whole line: "\nName=" is not satisfied
    // by a line GenericName=, nor by a longer value.
    const QString entry = readText(DesktopIntegration::userDesktopEntryPath());
    QVERIFY(
        entry.contains(QLatin1String("\nMimeType=x-scheme-handler/orvanta;application/x-orvanta-backup;\n")));
    QVERIFY(entry.contains(QLatin1String("\nName=Zelkora Code Orvanta\n")));
    QVERIFY(entry.contains(QLatin1String("\nIcon=orvanta-desktop\n")));
    // Kept for the comparison after the second registration, where an entry added twice to the
    // list would show as a difference.
    const QString mimeApps = readText(DesktopIntegration::mimeAppsListPath());
    QVERIFY(mimeApps.contains(QLatin1String("x-scheme-handler/orvanta=com.zelkoracode.orvanta.desktop;")));
    QVERIFY(
        mimeApps.contains(QLatin1String("application/x-orvanta-backup=com.zelkoracode.orvanta.desktop;")));
    QVERIFY(readText(DesktopIntegration::mimePackagePath())
                .contains(QLatin1String("<glob pattern=\"*.orvbackup\"/>")));
    // Two of the bitmap sizes and the scalable icon stand for the set; the icon's name must match
    // the Icon= line checked above.
    const QString icons = m_env->path(QStringLiteral("data/icons/hicolor/"));
    QVERIFY(QFileInfo::exists(icons + QStringLiteral("16x16/apps/orvanta-desktop.png")));
    QVERIFY(QFileInfo::exists(icons + QStringLiteral("512x512/apps/orvanta-desktop.png")));
    QVERIFY(QFileInfo::exists(icons + QStringLiteral("scalable/apps/orvanta-desktop.svg")));

    // Registering again writes the same again.
    QVERIFY(DesktopIntegration::registerInOs(nullptr));
    QCOMPARE(readText(DesktopIntegration::mimeAppsListPath()), mimeApps);
    QCOMPARE(readText(DesktopIntegration::userDesktopEntryPath()), entry);

    // Registration left the login start off, as checked above. It is turned on here so that the
    // removal has an entry to take away and its message names it.
    QVERIFY(DesktopIntegration::setLoginAutostart(true, nullptr));
    QVERIFY(DesktopIntegration::unregisterFromOs(&message));
    QCOMPARE(message,
        QStringLiteral(
            "Removed the application menu entry, the orvanta:// link handler, the .orvbackup file type "
            "and the log-in autostart entry."));
    s = DesktopIntegration::status();
    QVERIFY(!s.appMenuRegistered);
    QVERIFY(!s.urlSchemeRegistered);
    QVERIFY(!s.fileTypeRegistered);
    QVERIFY(!s.loginStartupEnabled);
    QVERIFY(!QFileInfo::exists(DesktopIntegration::userDesktopEntryPath()));
    QVERIFY(!QFileInfo::exists(DesktopIntegration::mimePackagePath()));
    QVERIFY(!QFileInfo::exists(DesktopIntegration::autostartEntryPath()));
    QVERIFY(!QFileInfo::exists(icons + QStringLiteral("16x16/apps/orvanta-desktop.png")));
    // No trace of the name may stay in the list, neither in a key nor in a value; the file itself
    // may stay.
    QVERIFY(!readText(DesktopIntegration::mimeAppsListPath()).contains(QLatin1String("orvanta")));

    // Removing what is not there succeeds.
    QVERIFY(DesktopIntegration::unregisterFromOs(nullptr));
}

// The list of default applications is shared with every other program of the user, so the file is
// compared whole: sections, comment and blank lines must come through unchanged.
void TestDesktopIntegration::otherDefaultApplicationsSurvive()
{
    const QString before
        = QStringLiteral("[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\n"
                         "text/html=firefox.desktop\n# a comment\n\n[Removed Associations]\n"
                         "text/plain=gedit.desktop;\n");
    QVERIFY(writeText(DesktopIntegration::mimeAppsListPath(), before));
    QVERIFY(DesktopIntegration::registerInOs(nullptr));
    const QString registered = readText(DesktopIntegration::mimeAppsListPath());
    // The two new lines go to the end of [Default Applications], after the comment and before the
    // blank line that parts it from [Removed Associations]. The other sections keep their place.
    QCOMPARE(registered,
        QStringLiteral("[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\n"
                       "text/html=firefox.desktop\n# a comment\n"
                       "x-scheme-handler/orvanta=com.zelkoracode.orvanta.desktop;\n"
                       "application/x-orvanta-backup=com.zelkoracode.orvanta.desktop;\n\n"
                       "[Removed Associations]\ntext/plain=gedit.desktop;\n"));
    QVERIFY(DesktopIntegration::unregisterFromOs(nullptr));
    // Removal is the exact reverse: the two lines go and no blank line is left over or lost.
    QCOMPARE(readText(DesktopIntegration::mimeAppsListPath()), before);
}

// The first desktop file named in an entry is the default. With "other.desktop;" put before ours
// we are still listed, but links open elsewhere, so the scheme must read as not registered while
// the file type, on its own line, still does.
void TestDesktopIntegration::anotherHandlerMeansSchemeNotRegistered()
{
    QVERIFY(DesktopIntegration::registerInOs(nullptr));
    QString text = readText(DesktopIntegration::mimeAppsListPath());
    text.replace(QLatin1String("x-scheme-handler/orvanta=com.zelkoracode.orvanta.desktop;"),
        QLatin1String("x-scheme-handler/orvanta=other.desktop;com.zelkoracode.orvanta.desktop;"));
    QVERIFY(writeText(DesktopIntegration::mimeAppsListPath(), text));
    const DesktopIntegrationStatus s = DesktopIntegration::status();
    QVERIFY(s.appMenuRegistered);
    QVERIFY(!s.urlSchemeRegistered);
    QVERIFY(s.fileTypeRegistered);

    // Removal takes only our entry out of the list.
    QVERIFY(DesktopIntegration::unregisterFromOs(nullptr));
    QVERIFY(readText(DesktopIntegration::mimeAppsListPath())
                .contains(QLatin1String("x-scheme-handler/orvanta=other.desktop;\n")));
}

void TestDesktopIntegration::loginAutostart()
{
    QString message;
    QVERIFY(DesktopIntegration::setLoginAutostart(true, &message));
    QCOMPARE(message, QStringLiteral("Added the log-in autostart entry."));
    QVERIFY(DesktopIntegration::setLoginAutostart(true, nullptr));
    // Turning it on twice leaves one file: the second call writes over the first entry instead of
    // adding another beside it.
    QCOMPARE(QDir(QFileInfo(DesktopIntegration::autostartEntryPath()).absolutePath())
                 .entryList(QDir::Files)
                 .size(),
        1);
    QVERIFY(DesktopIntegration::status().loginStartupEnabled);
    // The autostart entry is a desktop file too, but it must not count as the menu entry.
    QVERIFY(!DesktopIntegration::status().appMenuRegistered);

    // Registration leaves the login start as it was.
    QVERIFY(DesktopIntegration::registerInOs(nullptr));
    QVERIFY(DesktopIntegration::status().loginStartupEnabled);

    // A desktop that turned the entry off reads as not enabled.
    QString entry = readText(DesktopIntegration::autostartEntryPath());
    // In a desktop entry Hidden=true means "treat as deleted". The key is simply appended, so this
    // relies on the entry's text ending with a line break; otherwise it would run into the last
    // line.
    QVERIFY(writeText(DesktopIntegration::autostartEntryPath(), entry + QStringLiteral("Hidden=true\n")));
    QVERIFY(!DesktopIntegration::status().loginStartupEnabled);

    // An entry the desktop had hidden is still a file, and turning the login start off removes it
    // like any other.
    QVERIFY(DesktopIntegration::setLoginAutostart(false, &message));
    QCOMPARE(message, QStringLiteral("Removed the log-in autostart entry."));
    QVERIFY(!QFileInfo::exists(DesktopIntegration::autostartEntryPath()));
    QVERIFY(DesktopIntegration::setLoginAutostart(false, nullptr));
}

void TestDesktopIntegration::failedWritesAreReported()
{
    // The data folder is a file, so nothing can be created below it.
    const QString data = m_env->path(QStringLiteral("data"));
    // A file in place of the folder stops root as well, which taking away write rights would not.
    QVERIFY(QDir(data).removeRecursively());
    QVERIFY(writeText(data, QStringLiteral("not a folder")));
    QString message;
    QCOMPARE(DesktopIntegration::registerInOs(&message), false);
    QVERIFY2(message.startsWith(QLatin1String("Desktop registration failed: ")), qPrintable(message));
    QVERIFY(!DesktopIntegration::status().appMenuRegistered);

    // The autostart entry is written below the config folder, not the data folder, so this failure
    // needs its own blocked path.
    const QString config = m_env->path(QStringLiteral("config"));
    QVERIFY(QDir(config).removeRecursively());
    QVERIFY(writeText(config, QStringLiteral("not a folder")));
    QCOMPARE(DesktopIntegration::setLoginAutostart(true, &message), false);
    QVERIFY2(message.startsWith(QLatin1String("Could not change login startup: ")), qPrintable(message));
}

void TestDesktopIntegration::failedRemovalIsReported()
{
    QVERIFY(DesktopIntegration::registerInOs(nullptr));
    // A folder with content where the desktop entry should be cannot be removed as a file.
    const QString entry = DesktopIntegration::userDesktopEntryPath();
    // The real entry has to go first, as a folder cannot be made under a name that a file holds.
    QVERIFY(QFile::remove(entry));
    QVERIFY(QDir().mkpath(entry + QStringLiteral("/stuck")));
    QString message;
    QCOMPARE(DesktopIntegration::unregisterFromOs(&message), false);
    QVERIFY2(message.startsWith(QLatin1String("Desktop registration removal failed: ")), qPrintable(message));
    // Everything else is removed all the same.
    QVERIFY(!QFileInfo::exists(DesktopIntegration::mimePackagePath()));
    QVERIFY(!readText(DesktopIntegration::mimeAppsListPath()).contains(QLatin1String("orvanta")));
}

// The desktop's cache tools can hang (a locked cache); registration, which the
// start runs before the sign-in when the menu entry is missing, does not wait
// for them.
void TestDesktopIntegration::hangingCacheToolsHoldNothing()
{
    // Scripts with the names of the two tools stand in for them. Each notes its process number in
    // started.txt and then sleeps for 30 seconds.
    const QString bin = m_env->path(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString started = m_env->path(QStringLiteral("started.txt"));
    for (const char *tool : {"update-desktop-database", "update-mime-database"}) {
        QFile script(bin + QLatin1Char('/') + QLatin1String(tool));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // exec puts the sleep in the shell's own process, so the number written by $$ is also that
        // of the sleep and can be used to end it. With >> both tools add to the same file.
        script.write("#!/bin/sh\necho $$ >> '" + started.toUtf8() + "'\nexec /bin/sleep 30\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray savedPath = qgetenv("PATH");
    // Put in front, the folder hides any real tools of these names; the rest of PATH stays for
    // everything else.
    qputenv("PATH", bin.toLocal8Bit() + ':' + savedPath);
    DesktopIntegration::setDesktopCacheRefreshEnabled(true);
    // Set up before the registration, so a failed check below also restores PATH and ends the
    // sleepers. It runs before cleanup() deletes started.txt. The text ends with a line break, so
    // the last piece is empty and reads as 0; it is skipped, because kill(0) would hit the test's
    // own process group.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", savedPath);
        DesktopIntegration::setDesktopCacheRefreshEnabled(false);
        for (const QByteArray &pid : readText(started).toUtf8().split('\n'))
            if (pid.toInt() > 0)
                ::kill(pid.toInt(), SIGKILL);
    });

    QElapsedTimer timer;
    timer.start();
    QVERIFY(DesktopIntegration::registerInOs(nullptr));
    // Waiting for even one tool would take about 30000 ms, so 5000 tells the two cases apart and
    // still leaves room on a slow machine.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Both tools were started.
    QTRY_COMPARE_WITH_TIMEOUT(readText(started).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2, 5000);
}

void TestDesktopIntegration::execLineQuoting_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("execLine");
    QTest::newRow("plain") << QStringLiteral("/opt/orvanta/orvanta")
                           << QStringLiteral("Exec=\"/opt/orvanta/orvanta\" %u");
    // The quotes around the path keep the space inside one argument; nothing else changes.
    QTest::newRow("spaces") << QStringLiteral("/opt/My School/orvanta")
                            << QStringLiteral("Exec=\"/opt/My School/orvanta\" %u");
    // Two layers of escaping add up. Exec quoting puts a backslash before the quote, the dollar
    // and the backtick; the rule for string values then doubles that backslash, so each of the
    // three has two before it in the file.
    QTest::newRow("reserved characters") << QStringLiteral("/opt/a\"b$c`d/orvanta")
                                         << QStringLiteral("Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d/orvanta\" %u");
    // The same two layers turn one backslash into two and then four.
    QTest::newRow("backslash") << QStringLiteral("/opt/a\\b/orvanta")
                               << QStringLiteral("Exec=\"/opt/a\\\\\\\\b/orvanta\" %u");
    // A percent sign starts a field code such as the %u at the end, so one in the path is doubled.
    QTest::newRow("percent") << QStringLiteral("/opt/100%/orvanta")
                             << QStringLiteral("Exec=\"/opt/100%%/orvanta\" %u");
}

void TestDesktopIntegration::execLineQuoting()
{
    QFETCH(QString, exe);
    QFETCH(QString, execLine);
    // Split into lines and matched as a whole line: an extra argument or a missing quote fails,
    // which a search within the text could miss.
    const QStringList lines = DesktopIntegration::desktopEntryText(exe).split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(execLine), qPrintable(lines.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestDesktopIntegration)
#include "tst_desktopintegration.moc"
