#pragma once

#include <QString>

namespace orvanta {

// One entry of a provider catalogue that the settings page offers.
struct ProviderPreset
{
    // The value stored in the configuration.
    QString id;
    QString displayName;
    // "EMAIL", "SMS" or "WHATSAPP".
    QString channel;
    // The provider's home country code, or "ALL".
    QString regions;
    bool recommended = false;
    QString description;
    // The usual endpoint URL, or the SMTP host name; empty when there is none.
    QString defaultEndpoint;
    QString website;
};

} // namespace orvanta
