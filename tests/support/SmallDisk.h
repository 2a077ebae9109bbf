#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <sys/mount.h>

namespace orvanta::test {

// A folder on a small memory disk of its own, mounted for the life of the
// object, so writes fail with "No space left on device" as on a full disk.
// Mounting needs root (as under CI); isMounted() is false elsewhere and the
// caller skips with a message.
class SmallDisk
{
public:
    SmallDisk(const QString &folder, int kilobytes)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        m_mounted
            = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_folder; }

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace orvanta::test
