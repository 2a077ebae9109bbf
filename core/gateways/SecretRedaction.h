#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// `text` with every secret, and its base64 form as it travels in AUTH LOGIN,
// replaced by "***". A server that echoes a credential in its reply, or an
// endpoint that carries one, must not carry it into an error text, a log or
// an audit entry. Secrets shorter than three characters are left alone:
// replacing them would garble the text without hiding anything.
QString redactSecrets(const QString &text, const QStringList &secrets);

} // namespace orvanta
