// The companion-portal dialog: the address where the server listens, its QR
// Code and the Staff Access Code, which only a user with the principal's
// rights may read.
#include "app/CompanionPortalDialog.h"
#include "app/MainWindow.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "support/Contrast.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

class TestCompanionPortalDialog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_env->freshDatabase();
    }
    void cleanup() { m_env.reset(); }
    void showsAddressQrAndCode_data();
    void showsAddressQrAndCode();
    void newCodeIsMadeAtTheDesk_data();
    void newCodeIsMadeAtTheDesk();
    void oneTimeCodeIsHandedAtTheDesk_data();
    void oneTimeCodeIsHandedAtTheDesk();
    void oneTimeCodeIsNotCalledGoodOnceItIsNot_data();
    void oneTimeCodeIsNotCalledGoodOnceItIsNot();
    void isTheWindowsDefault();
    void headingReadsInBothThemes_data();
    void headingReadsInBothThemes();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestCompanionPortalDialog::showsAddressQrAndCode_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("codeShown");
    QTest::newRow("principal") << "Principal" << true;
    // The code signs in as a head: shown to the window's head roles alone.
    QTest::newRow("administrator") << "Administrator" << true;
    QTest::newRow("academic dean") << "Academic Dean" << false;
    QTest::newRow("teacher") << "Teacher" << false;
    QTest::newRow("nobody signed in") << "" << false;
}

void TestCompanionPortalDialog::showsAddressQrAndCode()
{
    QFETCH(QString, role);
    QFETCH(bool, codeShown);
    signInAs(role);
    SchoolLanServer *server = SchoolLanServer::instance();
    const QString code = server->pairingToken();

    QString title;
    QString text;
    QSize qrSize;
    whenModal<QDialog>([&](QDialog *dialog) {
        title = dialog->windowTitle();
        text = dialog->findChild<QLabel *>(QStringLiteral("portalCodeLabel"))->text();
        qrSize = dialog->findChild<QLabel *>(QStringLiteral("portalQrLabel"))->pixmap().size();
        dialog->findChild<QPushButton *>(QStringLiteral("portalDoneButton"))->click();
    });
    showCompanionPortalDialog(nullptr);

    QCOMPARE(title, QStringLiteral("Phone & Tablet Companion Portal"));
    QCOMPARE(qrSize, QSize(180, 180));
    QVERIFY(text.contains(server->portalUrl().toHtmlEscaped()));
    QCOMPARE(text.contains(code), codeShown);
}

void TestCompanionPortalDialog::newCodeIsMadeAtTheDesk_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("mayReplace");
    QTest::newRow("principal") << "Principal" << true;
    QTest::newRow("teacher") << "Teacher" << false;
}

// The head replaces the code at the desk: the button makes a new one and
// shows it; only the head roles see the button. A new code frees nothing
// from a crowd guessing at it (the crowd spends it within a second), and
// the dialog says that under a crowd the one-time code is the remedy.
void TestCompanionPortalDialog::newCodeIsMadeAtTheDesk()
{
    QFETCH(QString, role);
    QFETCH(bool, mayReplace);
    signInAs(role);
    SchoolLanServer *server = SchoolLanServer::instance();
    const QString before = server->pairingToken();
    bool found = false;
    QString text;
    QString remedies;
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *button = dialog->findChild<QPushButton *>(QStringLiteral("portalNewCodeButton"));
        found = button != nullptr;
        if (auto *note = dialog->findChild<QLabel *>(QStringLiteral("portalRemediesLabel")))
            remedies = note->text();
        if (button)
            button->click();
        text = dialog->findChild<QLabel *>(QStringLiteral("portalCodeLabel"))->text();
        dialog->findChild<QPushButton *>(QStringLiteral("portalDoneButton"))->click();
    });
    showCompanionPortalDialog(nullptr);
    QCOMPARE(found, mayReplace);
    const QString after = server->pairingToken();
    QCOMPARE(after != before, mayReplace);
    if (mayReplace) {
        QVERIFY(text.contains(after));
        QVERIFY(!text.contains(before));
        QVERIFY2(remedies.contains(QLatin1String("does not help while sign-ins are being guessed"))
                && remedies.contains(QLatin1String("one-time code")),
            qPrintable(remedies));
    } else {
        QVERIFY(remedies.isEmpty());
    }
}

void TestCompanionPortalDialog::oneTimeCodeIsHandedAtTheDesk_data()
{
    QTest::addColumn<QString>("account"); // typed at the desk
    QTest::addColumn<QString>("shown");   // what the desk reads
    QTest::newRow("an account") << "head.desk"
                                << "One-time code for head.desk: ";
    QTest::newRow("the Staff Access Code") << ""
                                           << "One-time code for the Staff Access Code: ";
    QTest::newRow("no such account") << "nobody"
                                     << "No staff account is named nobody.";
}

