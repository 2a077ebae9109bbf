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
    // How many requests of one send may be in flight at once: a provider
    // that answers each request in seconds sends a batch in minutes only
    // with several waiting together. One where nothing says more.
    int mostRequestsInFlight = 1;
};

} // namespace orvanta
