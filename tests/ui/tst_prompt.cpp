#include "core/ui/Prompt.h"

#include "support/PromptScript.h"

#include <QWidget>
#include <QtTest>

using namespace orvanta;

class TestPrompt : public QObject
{
    Q_OBJECT

private slots:
    void messageBoxesReachTheResponder();
    void pickersAndInputsGiveTheAnswer();
    void cancelledInputsGiveNothingOrTheCurrentValue();
    void unansweredPromptIsCountedNotShown();
};

void TestPrompt::messageBoxesReachTheResponder()
{
    test::PromptScript script;
    script.press(QMessageBox::Ok).press(QMessageBox::Yes);
    QWidget parent;
    QCOMPARE(Prompt::warning(&parent, QStringLiteral("Save Failed"), QStringLiteral("Disk full.")),
        QMessageBox::Ok);
    QCOMPARE(Prompt::question(&parent, QStringLiteral("Delete?"), QStringLiteral("Delete the learner?")),
        QMessageBox::Yes);
    QCOMPARE(script.count(), 2);
    QCOMPARE(script.requests().at(0).kind, PromptKind::Warning);
    QCOMPARE(script.requests().at(0).parent, &parent);
    QCOMPARE(script.requests().at(0).title, QStringLiteral("Save Failed"));
    QCOMPARE(script.requests().at(0).text, QStringLiteral("Disk full."));
    QCOMPARE(script.requests().at(1).kind, PromptKind::Question);
    QCOMPARE(script.requests().at(1).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(script.unexpected(), 0);
}

void TestPrompt::pickersAndInputsGiveTheAnswer()
{
    test::PromptScript script;
    script.choose(QStringLiteral("/tmp/in.csv"))
        .choose(QStringLiteral("/tmp/out.pdf"))
        .choose(QStringLiteral("/tmp"))
        .choose(QStringLiteral("typed"))
        .choose(QStringLiteral("Term 2"))
        .answer(PromptAnswer::entered(42))
        .answer(PromptAnswer::entered(2.5));
    QCOMPARE(Prompt::openFileName(
                 nullptr, QStringLiteral("Import"), QStringLiteral("/home"), QStringLiteral("*.csv")),
        QStringLiteral("/tmp/in.csv"));
    QCOMPARE(script.last().filter, QStringLiteral("*.csv"));
    QCOMPARE(script.last().directory, QStringLiteral("/home"));
    QCOMPARE(Prompt::saveFileName(nullptr, QStringLiteral("Export")), QStringLiteral("/tmp/out.pdf"));
    QCOMPARE(Prompt::existingDirectory(nullptr, QStringLiteral("Folder")), QStringLiteral("/tmp"));
    bool ok = false;
    QCOMPARE(Prompt::getText(nullptr, QStringLiteral("Name"), QStringLiteral("Label"), QLineEdit::Password,
                 QString(), &ok),
        QStringLiteral("typed"));
    QVERIFY(ok);
    QCOMPARE(script.last().echoMode, QLineEdit::Password);
    QCOMPARE(Prompt::getItem(nullptr, QStringLiteral("Term"), QStringLiteral("Pick"),
                 {QStringLiteral("Term 1"), QStringLiteral("Term 2")}, 0, false, &ok),
        QStringLiteral("Term 2"));
    QCOMPARE(Prompt::getInt(nullptr, QStringLiteral("N"), QStringLiteral("N"), 1, 0, 100, 1, &ok), 42);
    QCOMPARE(Prompt::getDouble(nullptr, QStringLiteral("X"), QStringLiteral("X"), 1.0, 0, 10, 2, &ok), 2.5);
    QCOMPARE(script.pending(), 0);
}

void TestPrompt::cancelledInputsGiveNothingOrTheCurrentValue()
{
    test::PromptScript script;
    script.cancel().cancel().cancel().cancel();
    QCOMPARE(Prompt::openFileName(nullptr, QStringLiteral("Import")), QString());
    bool ok = true;
    QCOMPARE(Prompt::getText(nullptr, QStringLiteral("Name"), QStringLiteral("Label"), QLineEdit::Normal,
                 QStringLiteral("start"), &ok),
        QString());
    QVERIFY(!ok);
    QCOMPARE(Prompt::getItem(nullptr, QStringLiteral("Term"), QStringLiteral("Pick"),
                 {QStringLiteral("Term 1"), QStringLiteral("Term 2")}, 1, false, &ok),
        QStringLiteral("Term 2"));
    QCOMPARE(Prompt::getInt(nullptr, QStringLiteral("N"), QStringLiteral("N"), 7, 0, 100, 1, &ok), 7);
    QVERIFY(!ok);
}

void TestPrompt::unansweredPromptIsCountedNotShown()
{
    {
        test::PromptScript script;
        QCOMPARE(Prompt::question(nullptr, QStringLiteral("Q"), QStringLiteral("?"),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
            QMessageBox::No);
        QCOMPARE(script.unexpected(), 1);
    }
    QVERIFY(!Prompt::hasResponder());
}

QTEST_MAIN(TestPrompt)
#include "tst_prompt.moc"
