#pragma once

#include <QLatin1String>

namespace orvanta::AppIdentity {

// The program's identity, shared by start-up, the single-instance guard, the
// desktop registration, the window title, the tray and the about box.
inline constexpr QLatin1String productName("Orvanta");
inline constexpr QLatin1String urlScheme("orvanta");
inline constexpr QLatin1String applicationId("com.zelkoracode.orvanta");
// The guard's local socket name: the application identifier with a protocol
// version, so an incompatible future message format can use a new name.
inline constexpr QLatin1String ipcServerName("com.zelkoracode.orvanta.ipc.v1");
inline constexpr QLatin1String backupMimeType("application/x-orvanta-backup");
inline constexpr QLatin1String desktopId("orvanta-desktop");
inline constexpr QLatin1String publisher("Zelkora Code Solutions");
inline constexpr QLatin1String organizationDomain("zelkoracode.com");
inline constexpr QLatin1String displayName("Zelkora Code Orvanta");
inline constexpr QLatin1String version("1.0.0");

} // namespace orvanta::AppIdentity
