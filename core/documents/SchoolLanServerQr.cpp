// The one part of the LAN server that paints: it lives with the QR encoder
// in the widget library, so the server itself needs nothing of QtGui.
#include "core/documents/QrCodeEncoder.h"
#include "core/lan/SchoolLanServer.h"

#include <QImage>

namespace orvanta {

QImage SchoolLanServer::portalQrImage(int sizePixels) const
{
    return QrCodeEncoder::renderImage(portalUrl(), sizePixels, 3);
}

} // namespace orvanta
