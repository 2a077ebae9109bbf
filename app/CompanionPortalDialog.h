#pragma once

class QWidget;

namespace orvanta {

// The companion-portal dialog: the portal's address with its QR Code and the
// workstation's Staff Access Code, so staff can open the portal on a phone
// or laptop on the school network. Modal; returns when it closes.
void showCompanionPortalDialog(QWidget *parent);

} // namespace orvanta
