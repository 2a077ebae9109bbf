// The backup and closing-package reader: the plain header and the opening of
// either container format, with a password and without one. Both take a
// path, so each input is written to a file first. The key derivation runs
// with the lowered iteration count of the test hook, which no file can
// choose; the seeds were written under the same count.
#include "fuzz/FuzzSupport.h"

#include "core/security/SecurityUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace orvanta;

namespace {

// The password the seed backups were written with.
const QString kPassword = QStringLiteral("Lakeview-2026");

QString inputPath()
{
    static QTemporaryDir folder;
    return folder.filePath(QStringLiteral("input.orvbackup"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = inputPath();
    {
        QFile file(path);
        fuzz::require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "input file opens");
        fuzz::require(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size),
            "input file written");
    }

    const bool recognised = SecurityUtils::isEncryptedBackupFile(path);
    const BackupHeader plain = SecurityUtils::readBackupHeader(path);
    fuzz::require(!plain.valid || recognised, "a readable header belongs to a recognised file");

    for (const QString &password : {kPassword, QString()}) {
        QByteArray payload;
        BackupHeader header;
        QString error;
        const bool opened = SecurityUtils::decryptBackup(path, password, &payload, &header, &error);
        fuzz::require(opened ? header.valid && recognised : !error.isEmpty(),
            "an opened file has its header; a refused one says why");
        fuzz::require(opened || payload.isEmpty(), "nothing is handed back from a refused file");
    }
    return 0;
}