// Both desk remedies (a new password, a new code) were spent by a crowd
// within a second; the desk hands the owner a one-time code instead.
void TestCompanionPortalDialog::oneTimeCodeIsHandedAtTheDesk()
{
    QFETCH(QString, account);
    QFETCH(QString, shown);
    QVERIFY(addAccount(QStringLiteral("head.desk"), QStringLiteral("Head#2026"), QStringLiteral("Principal"),
        QStringLiteral("Desk Head")));
    signInAs(QStringLiteral("Principal"));
    QString text;
    whenModal<QDialog>([&](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("portalEnrolmentAccountEdit"))->setText(account);
        dialog->findChild<QPushButton *>(QStringLiteral("portalEnrolmentButton"))->click();
        text = dialog->findChild<QLabel *>(QStringLiteral("portalEnrolmentLabel"))->text();
        dialog->findChild<QPushButton *>(QStringLiteral("portalDoneButton"))->click();
    });
    showCompanionPortalDialog(nullptr);
    QVERIFY2(text.startsWith(shown), qPrintable(text));
}

void TestCompanionPortalDialog::oneTimeCodeIsNotCalledGoodOnceItIsNot_data()
{
    QTest::addColumn<int>("later"); // seconds after the code was issued
    QTest::addColumn<bool>("good");
    QTest::newRow("still within its time") << 60 << true;
    QTest::newRow("past its time") << int(SchoolLanServer::kEnrolmentLifetimeSeconds + 5) << false;
}

// The dialog went on saying "Good once, for 15 minutes" after the code
// was spent or had lapsed. The desk hears of a use from the server; the
// words follow what the server holds of the code.
void TestCompanionPortalDialog::oneTimeCodeIsNotCalledGoodOnceItIsNot()
{
    QFETCH(int, later);
    QFETCH(bool, good);
    signInAs(QStringLiteral("Principal"));
    const QDateTime issued = Clock::now();
    Clock::setFixed(issued);
    const auto realTime = qScopeGuard([] { Clock::reset(); });
    QString first;
    QString after;
    QString code;
    whenModal<QDialog>([&](QDialog *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("portalEnrolmentButton"))->click();
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("portalEnrolmentLabel"));
        first = label->text();
        code = first.section(QStringLiteral(": "), 1).section(QLatin1Char('\n'), 0, 0);
        Clock::setFixed(issued.addSecs(later));
        // What the server says as a code is used, to any desk listening.
        emit SchoolLanServer::instance()->signInsGuessed(QStringLiteral("a sign-in elsewhere"));
        after = label->text();
        dialog->findChild<QPushButton *>(QStringLiteral("portalDoneButton"))->click();
    });
    showCompanionPortalDialog(nullptr);
    QVERIFY2(first.contains(QLatin1String("Good once")), qPrintable(first));
    QCOMPARE(SchoolLanServer::instance()->enrolmentCodeStands(code), good);
    if (good) {
        QCOMPARE(after, first);
    } else {
        QVERIFY2(!after.contains(QLatin1String("Good once")) && !after.contains(code)
                && after.contains(QLatin1String("was used or has lapsed")),
            qPrintable(after));
    }
}

void TestCompanionPortalDialog::isTheWindowsDefault()
{
    signInAs(QStringLiteral("Principal"));
    MainWindow::resetHooks();
    bool shown = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        shown = dialog->objectName() == QLatin1String("companionPortalDialog");
        dialog->accept();
    });
    MainWindow::hooks().showCompanionPortal(nullptr);
    QVERIFY(shown);
}

void TestCompanionPortalDialog::headingReadsInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The heading was near black on the dark theme's dialog; the code's box
// was a light band across it.
void TestCompanionPortalDialog::headingReadsInBothThemes()
{
    QFETCH(bool, dark);
    signInAs(QStringLiteral("Principal"));
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (dark)
        AppTheme::applyDarkTheme(*app);
    QStringList unreadable;
    whenModal<QDialog>([&](QDialog *dialog) {
        for (const char *name : {"portalHeadingLabel", "portalIntroLabel"}) {
            auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
            label->ensurePolished();
            const double ratio = contrastRatio(label->palette().color(label->foregroundRole()),
                dialog->palette().color(dialog->backgroundRole()));
            if (ratio < 4.5)
                unreadable << QStringLiteral("%1: %2").arg(QLatin1String(name)).arg(ratio);
        }
        // The code's box is drawn in the dialog's kind of colour: the light
        // theme's pale green box was a glaring band across the dark dialog.
        auto *code = dialog->findChild<QLabel *>(QStringLiteral("portalCodeLabel"));
        const bool darkDialog = dialog->palette().color(dialog->backgroundRole()).lightness() < 128;
        if (const double share = shareDrawnUnlike(code, darkDialog); share > 0.12)
            unreadable
                << QStringLiteral("portalCodeLabel: %1% drawn unlike the dialog").arg(share * 100, 0, 'f', 0);
        dialog->accept();
    });
    showCompanionPortalDialog(nullptr);
    AppTheme::applyLightTheme(*app);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestCompanionPortalDialog)
#include "tst_companionportaldialog.moc"
