#pragma once

#include "core/records/Records.h"

#include <QElapsedTimer>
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
    // a device (fromScanner) records a learner's punch.
    QString dispatchPayload(const QString &payload, bool fromScanner);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Longest pause between two keys of one burst, and the shortest burst.
    static constexpr qint64 maxKeyGapMs = 90;
    static constexpr int minBurstLength = 7;

signals:
    void studentCardScanned(orvanta::StudentRecord student, QString rawPayload);
    void feeReceiptScanned(orvanta::FeeTransactionRecord transaction, QString rawPayload);
    void libraryBookScanned(orvanta::LibraryBookRecord book, QString rawPayload);
    void barcodeNotification(QString summaryMessage);

private:
    BarcodeScannerService();

    QString scanBuffer;
    QElapsedTimer keyGapTimer;
};

} // namespace orvanta
