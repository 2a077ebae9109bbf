#include "core/ui/WorkstationKeyOffer.h"

#include "core/security/SecurityUtils.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

// A damaged workstation key file once ended in "The workstation key file is
// damaged." and nothing else: no credential could be saved again, and the
// Staff Access Code changed at every start. The start names the file and
// offers to set it aside for a new key, warning that stored credentials
// must be typed again; the offer's default keeps the file.
class TestWorkstationKeyOffer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void damagedKeyFileIsNamedWithAWayOut_data();
    void damagedKeyFileIsNamedWithAWayOut();
    void goodKeyPutBackWhileAskedIsNotSetAside();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestWorkstationKeyOffer::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    SecurityUtils::resetWorkstationKeyCacheForTests();
}

void TestWorkstationKeyOffer::cleanup()
{
    SecurityUtils::resetWorkstationKeyCacheForTests();
    m_env.reset();
}

void TestWorkstationKeyOffer::damagedKeyFileIsNamedWithAWayOut_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no key file yet
    QTest::addColumn<int>("answer");         // the button pressed; NoButton: nothing asked
    QTest::addColumn<bool>("keyAfter");
    QTest::newRow("good key file: nothing asked")
        << QByteArray("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff")
        << int(QMessageBox::NoButton) << true;
    QTest::newRow("no key file yet: one is made, nothing asked")
        << QByteArray() << int(QMessageBox::NoButton) << true;
    QTest::newRow("damaged, kept") << QByteArray("not a key") << int(QMessageBox::No) << false;
    QTest::newRow("damaged, set aside for a new key")
        << QByteArray("not a key") << int(QMessageBox::Yes) << true;
}

void TestWorkstationKeyOffer::damagedKeyFileIsNamedWithAWayOut()
{
    QFETCH(QByteArray, content);
    QFETCH(int, answer);
    QFETCH(bool, keyAfter);
    const QString path = SecurityUtils::workstationKeyFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    test::PromptScript prompts;
    if (answer != QMessageBox::NoButton) {
        prompts.press(QMessageBox::StandardButton(answer));
        if (answer == QMessageBox::Yes)
            prompts.accept();
    }

    QCOMPARE(offerNewWorkstationKey(nullptr), keyAfter);
    QCOMPARE(prompts.unexpected(), 0);
    QCOMPARE(prompts.pending(), 0);
    QCOMPARE(SecurityUtils::workstationKey().isEmpty(), !keyAfter);
    if (answer == QMessageBox::NoButton)
        return;
    const PromptRequest offer = prompts.requests().first();
    QVERIFY2(offer.text.contains(QDir::toNativeSeparators(path)), qPrintable(offer.text));
    QVERIFY2(offer.text.contains(QStringLiteral("must then be typed again")), qPrintable(offer.text));
    QCOMPARE(Prompt::defaultAnswer(offer), QMessageBox::No);
    const QStringList kept
        = QDir(QFileInfo(path).absolutePath())
              .entryList({QStringLiteral(".workstation.key.damaged-*")}, QDir::Files | QDir::Hidden);
    if (answer == QMessageBox::No) {
        // Kept as it was, for the secrets stored under it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        QCOMPARE(kept, QStringList());
        return;
    }
    QCOMPARE(kept.size(), 1);
    QVERIFY2(prompts.last().text.contains(kept.first()), qPrintable(prompts.last().text));
}

// A good key put back at the path while the question was open was set
// aside on Yes, and every stored credential then read empty.
void TestWorkstationKeyOffer::goodKeyPutBackWhileAskedIsNotSetAside()
{
    const QString path = SecurityUtils::workstationKeyFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray good("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("not a key") > 0);
    }
    test::PromptScript prompts;
    PromptAnswer yes = PromptAnswer::pressed(QMessageBox::Yes);
    yes.act = [&](const PromptRequest &) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(good), good.size());
    };
    prompts.answer(yes);
    prompts.accept();
    QVERIFY(offerNewWorkstationKey(nullptr));
    QCOMPARE(prompts.pending(), 0);
    QVERIFY(prompts.last().text.contains(QLatin1String("Nothing was set aside")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), good);
    QVERIFY(!SecurityUtils::workstationKey().isEmpty());
    QCOMPARE(QDir(QFileInfo(path).absolutePath())
                 .entryList({QStringLiteral(".workstation.key.damaged-*")}, QDir::Files | QDir::Hidden),
        QStringList());
}

QTEST_MAIN(TestWorkstationKeyOffer)
#include "tst_workstationkeyoffer.moc"
