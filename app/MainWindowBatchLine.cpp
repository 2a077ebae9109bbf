#include "app/MainWindow.h"

#include "app/pages/common/GuardianMessages.h"
#include "core/database/DatabaseManager.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace orvanta {

namespace {

const char batchEntryProperty[] = "orvantaBatchLineEntry";

// The batches the user signed in sees and stops: only those they started.
// A Teacher signed in after the Principal's fee reminders began neither
// reads nor stops them. Quitting still names every batch, since it cuts all.
QList<GuardianMessages::BatchUnderWay> batchesOfTheUser()
{
    const QString user = DatabaseManager::instance().currentUser().username;
    QList<GuardianMessages::BatchUnderWay> batches;
    for (const GuardianMessages::BatchUnderWay &batch : GuardianMessages::BatchesUnderWay::instance().batches()) {
        if (user.isEmpty() || batch.startedBy.isEmpty() || batch.startedBy == user)
            batches << batch;
    }
    return batches;
}

// Fills a host of the line (the bar's, or the one over a modal box) with
// each batch's count and, right of it, its Stop: both hosts say and stop
// the same.
void fillBatchEntries(QWidget *host, const QList<GuardianMessages::BatchUnderWay> &batches)
{
    auto *layout = static_cast<QHBoxLayout *>(host->layout());
    for (int index = layout->count() - 1; index >= 0; --index) {
        QWidget *widget = layout->itemAt(index)->widget();
        if (!widget || !widget->property(batchEntryProperty).toBool())
            continue;
        delete layout->takeAt(index);
        // Gone at once for whoever looks (a click on it may still be under
        // way: deleted once it returned).
        widget->hide();
        widget->setObjectName(QString());
        widget->setProperty(batchEntryProperty, false);
        widget->deleteLater();
    }
    for (const GuardianMessages::BatchUnderWay &batch : batches) {
        auto *label = new QLabel(batch.words(), host);
        label->setObjectName(QStringLiteral("batchLineLabel"));
        label->setProperty(batchEntryProperty, true);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        auto *stop = new QPushButton(QStringLiteral("Stop"), host);
        stop->setObjectName(QStringLiteral("batchLineStopButton"));
        stop->setProperty(batchEntryProperty, true);
        stop->setProperty("class", QStringLiteral("SecondaryButton"));
        stop->setToolTip(QStringLiteral("Stop %1 after the message on its way").arg(batch.title));
        stop->setEnabled(!batch.stopping);
        const quint64 id = batch.id;
        QObject::connect(
            stop, &QPushButton::clicked, stop, [id] { GuardianMessages::BatchesUnderWay::instance().stop(id); });
        layout->addWidget(stop);
    }
}

} // namespace

void MainWindow::buildBatchLine()
{
    // A batch of messages to guardians under way is seen wherever the user
    // is, with its count and its Stop, until its summary has been told:
    // the dialog that started it may be closed long before. The line is the
    // bar's last part, its Stop at the bar's right end: a status message
    // coming or going, or a count growing, never moves it under the
    // pointer. It stands with no batch too, holding the bar at the height
    // a Stop needs: a batch beginning never lifts the pages or the user
    // card above the bar.
    batchLine = new QWidget(this);
    batchLine->setObjectName(QStringLiteral("batchLine"));
    auto *layout = new QHBoxLayout(batchLine);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *keeper = new QPushButton(QStringLiteral("Stop"), batchLine);
    keeper->setObjectName(QStringLiteral("batchLineHeightKeeper"));
    keeper->setProperty("class", QStringLiteral("SecondaryButton"));
    keeper->setFixedWidth(0);
    keeper->setFocusPolicy(Qt::NoFocus);
    QSizePolicy kept = keeper->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    keeper->setSizePolicy(kept);
    keeper->hide();
    layout->addWidget(keeper);
    statusBar()->addPermanentWidget(batchLine, 0);
    connect(&GuardianMessages::BatchesUnderWay::instance(), &GuardianMessages::BatchesUnderWay::changed, this,
        &MainWindow::updateBatchLine);
    updateBatchLine();
}

void MainWindow::updateBatchLine()
{
    if (!batchLine)
        return;
    fillBatchEntries(batchLine, batchesOfTheUser());
    placeBatchLineOverBox();
}

void MainWindow::placeBatchLineOverBoxSoon()
{
    if (batchLinePlacing)
        return;
    batchLinePlacing = true;
    QTimer::singleShot(0, this, [this] {
        batchLinePlacing = false;
        placeBatchLineOverBox();
    });
}

void MainWindow::placeBatchLineOverBox()
{
    // A modal box (a page's dialog such as Fee Notices, a question) blocks
    // every click on the window, the line's Stop among them, while a batch
    // goes on. The line is then shown again in a window of its own owned by
    // the topmost box, which that box does not block, laid exactly over the
    // bar's line: the Stop the user sees there stops the batch.
    QWidget *box = QApplication::activeModalWidget();
    const bool blocked = box && box != this && isVisible()
        && (box->windowModality() == Qt::ApplicationModal || isAncestorOf(box));
    const QList<GuardianMessages::BatchUnderWay> batches = batchesOfTheUser();
    if (!blocked || batches.isEmpty() || !batchLine) {
        if (batchLineOverBox)
            batchLineOverBox->hide();
        return;
    }
    if (!batchLineOverBox || batchLineBox != box) {
        if (batchLineOverBox)
            batchLineOverBox->deleteLater();
        if (batchLineBox)
            batchLineBox->removeEventFilter(this);
        batchLineBox = box;
        auto *over = new QWidget(box, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        over->setObjectName(QStringLiteral("batchLineOverBox"));
        over->setAttribute(Qt::WA_ShowWithoutActivating);
        over->setAutoFillBackground(true);
        over->setPalette(statusBar()->palette());
        auto *layout = new QHBoxLayout(over);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        // A box above it (a question over the dialog) blocks it in turn;
        // the box hidden or gone hands the line to the box below.
        over->installEventFilter(this);
        box->installEventFilter(this);
        connect(over, &QObject::destroyed, this, &MainWindow::placeBatchLineOverBoxSoon);
        batchLineOverBox = over;
    }
    fillBatchEntries(batchLineOverBox, batches);
    batchLineOverBox->setGeometry(QRect(batchLine->mapToGlobal(QPoint(0, 0)), batchLine->size()));
    batchLineOverBox->show();
    batchLineOverBox->raise();
}

bool MainWindow::batchLineEvent(QObject *watched, QEvent *event)
{
    if (!watched || (watched != batchLineOverBox && watched != batchLineBox))
        return false;
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
        placeBatchLineOverBoxSoon();
        break;
    default:
        break;
    }
    return false;
}

bool MainWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
    case QEvent::Move:
    case QEvent::Resize:
        placeBatchLineOverBoxSoon();
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

} // namespace orvanta
