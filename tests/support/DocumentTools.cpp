/*
 * Runs the command-line readers of poppler-utils and zbar-tools as child processes and turns what
 * they print or write into page texts, page facts, images and decoded symbols. Each tool is
 * started through run, which finds it, waits for it and checks its exit code, then hands back
 * either its output or a message. The barcode readers work on files, so an image in memory is
 * saved as PNG first. Nothing is remembered between calls except the files themselves, and a
 * failure shows as an empty result, a flag left false or a warning.
 */
#include "support/DocumentTools.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace orvanta::test {

QString comparableText(QString text)
{
    return text.simplified();
}

QStringList pdfPageTexts(const QString &pdf)
{
    QStringList pages = pdfText(pdf).split(QLatin1Char('\f'));
    // pdftotext ends a page with a form feed, so "A\fB\f" splits into "A", "B" and an empty piece
    // that is no page. Only one piece is dropped, which keeps a blank last page in the count. A
    // failed read gives a single empty piece and so ends as an empty list.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    // This must come after the split: a form feed is white space too and would be folded into a
    // blank.
    for (QString &page : pages)
        page = comparableText(page);
    return pages;
}

QString pdfWrittenOnce(
    const QString &path, const std::function<bool(const QString &path, QString *error)> &write)
{
    QString error;
    // A file already there is taken as it is, so a path must not be shared by documents that
    // differ.
    if (!QFile::exists(path) && !write(path, &error))
        qWarning("%s", qPrintable(error));
    return path;
}

namespace {

// Any tool but zbarimg is put down to poppler-utils; one from another package needs a case of its
// own here.
QString packageOf(const QString &tool)
{
    return tool == QLatin1String("zbarimg") ? QStringLiteral("zbar-tools") : QStringLiteral("poppler-utils");
}

// Runs the tool to its end; false with its message when it could not run or
// exited with another code than those allowed.
bool run(const QString &tool, const QStringList &arguments, QByteArray *output, QString *error,
    const QList<int> &exitCodes = {0})
{
    const QString path = QStandardPaths::findExecutable(tool);
    // The message doubles as the result: it stays empty as long as nothing went wrong.
    QString message = missingToolMessage(tool);
    if (message.isEmpty()) {
        QProcess process;
        process.start(path, arguments);
        // This is also false when the process could not start, not only after 60 seconds;
        // errorString tells which. A tool still running is killed when process goes out of scope.
        if (!process.waitForFinished(60000))
            message = QStringLiteral("%1 did not finish: %2").arg(tool, process.errorString());
        else if (process.exitStatus() != QProcess::NormalExit || !exitCodes.contains(process.exitCode()))
            message = QStringLiteral("%1 failed: %2")
                          .arg(tool, QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        else
            *output = process.readAllStandardOutput();
    }
    // Written on success too, which clears a message left from an earlier call.
    if (error)
        *error = message;
    return message.isEmpty();
}

} // namespace

QString missingToolMessage(const QString &tool)
{
    if (!QStandardPaths::findExecutable(tool).isEmpty())
        return QString();
    return QStringLiteral("%1 not found: install %2 (scripts/setup.sh does)").arg(tool, packageOf(tool));
}

QString pdfText(const QString &pdf, QString *error)
{
    QByteArray output;
    // The closing "-" sends the text to standard output, where run collects it.
    if (!run(QStringLiteral("pdftotext"),
            {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                QStringLiteral("-")},
            &output, error))
        return QString();
    return QString::fromUtf8(output);
}

PdfInfo pdfInfo(const QString &pdf)
{
    PdfInfo info;
    QByteArray output;
    if (!run(QStringLiteral("pdfinfo"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf}, &output,
            &info.error))
        return info;
    // "595.28 x 841.89 pts (A4)" gives 595.28, 841.89 and "A4"; the name is optional, so other
    // sizes leave pageSizeName empty.
    static const QRegularExpression size(QStringLiteral("^([0-9.]+) x ([0-9.]+) pts(?: \\(([^)]+)\\))?"));
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Only the first colon separates, so a title such as "Report: Term 1" stays whole.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = line.left(colon);
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("Pages")) {
            info.pages = value.toInt();
        } else if (key == QLatin1String("Title")) {
            info.title = value;
        } else if (key == QLatin1String("Creator")) {
            info.creator = value;
        } else if (key == QLatin1String("Producer")) {
            info.producer = value;
        } else if (key == QLatin1String("Page size")) {
            const QRegularExpressionMatch match = size.match(value);
            if (match.hasMatch()) {
                info.pageSize = QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble());
                info.pageSizeName = match.captured(3);
            }
        }
    }
    info.ok = true;
    return info;
}

