#pragma once

// Hooks into the QR Code encoder for its tests and benchmark only; the program itself uses
// QrCodeEncoder.h.
#include "core/documents/QrCodeEncoder.h"

namespace orvanta::QrCodeEncoder::internals {

// The symbol of the text with the given mask (0 to 7) instead of the one the penalty rule picks.
QrModules encodeWithMask(const QString &text, int mask);

// The penalty of a masked symbol: runs of five or more, 2 x 2 blocks and dark/light balance.
int penaltyScore(const QrModules &modules);

} // namespace orvanta::QrCodeEncoder::internals
