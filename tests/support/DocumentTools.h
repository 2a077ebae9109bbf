#pragma once

// Outside readers of what the program writes: poppler-utils for PDF files and
// zbar-tools for barcodes (scripts/setup.sh installs both), so the tests check
// documents against real readers rather than against our own idea of them.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <functional>

#include "support/TestSupport.h"

namespace orvanta::test {

// Empty when the tool is on the search path, else the message to skip with.
QString missingToolMessage(const QString &tool);

// Skips the test when a tool is missing, or fails it under CI, where a
// missing tool must not pass unnoticed.
#define ORVANTA_REQUIRE_TOOL(tool)                                                                           \
    ORVANTA_REQUIRE_AVAILABLE(::orvanta::test::missingToolMessage(QStringLiteral(tool)).isEmpty(),           \
        ::orvanta::test::missingToolMessage(QStringLiteral(tool)))

// The text of a PDF (pdftotext, layout kept, UTF-8), pages separated by a
// form feed. Empty with the tool's message in error when it fails.
QString pdfText(const QString &pdf, QString *error = nullptr);

// A painted text as compared with pdftotext's reading of it: runs of white space count as one
// blank (the layout decides them), every other character must come back as it was drawn.
QString comparableText(QString text);

// The pages of a PDF's text (pdfText split at its form feeds, no trailing
// empty page), each made comparable (comparableText).
QStringList pdfPageTexts(const QString &pdf);

// The PDF at `path`, written by `write` the first time a test of the case asks
// for it and read from there after; a failed write is warned about, and the
// missing file fails the test that reads it.
QString pdfWrittenOnce(
    const QString &path, const std::function<bool(const QString &path, QString *error)> &write);

// What pdfinfo tells of a PDF.
struct PdfInfo
{
    bool ok = false;
    int pages = 0;
    QSizeF pageSize;      // of the first page, in points (1/72 inch)
    QString pageSizeName; // "A4", when pdfinfo names it
    QString title;
    QString creator;
    QString producer;
    QString error;
};
PdfInfo pdfInfo(const QString &pdf);

// One page (from 1) of a PDF rendered at the resolution (pdftoppm). A null
// image with the tool's message in error when it fails.
QImage pdfPageImage(const QString &pdf, int page = 1, int dotsPerInch = 100, QString *error = nullptr);

// One symbol zbarimg found: its type as zbarimg names it ("QR-Code",
// "CODE-128", ...) and its text in UTF-8.
struct DecodedSymbol
{
    QString type;
    QByteArray data;
};

// Every symbol in an image file, or in an image (saved as PNG to file
// first). types limits the symbologies read (zbarimg's names: "qrcode",
// "code128", ...); empty reads all. ok is false when zbarimg failed; an image
// without symbols gives an empty list.
QList<DecodedSymbol> decodeSymbolsInFile(const QString &file, const QStringList &types, bool *ok);
QList<DecodedSymbol> decodeSymbols(
    const QImage &image, const QString &file, const QStringList &types, bool *ok);

// The barcode tests' own shorthand: the bytes of the one symbol of one kind.
enum class Symbology { QrCode, Code128 };

// Empty when zbarimg is missing.
QString zbarimgPath();
QString zbarMissingMessage();

// The bytes of the one symbol of the asked symbology in the image, exactly as
// encoded; ok is false when zbarimg found none or more than one, or failed.
QByteArray zbarDecodeImage(const QImage &image, const QString &file, Symbology symbology, bool *ok);

} // namespace orvanta::test
