#include "core/platform/AppResources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the initialiser in the enclosing namespace, so it
// must be used at global scope (an anonymous namespace would hide the symbol).
static void initOrvantaResources()
{
    Q_INIT_RESOURCE(orvanta);
}

namespace orvanta {

void registerAppResources()
{
    static const bool registered = [] {
        initOrvantaResources();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace orvanta
