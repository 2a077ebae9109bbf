#pragma once

#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "support/HttpPeer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace orvanta::test {

// Every provider's own address on one HTTP peer, each under a path of its
// own so that a test sees which provider a request was meant for.
inline GatewayNetworkOptions peerGatewayOptions(const HttpPeer &peer, int httpTimeoutMs = 10000)
{
    GatewayNetworkOptions o;
    o.httpTimeoutMs = httpTimeoutMs;
    // A provider's wait of more than a few seconds stops a send here, as one past the
    // longest does in use; tests of the waits themselves name shorter ones.
    o.longestPaceWaitSeconds = 5;
    o.defaultSmsEndpoint = peer.url(QStringLiteral("/mspace/smsapi/v2/sendtext"));
    o.africasTalkingSmsEndpoint = peer.url(QStringLiteral("/africastalking/version1/messaging"));
    o.termiiSmsEndpoint = peer.url(QStringLiteral("/termii/api/sms/send"));
    o.msg91SmsEndpoint = peer.url(QStringLiteral("/msg91/api/v5/flow/"));
    o.twilioAccountsUrl = peer.url(QStringLiteral("/twilio/2010-04-01/Accounts"));
    o.mspaceWhatsAppEndpoint = peer.url(QStringLiteral("/mspace/newSMS/WhatsAppAPI"));
    o.metaGraphBaseUrl = peer.url(QStringLiteral("/graph/v19.0/"));
    o.infobipWhatsAppEndpoint = peer.url(QStringLiteral("/infobip/whatsapp/1/message/template"));
    o.mspaceEmailApiUrl = peer.url(QStringLiteral("/mspace/email/api/send"));
    return o;
}

// One row of the parent notices, as the gateways write it.
struct NoticeRow
{
    QString type;
    QString channel;
    QString name;
    QString contact;
    QString title;
    QString text;
    QString status;
    QString sentAt;
};

// Every notice of the test database, oldest first.
inline QList<NoticeRow> noticeRows()
{
    QList<NoticeRow> rows;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    if (!q.exec(QStringLiteral("SELECT notice_type, channel, recipient_name, recipient_contact, title, "
                               "message_text, status, sent_at FROM parent_notices ORDER BY id")))
        return rows;
    while (q.next()) {
        rows.append(
            {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                q.value(4).toString(), q.value(5).toString(), q.value(6).toString(), q.value(7).toString()});
    }
    return rows;
}

// The statuses of the notices, oldest first.
inline QStringList noticeStatuses()
{
    QStringList statuses;
    for (const NoticeRow &row : noticeRows())
        statuses << row.status;
    return statuses;
}

// "contact=status" of every notice, oldest first.
inline QStringList noticeOutcomes()
{
    QStringList outcomes;
    for (const NoticeRow &row : noticeRows())
        outcomes << row.contact + QLatin1Char('=') + row.status;
    return outcomes;
}

// The details of the audit entries whose action starts with `prefix`, oldest first.
inline QStringList auditTrail(const QString &prefix)
{
    QStringList trail;
    QList<AuditLogRecord> entries = DatabaseManager::instance().auditEntries(100000);
    std::reverse(entries.begin(), entries.end());
    for (const AuditLogRecord &entry : entries) {
        if (entry.action.startsWith(prefix))
            trail << entry.action + QLatin1String(": ") + entry.details;
    }
    return trail;
}

// `count` distinct Kenyan mobile numbers in local form, 0700000001 upwards.
inline QStringList localNumbers(int count, int first = 1)
{
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("07%1").arg(first + i, 8, 10, QLatin1Char('0'));
    return numbers;
}

} // namespace orvanta::test
