#include "core/lan/DeviceTokens.h"

#include "core/security/SecurityUtils.h"

#include <QCryptographicHash>

#include <algorithm>

namespace orvanta {

DeviceTokens::DeviceTokens(qsizetype maxTargets)
    : m_maxTargets(qMax<qsizetype>(1, maxTargets))
{ }

std::array<char, 32> DeviceTokens::hashOf(const QString &token)
{
    const QByteArray digest = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
    std::array<char, 32> hash{};
    std::copy_n(digest.constData(), qMin<qsizetype>(digest.size(), 32), hash.begin());
    return hash;
}

QString DeviceTokens::deviceKey(
    const QString &target, const QString &presented, const QByteArray &credential, qint64 now)
{
    if (presented.isEmpty() || presented.size() > kMaxTokenLength || credential.isEmpty())
        return QString();
    const auto found = m_byTarget.find(target);
    if (found == m_byTarget.end())
        return QString();
    // Tokens issued under another credential (a password changed since,
    // even changed back, since the credential carries its version) are
    // revoked: they are dropped rather than kept to be judged again.
    if (found->credential != credential) {
        m_byTarget.erase(found);
        return QString();
    }
    const std::array<char, 32> hash = hashOf(presented);
    const QByteArray presentedHash = QByteArray::fromRawData(hash.data(), qsizetype(hash.size()));
    for (Entry &entry : found->entries) {
        if (SecurityUtils::constantTimeEquals(
                QByteArray::fromRawData(entry.hash.data(), qsizetype(entry.hash.size())), presentedHash)) {
            entry.lastUsed = now;
            found->lastUsed = now;
            return QStringLiteral("device\x1f") + QString::fromLatin1(presentedHash.toHex());
        }
    }
    return QString();
}

QString DeviceTokens::issue(
    const QString &target, const QByteArray &credential, const QString &presented, qint64 now)
{
    if (credential.isEmpty())
        return QString();
    if (!deviceKey(target, presented, credential, now).isEmpty())
        return presented;
    const QByteArray random = SecurityUtils::randomBytes(32);
    if (random.size() != 32)
        return QString();
    const QString token = QString::fromLatin1(
        random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    auto found = m_byTarget.find(target);
    if (found == m_byTarget.end()) {
        makeRoomForTarget();
        found = m_byTarget.insert(target, Tokens());
    }
    if (found->credential != credential) {
        found->entries.clear();
        found->credential = credential;
    }
    // The newest phones of a target keep theirs: one that has not signed in
    // since the others came gives way first.
    if (found->entries.size() >= kMaxPerTarget) {
        const auto oldest = std::min_element(found->entries.begin(), found->entries.end(),
            [](const Entry &a, const Entry &b) { return a.lastUsed < b.lastUsed; });
        found->entries.erase(oldest);
    }
    found->entries.append({hashOf(token), now});
    found->lastUsed = now;
    return token;
}

void DeviceTokens::makeRoomForTarget()
{
    if (m_byTarget.size() < m_maxTargets)
        return;
    // Only successes add targets, so a full store holds as many accounts and
    // learners as have signed in lately: the one least recently used goes.
    auto oldest = m_byTarget.begin();
    for (auto it = m_byTarget.begin(); it != m_byTarget.end(); ++it) {
        if (it->lastUsed < oldest->lastUsed)
            oldest = it;
    }
    m_byTarget.erase(oldest);
}

void DeviceTokens::clear()
{
    m_byTarget.clear();
}

qsizetype DeviceTokens::tokensKept() const
{
    qsizetype count = 0;
    for (const Tokens &tokens : m_byTarget)
        count += tokens.entries.size();
    return count;
}

} // namespace orvanta
