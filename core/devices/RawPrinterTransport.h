#pragma once

#include "core/records/Records.h"

#include <QByteArray>
#include <QString>

namespace orvanta {

// How long a receipt printer is given to answer the status request that
// follows a receipt; one that is on line answers within milliseconds.
constexpr int kPrinterStatusWaitMs = 1000;

// What became of a receipt's bytes.
enum class RawDelivery {
    // Every byte reached the printer and it answered the status request
    // after them: on line.
    Printed,
    // Every byte went out, but the printer did not answer the status
    // request, or answered that it is off line: it may not have printed.
    SentNotConfirmed,
    // The chosen printer could not be reached, opened or written to whole;
    // the bytes are kept in the spool file where `kept` says so.
    NotPrinted,
    // No printer is set up: the bytes go to the spool file only.
    NoPrinter,
};

// The outcome of one send: what became of it and the sentence that tells
// the user (where the bytes went, or why they did not).
struct [[nodiscard]] RawSendResult
{
    RawDelivery delivery = RawDelivery::NotPrinted;
    // Whether the bytes were written to the spool file.
    bool kept = false;
    QString status;

    bool printed() const { return delivery == RawDelivery::Printed; }
};

// Delivers a finished byte stream (an ESC/POS receipt) to a registered
// device by its transport: raw TCP for a network printer ("host:port",
// defaults 127.0.0.1 and 9100), a serial port at 9600 baud, a character
// device under /dev that the user chose (USB, serial or Bluetooth), set raw
// for the bytes when it is a terminal line, else (no printer set up, or a
// print queue, which prints through the print service) the spool file
// "last_thermal_receipt.escpos" in the folder "pos_spool" of the
// application data folder. After the bytes the printer is asked for its
// status (the ESC/POS real-time request DLE EOT 1) and given `statusWaitMs`
// to answer, plus the time the bytes take on a line of known speed: only one
// byte arriving after the request, on its own, that says the printer is on
// line makes the receipt printed; what arrived before the request is
// dropped, and a peer that sends more (a web page, a greeting, an echo) gave
// no answer. A chosen printer that cannot be opened is never taken for
// printed: the bytes are kept in the spool file and the status says so.
RawSendResult sendRawToDevice(
    const PeripheralDeviceRecord &printer, const QByteArray &bytes, int statusWaitMs = kPrinterStatusWaitMs);

// Whether a receipt's bytes are meant for a printer (on the network, a
// serial line or a device node of a USB, serial or Bluetooth printer)
// rather than only the spool file kept when none is set up; never a print
// queue, whatever its location says.
bool rawPrinterIsChosen(const PeripheralDeviceRecord &printer);

// The spool file's full path.
QString thermalSpoolFilePath();

// Whether a path names a character device under /dev once every link is
// followed (a printer node, a serial line, a pseudo-terminal).
bool isCharacterDevicePath(const QString &path);

} // namespace orvanta
