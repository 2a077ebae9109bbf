// A page is never reloaded under a question of its own: a reload asked
// while one is open waits for the answer and runs once after it.
#include "core/ui/PageReload.h"
#include "core/ui/Prompt.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

// Lets the event loop deliver what was queued (a prompt's answered call).
void settleAnswers()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestPageReload : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void reloadWaitsForTheAnswer_data();
    void reloadWaitsForTheAnswer();
    void pageClosedWhileItsReloadWaitsIsNotReloaded();
    void reloadWaitsForADialogOutsideTheSeam();
    void reloadThatAsksAgainWaitsAgain();
};

void TestPageReload::cleanup()
{
    Prompt::clearResponder();
}

void TestPageReload::reloadWaitsForTheAnswer_data()
{
    QTest::addColumn<int>("requests");       // reloads asked while the question is open
    QTest::addColumn<bool>("secondQuestion"); // the answer's code asks a second question
    QTest::addColumn<bool>("otherPageAsks");  // the question is another page's
    QTest::addColumn<int>("reloadsWhileOpen");
    QTest::addColumn<int>("reloadsAfter");

    QTest::newRow("one request") << 1 << false << false << 0 << 1;
    // A question left open for an hour while phones post: one reload after it.
    QTest::newRow("a thousand requests") << 1000 << false << false << 0 << 1;
    QTest::newRow("two questions in a row") << 3 << true << false << 0 << 1;
    // Another page's question holds nothing of this one.
    QTest::newRow("another page's question") << 2 << false << true << 2 << 2;
}

void TestPageReload::reloadWaitsForTheAnswer()
{
    QFETCH(int, requests);
    QFETCH(bool, secondQuestion);
    QFETCH(bool, otherPageAsks);
    QFETCH(int, reloadsWhileOpen);
    QFETCH(int, reloadsAfter);

    QWidget window;
    auto *page = new QWidget(&window);
    auto *other = new QWidget(&window);
    auto *field = new QWidget(page); // a prompt owned by a child of the page counts as the page's
    int reloads = 0;
    int whileOpen = -1;
    int betweenQuestions = -1;
    int questions = 0;
    Prompt::setResponder([&](const PromptRequest &) {
        ++questions;
        if (questions == 1) {
            for (int i = 0; i < requests; ++i)
                PageReload::request(page, page, [&] { ++reloads; });
            settleAnswers();
            whileOpen = reloads;
        } else {
            betweenQuestions = reloads;
        }
        return PromptAnswer::pressed(QMessageBox::Yes);
    });
    QWidget *asker = otherPageAsks ? other : field;
    Prompt::question(asker, QStringLiteral("Unsaved Changes"), QStringLiteral("Save them?"));
    // The answer's code runs before any reload; a second question of the
    // same page still holds it.
    QCOMPARE(reloads, whileOpen);
    if (secondQuestion)
        Prompt::question(asker, QStringLiteral("Save Register"), QStringLiteral("Save for all?"));
    settleAnswers();
    QCOMPARE(whileOpen, reloadsWhileOpen);
    if (secondQuestion)
        QCOMPARE(betweenQuestions, reloadsWhileOpen);
    QCOMPARE(reloads, reloadsAfter);
    QVERIFY(!PageReload::waiting(page));
    settleAnswers();
    QCOMPARE(reloads, reloadsAfter);
}

void TestPageReload::pageClosedWhileItsReloadWaitsIsNotReloaded()
{
    auto page = std::make_unique<QWidget>();
    int reloads = 0;
    bool waited = false;
    Prompt::setResponder([&](const PromptRequest &) {
        PageReload::request(page.get(), nullptr, [&] { ++reloads; });
        waited = PageReload::waiting(page.get());
        return PromptAnswer::pressed(QMessageBox::Ok);
    });
    Prompt::information(page.get(), QStringLiteral("Attendance Saved"), QStringLiteral("Saved."));
    QVERIFY(waited);
    page.reset();
    settleAnswers();
    QCOMPARE(reloads, 0);
}

// A page's dialog run with exec() outside the seam holds the page too; its
// end is noticed without a call of the seam.
void TestPageReload::reloadWaitsForADialogOutsideTheSeam()
{
    QWidget page;
    page.show();
    auto *dialog = new QDialog(&page);
    dialog->setModal(true);
    dialog->show();
    int reloads = 0;
    PageReload::request(&page, nullptr, [&] { ++reloads; });
    QCOMPARE(reloads, 0);
    QTest::qWait(400);
    QCOMPARE(reloads, 0);
    dialog->hide();
    QTRY_COMPARE_WITH_TIMEOUT(reloads, 1, 2000);
    delete dialog;
}

// A reload that finds another question opened meanwhile (its own request
// again) waits again rather than running under it.
void TestPageReload::reloadThatAsksAgainWaitsAgain()
{
    QWidget page;
    int reloads = 0;
    bool asked = false;
    Prompt::setResponder([&](const PromptRequest &) {
        PageReload::request(&page, &page, [&] {
            ++reloads;
            if (!asked) {
                asked = true;
                Prompt::information(&page, QStringLiteral("Reloaded"), QStringLiteral("Again"));
            }
        });
        return PromptAnswer::pressed(QMessageBox::Ok);
    });
    Prompt::information(&page, QStringLiteral("First"), QStringLiteral("First"));
    settleAnswers();
    // The first reload ran and asked; the reload asked in that answer ran
    // after it, once.
    QCOMPARE(reloads, 2);
    settleAnswers();
    QCOMPARE(reloads, 2);
}

QTEST_MAIN(TestPageReload)
#include "tst_pagereload.moc"
