#pragma once

#include "core/platform/ActionSteps.h"
#include "core/records/Records.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QKeyEvent;
class QWindow;

namespace orvanta {

// Keyboard-wedge barcode and QR scanners type what they read, very fast,
// followed by Return. The service watches every key press of the
// application, recognises such bursts by their speed and their prefix, and
// resolves the scanned text against the school's records: a fee receipt, a
// learner (whose scan also counts as an attendance punch) or a library book.
// Every name is matched as a whole value (the whole text, one field of an
// "ORVANTA|" payload, or the printed barcode), never as a part of the text,
// so "ADM-12" never stands for "ADM-1".
//
// A device's input reaches only what the device is for. While a modal box
// is open (a question, a message, an input dialog, a form), every key is
// held until the pause after it shows whose it is: keys that come at a
// scanner's pace (within maxKeyGapMs of each other, by their own
// timestamps) never reach the box, its buttons or its fields; a person's
// keys are handed on to the focus, in order, once the pause is seen. A card
// read under a box waits until the box is answered and then reaches the
// gate as a scan of the moment it was read.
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

    // Keys of one run under a box (each within maxKeyGapMs of the last)
    // that make it a scanner's burst rather than a person's typing: two when
    // the focus takes no text (a person answers a box with one key at a
    // time); else minBurstLength, whether or not the run ends in Return (a
    // person's fast Return after a word is no card: every card is at least
    // minBurstLength keys, counted from before the box opened as well).
    static constexpr int burstUnderBoxKeys = 2;
    // The pause that ends a run under a box whose focus takes no text: a
    // person answers a question with one key, so keys this close together
    // are no answer, even from a scanner slower than maxKeyGapMs a key.
    static constexpr qint64 questionKeyGapMs = 200;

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

    // Under a box: the key press `key` delivered to `window` joins the run
    // of keys at a scanner's pace; true when it is held or kept back (the
    // filter eats it), false when it goes on now.
    bool holdUnderBox(QWindow *window, const QKeyEvent *key, bool scanTaken);
    // The run under a box ended (a pause longer than maxKeyGapMs): a
    // person's keys are handed on, a burst's are told as kept back.
    void endRun();
    // Counts the key into the run of keys at a scanner's pace, ending the
    // run before it when the pause says so.
    void joinRun(quint64 timestamp, qint64 now);
    // A key that joins no run (a modifier) within the pause keeps the run
    // going from its own moment.
    void keepRunAlive(quint64 timestamp, qint64 now);
    // A key release whose press was held or kept back is eaten: a handed-on
    // press is followed by its own release.
    bool eatRelease(const QKeyEvent *key);
    // Hands a scan read `arrival` to the gate, once no box is open.
    void handOverScan(const QString &burst, const ActionSteps::Arrival &arrival);
    void handOverWaitingScans();

    struct HeldKey
    {
        QPointer<QWindow> window;
        std::shared_ptr<QKeyEvent> press;
    };
    // The run of keys at a scanner's pace: the timestamp of its last key
    // (the steady clock's moment for a key without one), how many keys it
    // has, whether it is a burst, and the keys held while that is not known.
    quint64 runLastStamp = 0;
    qint64 runLastDelivered = 0;
    int runKeys = 0;
    // The pause that ends the run: maxKeyGapMs, or questionKeyGapMs while
    // a box's focus takes no text.
    qint64 runGapMs = maxKeyGapMs;
    bool runIsBurst = false;
    bool runEndsInReturn = false;
    // The run's card was taken as a scan; how many of its keys were kept
    // back from the box.
    bool runScanTaken = false;
    int keptKeys = 0;
    QList<HeldKey> heldKeys;
    // Key releases to eat, by key code, for presses held or kept back.
    QList<int> releasesToEat;
    QTimer runEnd;
    // The key events this service hands on itself, while it does.
    QList<const QEvent *> replayed;
    // Scans read under a box, waiting for it to be answered.
    QList<QPair<QString, ActionSteps::Arrival>> waitingScans;
    bool watchingAnswers = false;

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
