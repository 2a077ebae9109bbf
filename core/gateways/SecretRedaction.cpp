/*
 * Masks secrets by substring replacement, trying each as given and trimmed, plain and base64.
 */
#include "core/gateways/SecretRedaction.h"

namespace orvanta {

QString redactSecrets(const QString &text, const QStringList &secrets)
{
    static const QString mask = QStringLiteral("***");
    QString result = text;
    for (const QString &secret : secrets) {
        for (const QString &form : {secret, secret.trimmed()}) {
            // Also stops an empty secret, which would match at every position and insert the mask
            // there.
            if (form.size() < 3)
                continue;
            result.replace(form, mask);
            result.replace(QString::fromLatin1(form.toUtf8().toBase64()), mask);
        }
    }
    return result;
}

} // namespace orvanta
