#pragma once

// Reads barcodes back with zbarimg (Debian's zbar-tools), an outside decoder, so the tests check
// the symbols against a real reader rather than against our own idea of them.
#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace orvanta::test {

inline QString zbarimgPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
}

inline QString zbarMissingMessage()
{
    return QStringLiteral("zbarimg not found: install zbar-tools (scripts/setup.sh does)");
}

enum class Symbology { QrCode, Code128 };

// The raw bytes of the one symbol zbarimg finds in the image file, with the line break zbarimg
// puts after it removed. Only the asked symbology is enabled, so a QR image never reads as some
// stray linear code. `ok` is false when zbarimg found nothing or more than one symbol.
inline QByteArray zbarDecodeFile(const QString &file, Symbology symbology, bool *ok)
{
    *ok = false;
    const QString type
        = symbology == Symbology::QrCode ? QStringLiteral("qrcode") : QStringLiteral("code128");
    QProcess zbar;
    // Binary mode hands QR byte segments over untouched instead of guessing a character set,
    // which matters for texts cut inside a multi-byte UTF-8 character.
    zbar.start(zbarimgPath(),
        {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
            QStringLiteral("-S%1.enable").arg(type), QStringLiteral("-S%1.binary").arg(type), file});
    if (!zbar.waitForFinished(20000) || zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0)
        return zbar.readAllStandardError();
    QByteArray out = zbar.readAllStandardOutput();
    if (out.endsWith('\n'))
        out.chop(1);
    *ok = !out.contains('\n');
    return out;
}

inline QByteArray zbarDecodeImage(const QImage &image, const QString &file, Symbology symbology, bool *ok)
{
    if (!image.save(file, "PNG")) {
        *ok = false;
        return QByteArrayLiteral("could not save ") + file.toUtf8();
    }
    return zbarDecodeFile(file, symbology, ok);
}

} // namespace orvanta::test