QImage pdfPageImage(const QString &pdf, int page, int dotsPerInch, QString *error)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    QByteArray output;
    // With -singlefile the tool adds no page number to the prefix, so the file is exactly
    // page.png, the name loaded below. The directory and the file go when this function returns.
    if (!run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                QStringLiteral("-r"), QString::number(dotsPerInch), QStringLiteral("-png"),
                QStringLiteral("-singlefile"), pdf, prefix},
            &output, error))
        return QImage();
    QImage image(prefix + QStringLiteral(".png"));
    if (image.isNull() && error)
        *error = QStringLiteral("pdftoppm wrote no page %1 of %2").arg(page).arg(pdf);
    return image.convertToFormat(QImage::Format_ARGB32);
}

QList<DecodedSymbol> decodeSymbolsInFile(const QString &file, const QStringList &types, bool *ok)
{
    *ok = false;
    QStringList arguments = {QStringLiteral("--xml"), QStringLiteral("-q")};
    // zbarimg applies these in order: everything off first, then the wanted types on. The other
    // way round nothing would be read.
    if (!types.isEmpty())
        arguments << QStringLiteral("-Sdisable");
    for (const QString &type : types)
        arguments << QStringLiteral("-S%1.enable").arg(type);
    arguments << file;
    QByteArray output;
    QString error;
    // zbarimg exits with 4 when the image holds no symbol.
    if (!run(QStringLiteral("zbarimg"), arguments, &output, &error, {0, 4})) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    QList<DecodedSymbol> symbols;
    QXmlStreamReader xml(output);
    QString type;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("symbol")) {
            // Kept for the data element nested inside this symbol, which does not carry the type
            // itself.
            type = xml.attributes().value(QLatin1String("type")).toString();
        } else if (xml.name() == QLatin1String("data")) {
            const bool base64 = xml.attributes().value(QLatin1String("format")) == QLatin1String("base64");
            const QByteArray text = xml.readElementText().toUtf8();
            symbols.append({type, base64 ? QByteArray::fromBase64(text) : text});
        }
    }
    // Output that breaks off part way counts as a failure, and the symbols gathered so far are
    // dropped.
    if (xml.hasError()) {
        qWarning("zbarimg output: %s", qPrintable(xml.errorString()));
        return {};
    }
    *ok = true;
    return symbols;
}

QList<DecodedSymbol> decodeSymbols(
    const QImage &image, const QString &file, const QStringList &types, bool *ok)
{
    if (!image.save(file, "PNG")) {
        *ok = false;
        qWarning("could not save %s", qPrintable(file));
        return {};
    }
    return decodeSymbolsInFile(file, types, ok);
}

QString zbarimgPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
}

QString zbarMissingMessage()
{
    return missingToolMessage(QStringLiteral("zbarimg"));
}

QByteArray zbarDecodeImage(const QImage &image, const QString &file, Symbology symbology, bool *ok)
{
    *ok = false;
    // On failure the returned bytes are the message, so a caller must look at ok before taking
    // them for a symbol's content.
    if (!image.save(file, "PNG"))
        return QByteArrayLiteral("could not save ") + file.toUtf8();
    const QString type
        = symbology == Symbology::QrCode ? QStringLiteral("qrcode") : QStringLiteral("code128");
    // Raw binary mode hands QR byte segments over untouched instead of
    // guessing a character set, which matters for texts cut inside a
    // multi-byte UTF-8 character; the XML output cannot carry such bytes.
    QByteArray out;
    QString error;
    // Exit code 4 is not allowed here, unlike in decodeSymbolsInFile, so an image without a symbol
    // is a failure.
    if (!run(QStringLiteral("zbarimg"),
            {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                QStringLiteral("-S%1.enable").arg(type), QStringLiteral("-S%1.binary").arg(type), file},
            &out, &error))
        return error.toUtf8();
    // One closing newline is taken off, so one that remains marks a second symbol: "A\nB\n"
    // becomes "A\nB" and ok stays false.
    if (out.endsWith('\n'))
        out.chop(1);
    *ok = !out.contains('\n');
    return out;
}

} // namespace orvanta::test
