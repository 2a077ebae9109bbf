#include "core/ui/LatexExportBox.h"

#include "core/documents/LatexCompiler.h"
#include "core/platform/ActionSteps.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace orvanta {

namespace {

// The PDF is written already: its owner is told whatever stands.
const ActionSteps::Member kLatexDone(
    "latex.done", ActionSteps::Member::HeldFor::WhatStandsThen, "A PDF's outcome");

} // namespace

void LatexExportBox::start(QWidget *parent, const QString &latexSource, const QString &targetPdfPath,
    std::function<void(Outcome outcome, const QString &log)> done)
{
    auto *box = new QProgressDialog(
        QStringLiteral("Typesetting the PDF\u2026"), QStringLiteral("Cancel"), 0, 0, parent);
    box->setObjectName(QLatin1String(kObjectName));
    box->setWindowTitle(QStringLiteral("Please Wait"));
    // Modal: the window behind paints but takes no input while the engine works.
    box->setWindowModality(Qt::ApplicationModal);
    box->setMinimumDuration(0);
    box->setAutoClose(false);
    box->setAutoReset(false);
    box->show();

    struct Run
    {
        std::atomic<bool> cancelRequested{false};
        bool saved = false;
        bool cancelled = false;
        QString log;
    };
    auto run = std::make_shared<Run>();
    // The box is read on the window's thread, a few times a second; the
    // engine's thread reads the answer.
    auto *poll = new QTimer(box);
    QObject::connect(poll, &QTimer::timeout, box, [run, box] {
        if (box->wasCanceled())
            run->cancelRequested = true;
    });
    poll->start(50);
    // A page taken down meanwhile takes its box along, and nobody waits for the PDF any more.
    QObject::connect(box, &QObject::destroyed, [run] { run->cancelRequested = true; });
    QThread *thread = QThread::create([run, latexSource, targetPdfPath] {
        run->saved = LatexCompiler::compileToPdf(
            latexSource, targetPdfPath, &run->log, LatexCompiler::kDefaultTimeoutMs,
            [run] { return run->cancelRequested.load(); }, &run->cancelled);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    const QPointer<QWidget> owner(parent);
    const QPointer<QProgressDialog> shown(box);
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(),
        [run, owner, shown, hadParent = parent != nullptr, done = std::move(done)] {
            if (shown) {
                shown->close();
                shown->deleteLater();
            }
            if ((hadParent && !owner) || !done)
                return;
            // Told after another action's steps, never inside them.
            ActionSteps::whenIdle(kLatexDone, owner.data(), [run, owner, hadParent, done] {
                if (hadParent && !owner)
                    return;
                done(run->saved          ? Outcome::Saved
                        : run->cancelled ? Outcome::Cancelled
                                         : Outcome::Failed,
                    run->log);
            });
        });
    thread->start();
}

} // namespace orvanta
