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
    // was pressed. Else when it was read cannot be told: no punch, and the
    // desk is told to scan it again. So is a burst with a key that cannot
    // be judged at all: none delivered on time yet to learn the usual delay
    // from, or a key clock that went back or forward (see judgeKey).
    static constexpr qint64 maxDeliveryLagMs = 1000;

    // Forgets what was learnt of the platform's key clock, as at start-up:
    // until keys delivered on time teach it again, no burst is a punch.
    void forgetKeyClock();

signals:
    void studentCardScanned(orvanta::StudentRecord student, QString rawPayload);
    void feeReceiptScanned(orvanta::FeeTransactionRecord transaction, QString rawPayload);
    void libraryBookScanned(orvanta::LibraryBookRecord book, QString rawPayload);
    void barcodeNotification(QString summaryMessage);

private:
    BarcodeScannerService();

    enum class Delivery {
        OnTime,  // within maxDeliveryLagMs of the usual delay
        Late,    // queued: the gate may tell why
        Unknown, // nothing to judge it by, or its clock jumped
    };
    struct Judged
    {
        Delivery delivery = Delivery::Unknown;
        // When it was pressed on the gate's monotonic clock
        // (ActionSteps::steadyNow); the delivery's moment when Unknown.
        qint64 pressedAt = 0;
    };

    // Judges the key stamped `timestamp` (on the platform's key clock) as
    // it is delivered `now` against the usual delay of delivery, and learns
    // from it: a key delivered on time while no action's steps held the
    // thread lately refines the usual delay; one delivered otherwise never
    // becomes it, but a new delay seen again on keys delivered at least
    // maxDeliveryLagMs apart replaces it (the key clock jumped, or nothing
    // was learnt yet). Key clocks count milliseconds in 32 bits (X11,
    // Wayland, Windows) and wrap every 49.7 days: all of their arithmetic
    // is modulo 2^32, so a wrap changes nothing.
    Judged judgeKey(quint64 timestamp, qint64 now);
    // Learns a delay (delivery on the monotonic clock less timestamp,
    // modulo 2^32) not known yet; true once it is the usual.
    bool learnNewDelay(quint32 delay, qint64 now);

    QString scanBuffer;
    // The timestamp of the burst's last key press, 0 before any.
    quint64 lastKeyTimestamp = 0;
    // A key of the burst in the buffer was delivered late.
    bool burstQueued = false;
    // A key of the burst in the buffer could not be judged.
    bool burstUnjudged = false;
    // When the burst's first key was pressed (see judgeKey).
    qint64 burstPressedAt = 0;

    // The low 32 bits of the last key's timestamp (when one was seen).
    bool stampSeen = false;
    quint32 lastStamp = 0;
    // The usual delay of delivery, when known: `delayAnchor` plus the
    // smallest of `recentDelays` (each relative to the anchor) of the
    // latest keys delivered on time.
    bool delayKnown = false;
    quint32 delayAnchor = 0;
    QList<qint64> recentDelays;
    // A delay seen on keys not delivered on time, waiting to be seen again
    // at least maxDeliveryLagMs after `newDelaySince`.
    bool newDelaySeen = false;
    quint32 newDelay = 0;
    qint64 newDelaySince = 0;
};

} // namespace orvanta
