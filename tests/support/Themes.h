#pragma once

#include "core/ui/AppTheme.h"

#include <QApplication>

namespace orvanta::test {

// Puts the running test application in the dark or the light theme.
inline void applyTheme(bool dark)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    if (dark)
        AppTheme::applyDarkTheme(*app);
    else
        AppTheme::applyLightTheme(*app);
}

} // namespace orvanta::test
