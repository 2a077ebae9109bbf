// The regression test of a fuzz target in the normal build: every file of
// the folders (or the files) named on the command line goes through the
// target once, in name order, as libFuzzer would hand it over. A fault ends
// the process as it would end the fuzzer; a folder that does not exist is
// passed over (a target may have no saved crash inputs), but a run that
// finds no input at all fails, so a lost corpus does not pass unnoticed.
#include "fuzz/FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <cstdio>

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QFileInfo given(QFile::decodeName(argv[i]));
        QStringList files;
        if (given.isDir()) {
            const QDir dir(given.filePath());
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
                files.append(dir.filePath(name));
        } else if (given.isFile()) {
            files.append(given.filePath());
        }
        for (const QString &path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            std::fprintf(stderr, "replaying %s (%lld bytes)\n", qPrintable(path),
                static_cast<long long>(bytes.size()));
            LLVMFuzzerTestOneInput(
                reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
            // Work an input started in the background (a portal answer read
            // off the window's thread) ends with it, as the program's own end
            // waits for it: never torn down under it at exit.
            QThreadPool::globalInstance()->waitForDone();
            ++replayed;
        }
    }
    std::printf("%d inputs replayed\n", replayed);
    // The application object goes as the program's own does, closing the
    // school it opened (its statements and connections) before exit.
    delete QCoreApplication::instance();
    return replayed > 0 ? 0 : 1;
}
