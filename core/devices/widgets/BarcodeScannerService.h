#pragma once

#include "core/records/Records.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace orvanta {

// Keyboard-wedge barcode and QR scanners type what they read, very fast,
// followed by Return. The service watches every key press of the
// application, recognises such bursts by their speed and their prefix, and
// resolves the scanned text against the school's records: a fee receipt, a
// learner (whose scan also counts as an attendance punch) or a library book.
// Every name is matched as a whole value (the whole text, one field of an
// "ORVANTA|" payload, or the printed barcode), never as a part of the text,
// so "ADM-12" never stands for "ADM-1".
class BarcodeScannerService : public QObject
{
    Q_OBJECT

public:
    static BarcodeScannerService *instance();
    ~BarcodeScannerService() override;

    // Installs the service as an event filter on the target (start-up: the
    // application object); nothing for a null target.
    void installOn(QObject *target);

    // Resolves a scanned or typed text, emits the signals and returns the
    // one-line summary (empty for an empty text). Only a text that came from
    // a device (fromScanner) records a learner's punch, at `scannedAt` (the
    // moment the card was read; now when not given).
    QString dispatchPayload(
        const QString &payload, bool fromScanner, const QDateTime &scannedAt = QDateTime());

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Longest pause between two keys of one burst, and the shortest burst.
    // The pause is judged by the key events' own timestamps (when the keys
    // were pressed), never by when they are delivered: keys typed at a
    // person's pace while the window's thread was held arrive back to back.
    static constexpr qint64 maxKeyGapMs = 90;
    static constexpr int minBurstLength = 7;
    // A key delivered this much later than keys are delivered as a rule
    // queued behind the window's thread. A burst with such a key is a scan
    // only when an action's steps held the thread from its first key until
    // about then (the gate tells): it is stored at the moment its first key
    // was pressed. Else when it was read cannot be told: typed text.
    static constexpr qint64 maxDeliveryLagMs = 1000;

signals:
    void studentCardScanned(orvanta::StudentRecord student, QString rawPayload);
    void feeReceiptScanned(orvanta::FeeTransactionRecord transaction, QString rawPayload);
    void libraryBookScanned(orvanta::LibraryBookRecord book, QString rawPayload);
    void barcodeNotification(QString summaryMessage);

private:
    BarcodeScannerService();

    // When the key stamped `timestamp` (on the platform's key clock) was
    // pressed, on the gate's monotonic clock (ActionSteps::steadyNow), as
    // it is delivered `now`. A key delivered on time teaches the usual
    // delay of delivery; a late one is judged by it and teaches nothing.
    qint64 pressedAt(quint64 timestamp, qint64 now);

    QString scanBuffer;
    // The timestamp of the last key press, 0 before any.
    quint64 lastKeyTimestamp = 0;
    // A key of the burst in the buffer was delivered late.
    bool burstQueued = false;
    // When the burst's first key was pressed (see pressedAt).
    qint64 burstPressedAt = 0;
    // Delivery time (monotonic) less timestamp of the latest key presses
    // delivered on time: the smallest is how keys are delivered as a rule.
    QList<qint64> recentLags;
};

} // namespace orvanta
