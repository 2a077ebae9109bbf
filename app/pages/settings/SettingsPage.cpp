#include "app/pages/settings/SettingsPage.h"

namespace orvanta {

SettingsPage::SettingsPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("SettingsPage"), QStringLiteral("Settings & System"), parent)
{ }

void SettingsPage::loadSettings()
{
    recordOperation(QStringLiteral("loadSettings"));
}

} // namespace orvanta
