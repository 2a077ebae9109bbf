/*
 * Keeps the readers in a list built on first use, so a registration run during static
 * initialisation already finds it.
 */
#include "core/database/OutsideFileReaders.h"

namespace orvanta {

namespace {

QList<OutsideFileReader> &registry()
{
    static QList<OutsideFileReader> readers;
    return readers;
}

} // namespace

bool registerOutsideFileReader(const char *name, const char *entry)
{
    registry().append({QString::fromLatin1(name), QString::fromLatin1(entry)});
    return true;
}

QList<OutsideFileReader> outsideFileReaders()
{
    return registry();
}

} // namespace orvanta
