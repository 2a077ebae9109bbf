#pragma once

#include "core/database/StoredCopy.h"

#include "core/gateways/BatchLedger.h"
#include "core/gateways/GatewayConfig.h"
#include "core/gateways/GatewayHttp.h"
#include "core/gateways/GatewaySend.h"
#include "core/gateways/OutgoingMessage.h"
#include "core/gateways/ProviderPreset.h"
#include "core/gateways/SmtpClient.h"
#include "core/records/AcademicRecords.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QUrl;

namespace orvanta {

// The addresses and waits that the gateways use besides the configuration.
// The program keeps the defaults; tests point everything at peers of their own.
struct GatewayNetworkOptions
{
    SmtpTimeouts smtpTimeouts;
    int smtpImplicitTlsPort = GatewayDefaults::kImplicitTlsSmtpPort;
    // Each connection attempt of a connectivity test.
    int connectivityTimeoutMs = 8000;
    // Each HTTP request to a gateway.
    int httpTimeoutMs = 10000;
    // At most this many SMS requests of one send in flight at once, when
    // lower than the provider's own bound (smsRequestsInFlight); 0 leaves
    // the provider's bound, 1 sends one request at a time.
    int smsRequestsInFlight = 0;
    // The longest wait a provider may name (Retry-After) for a message it refused for pace
    // that the send waits out before sending it again; a longer one stops the send, which
    // says when to try again.
    int longestPaceWaitSeconds = 60;
    // Trusted besides the system's roots; only tests set them.
    QList<QSslCertificate> extraCaCertificates;
    QString metaGraphBaseUrl = QLatin1String(GatewayDefaults::kMetaGraphBaseUrl);
    // Each provider's own address, used when the configuration names none
    // or names another provider's built-in address. The first is MSpace's
    // SMS interface, which endpoints of its request ("custom_http") share.
    QString defaultSmsEndpoint = QLatin1String(GatewayDefaults::kMspaceSmsEndpoint);
    QString africasTalkingSmsEndpoint = QLatin1String(GatewayDefaults::kAfricasTalkingEndpoint);
    QString termiiSmsEndpoint = QLatin1String(GatewayDefaults::kTermiiEndpoint);
    QString msg91SmsEndpoint = QLatin1String(GatewayDefaults::kMsg91Endpoint);
    // Twilio's accounts collection; the SMS configuration never moves it.
    QString twilioAccountsUrl = QLatin1String(GatewayDefaults::kTwilioEndpoint);
    QString mspaceWhatsAppEndpoint = QLatin1String(GatewayDefaults::kMspaceWhatsAppEndpoint);
    QString infobipWhatsAppEndpoint = QLatin1String(GatewayDefaults::kInfobipEndpoint);
    QString mspaceEmailApiUrl = QLatin1String(GatewayDefaults::kMspaceEmailApiUrl);
};

// What a send does with a message (the same recipient, title and text) whose
// latest send may have been delivered: its request went out whole and no
// answer came. By default it is held, not sent again; only a user who asks
// for exactly those messages sends them again.
enum class UnconfirmedMessages { Hold, SendAgain };

// The process-wide service through which the program reaches parents, staff
// and the administrator by SMS, e-mail and WhatsApp. It holds the gateway
// configuration (read from the school settings once, at creation, and
// written back whenever it is replaced), offers the provider catalogues,
// tests whether a configuration reaches its providers, and sends.
class CommunicationGatewayManager : public QObject
{
    Q_OBJECT

public:
    // Receives the outcome of a connectivity test: success and the text to show.
    using TestResultCallback = std::function<void(bool success, const QString &message)>;

    static CommunicationGatewayManager &instance();

    // Reads the configuration from the school settings of the open database.
    explicit CommunicationGatewayManager(const GatewayNetworkOptions &options = GatewayNetworkOptions());
    ~CommunicationGatewayManager() override;

    // The settings as the school file holds them now: read again whenever
    // the file changed (at this desk or another), so that every send goes
    // through the gateway, key and sender stored at that moment. A detached
    // copy keeps those its send began with.
    GatewayConfig config() const { return heldConfig(); }
    // Replaces the held configuration and stores it: all 24 settings in one
    // transaction, the five credentials encrypted. On failure nothing
    // changes, neither the table nor the held record, and `error` says why.
    bool setConfig(const GatewayConfig &config, QString *error = nullptr);
    // The gateway form's save: `read` is what the form showed (asShown) of
    // each setting when it was loaded, `entered` what it holds now. A
    // setting the user left as read takes what stands now (another desk's
    // save), and one the user changed that was changed meanwhile refuses the
    // whole save, naming it, and is handed to `learn` (its key and what
    // stands, as the form shows it), so the form's next save writes the
    // typed value knowingly. Compared and stored in one transaction.
    using LearnSetting = std::function<void(const QString &key, const QString &stored)>;
    [[nodiscard]] bool setConfigEdit(
        const GatewayConfig &read, const GatewayConfig &entered, const LearnSetting &learn, QString *error);
    // The configuration as the open school's settings hold it now (another
    // desk may have saved it since this one was read).
    GatewayConfig storedConfig() const;
    // `config` as the gateway form shows it: the SMS and WhatsApp addresses
    // the sends will use.
    GatewayConfig asShown(const GatewayConfig &config) const;

    QString detectCountryCode() const;
    // An empty country means the detected one.
    QString defaultSmsProvider(const QString &countryCode = QString()) const;
    QString defaultWhatsAppProvider(const QString &countryCode = QString()) const;

    // The provider catalogues, built anew at each call; an empty country
    // means the detected one.
    QList<ProviderPreset> emailProviderPresets() const;
    QList<ProviderPreset> smsProviderPresets(const QString &countryCode = QString()) const;
    QList<ProviderPreset> whatsAppProviderPresets(const QString &countryCode = QString()) const;
    // How many requests of one SMS send may be in flight at once with
    // `provider` (a preset's id, or "custom_http"): the preset's
    // mostRequestsInFlight, a small safe number for an endpoint of the
    // school's own.
    static int smsRequestsInFlight(const QString &provider);

    // Connectivity tests: check, without sending a message, that a
    // configuration (the held one when `config` is null) reaches the address
    // its sends use. Each calls `callback` exactly once on the calling (the
    // window's) thread, and changes nothing: at once for a configuration it
    // refuses, else once the network work, which runs on a thread of its
    // own, has ended; nothing waits for it meanwhile. `cancelled`, asked
    // every 50 ms, answers early with a "cancelled" outcome. The callback is
    // not called once `context` (when given) is gone. A test says what it
    // proved: a connection accepted, a TLS handshake, an SMTP login; never
    // that a request was answered.
    void testEmailGateway(QObject *context, const QString &testTarget, const TestResultCallback &callback,
        const GatewayConfig *config = nullptr, const std::function<bool()> &cancelled = {}) const;
    void testSmsGateway(QObject *context, const QString &testTarget, const TestResultCallback &callback,
        const GatewayConfig *config = nullptr, const std::function<bool()> &cancelled = {}) const;
    void testWhatsAppGateway(QObject *context, const QString &testTarget, const TestResultCallback &callback,
        const GatewayConfig *config = nullptr, const std::function<bool()> &cancelled = {}) const;

    // Sending. Every message that reaches a dispatch gets one row in the
    // parent notices, written here with its outcome ("SENT", "FAILED",
    // "FAILED_TIMEOUT", "NOT_SENT_NO_GATEWAY", "UNCONFIRMED" for a message
    // whose request went out whole and whose answer was lost, and
    // "NOT_SENT_MAY_HAVE_BEEN_DELIVERED" for one held because its last send
    // was unconfirmed); callers never log the same message again. Each
    // request is posted once: nothing sends it again by itself. A batch goes
    // on past a request that failed, until two requests in a row get no
    // answer at all; the rest are then not tried (and logged "FAILED"). The
    // requests of an SMS send go several at once, at most its provider's
    // bound (smsRequestsInFlight, lowered by the options), each judged by
    // its own answer; "in a row" counts the requests that got no answer
    // with none answered that went after them. Each request waits (postAndWait, off
    // the window's thread) for at most the HTTP wait of the options; on the window's thread no request goes
    // out (GatewaySend sends off it). `sentCount` receives the number of recipients whose message a provider
    // accepted; `error` is written only when a failure is reported (a notice row that could not be written is
    // one, also beside messages that went out). The forms that take messages give each recipient a text of
    // its own and are sent in the same requests and batches as one text to many; `delivered` then receives,
    // for each message as handed over, whether a provider accepted it, and `mayHaveBeenDelivered` whether it
    // is unconfirmed (sent now or held).
    bool sendSmsBulk(const QStringList &recipients, const QString &message, int *sentCount = nullptr,
        QString *error = nullptr);
    bool sendSmsBulk(const QList<OutgoingMessage> &messages, int *sentCount = nullptr,
        QString *error = nullptr, QList<bool> *delivered = nullptr,
        QList<bool> *mayHaveBeenDelivered = nullptr,
        UnconfirmedMessages unconfirmed = UnconfirmedMessages::Hold);
    bool sendSms(const QString &recipient, const QString &message, QString *error = nullptr);
    // Whether an SMS provider is set up: without its credentials every SMS
    // is only queued.
    bool smsConfigured() const;
    // The address an SMS with `config` goes to: the chosen provider's own
    // address when the endpoint field is empty or holds another provider's
    // built-in one, Twilio's per-account address, the field otherwise. The
    // sends, the connection test and the settings form all take it here.
    QString smsEndpointFor(const GatewayConfig &config) const;

    // The address a WhatsApp message with `config` goes to; the sends and
    // the connection test take it here.
    QString whatsAppEndpointFor(const GatewayConfig &config) const;

    bool sendWhatsAppBulk(const QStringList &recipients, const QString &message, int *sentCount = nullptr,
        QString *error = nullptr);
    bool sendWhatsAppBulk(const QList<OutgoingMessage> &messages, int *sentCount = nullptr,
        QString *error = nullptr, QList<bool> *delivered = nullptr,
        QList<bool> *mayHaveBeenDelivered = nullptr,
        UnconfirmedMessages unconfirmed = UnconfirmedMessages::Hold);
    bool sendWhatsApp(const QString &recipient, const QString &message, QString *error = nullptr);

    bool sendEmailBulk(const QStringList &recipients, const QString &subject, const QString &body,
        int *sentCount = nullptr, QString *error = nullptr);
    // Each message's text is that address's body; the subject is shared.
    // `progress` is told before each message how many are done, and stops
    // the sending when it answers false (the rest are logged as failed).
    // Unlike the other sends, `error` is written whenever a message of the
    // batch was not sent, also when others were: "55 of 100 sent; 45 not
    // sent (time limit)", followed by the failure when none went out.
    // `mayHaveBeenDelivered` receives, for each message, whether it went out
    // whole and the link dropped before the server answered: it is neither
    // delivered nor failed, and its notice says "UNCONFIRMED".
    bool sendEmailBulk(const QList<OutgoingMessage> &messages, const QString &subject,
        int *sentCount = nullptr, QString *error = nullptr, const SmtpClient::Progress &progress = {},
        QList<bool> *delivered = nullptr, QList<bool> *mayHaveBeenDelivered = nullptr,
        UnconfirmedMessages unconfirmed = UnconfirmedMessages::Hold);
    bool sendEmail(
        const QString &recipient, const QString &subject, const QString &body, QString *error = nullptr);

    // A short alert to the school's administrator about one event: by SMS
    // for "sms", by WhatsApp for "whatsapp", by both (WhatsApp first) for any
    // other channel, returning the result of the last send. Only a number
    // the school configured is ever used.
    bool sendAdminAlert(
        const QString &category, const QString &message, const QString &channel, QString *error = nullptr);
    // The daily operations digest to the administrator by WhatsApp and SMS;
    // `digestText` receives the composed text whatever becomes of the sends.
    // The result is that of the SMS send.
    bool sendDailyDigest(QString *digestText = nullptr);
    // The digest's text as the open school's figures give it now.
    QString dailyDigestText() const;
    // Sends `text`, composed by dailyDigestText(), as sendDailyDigest does.
    // `error` receives why the SMS send failed.
    bool sendDailyDigestText(const QString &text, QString *error = nullptr);
    // Whether an alert or the digest to the administrator would go to a
    // provider: a number set and a gateway configured. When not, a send
    // only records that it could not go (and waits for nothing).
    bool adminMessagesPost() const;

    // A copy of this service for one send off the window's thread (see
    // GatewaySend): the same configuration and addresses, with every read
    // and write of the school it makes done on the window's thread, and only
    // while the school open now is still the open one. A message whose
    // school was closed or replaced before it went out is not sent.
    std::unique_ptr<CommunicationGatewayManager> detachedForSend() const;
    // Runs `work` (reads and writes of the school) and says whether it ran:
    // here for the window's own service; for a detached copy on the
    // window's thread, and only while the school it was made on is open
    // and no replacement is under way.
    [[nodiscard]] bool onSchool(const std::function<void()> &work) const;
    // Every read and write of the school that a batch sent through this
    // service makes passes here too (its own notice rows).

    // Asked before each further request of a send (SMS, WhatsApp, e-mail
    // by interface), told how many of the send's messages are done (their
    // outcome known, or not sent): once it answers false the rest of that
    // send is not tried (a batch's Stop), while requests already in flight
    // get their answers. Empty: always on.
    using GoOn = std::function<bool(int done)>;
    void setGoOn(GoOn goOn) { m_goOn = std::move(goOn); }

    // What the messages of this service's sends came to so far, counted as
    // each answer is settled: taken by the provider, refused (or failed),
    // and sent with no answer or held as such (they may have gone). A
    // message not tried (stopped, no gateway) is in none of them.
    // `onTheirWay`: the messages whose rows were written "may have been
    // delivered" for their request and whose answer is not settled yet (one
    // refused for the provider's pace, waiting to go again, is not: nothing
    // of it went, and a Stop leaves it not sent). Counted where
    // every request to a provider passes (markNotices, settleNotices), so no
    // road of SMS, WhatsApp or e-mail is left out; a Stop or the program's
    // end does not cut them, they get their answer.
    struct SentTally
    {
        int sent = 0;
        int refused = 0;
        int mayHaveGone = 0;
        int onTheirWay = 0;
    };
    using TallyTold = std::function<void(const SentTally &tally)>;
    // Told after each settled answer and each request marked to go, with
    // the counts since it was set.
    void setTallyTold(TallyTold told)
    {
        m_tallyTold = std::move(told);
        m_tally = SentTally();
        m_onTheirWay.clear();
    }
    // What is told the counts now (a sender of its own counts through it).
    const TallyTold &tallyTold() const { return m_tallyTold; }

    // Whether the last SMS or WhatsApp send of this service met a provider
    // that refused more requests for now (HTTP 429), and the seconds its
    // Retry-After named (-1: none usable). A batch of single sends stops
    // there rather than run the rest into it.
    struct ProviderPause
    {
        bool asked = false;
        qint64 retryAfterSeconds = -1;
    };
    ProviderPause lastProviderPause() const { return m_lastPause; }

    // The ledger of the batch this service sends for (GuardianMessages::sendBatch sets it on the
    // batch's own copy). Every bulk send of SMS, WhatsApp and e-mail passes through it: a message
    // it has as sent is left out (no request, no notice row) and reported delivered, not counted
    // in `sentCount`; what becomes of the others is settled into it. Null: no batch.
    void setBatchLedger(std::shared_ptr<BatchLedger> ledger) { m_batchLedger = std::move(ledger); }
    const std::shared_ptr<BatchLedger> &batchLedger() const { return m_batchLedger; }
    // Whether the batch under way leaves each of `messages` out: it went before (the school's
    // open rows of the road and period, read once now, or taken earlier in this batch). A record
    // that cannot be read leaves nothing out here; the send itself then refuses to go.
    [[nodiscard]] QList<bool> leftOutOfBatch(
        MessageChannel channel, const QList<OutgoingMessage> &messages) const;
    // `count` messages of the batch under way were never handed to a send (a road that stops at a
    // provider's pause, a school gone): the batch did not run to its end, and its rows stay open
    // for its "send again". No batch: nothing.
    void leaveBatchUnfinished(int count);

    // Where the digest finds the portal's address; until a portal server
    // says otherwise, the local address with the portal's own port.
    void setPortalUrlSource(std::function<QString()> source);

    // What the sending operations use.
    const GatewayNetworkOptions &networkOptions() const { return m_options; }
    SmtpClient smtpClient() const;

    // Reads the configuration again from the database that is open now, for
    // when that database was replaced under the service (a restore).
    void reloadConfig();

    // Test hook: takes new options and reads the configuration again from
    // the database that is open now.
    void resetForTests(const GatewayNetworkOptions &options = GatewayNetworkOptions());

private:
    struct SmsDispatch;
    struct Detached
    {
        GatewaySend::School school;
        // Who asked for the send, as judged then: what became of its
        // requests is written as this account (onSchoolAfterAnswer).
        UserAccount sender;
    };
    CommunicationGatewayManager(const CommunicationGatewayManager &from, Detached detached);

    // Whether a send may make its next request: the goOn of setGoOn, and
    // for a detached copy the school it was made on still open.
    bool goesOn(int done) const;
    // Runs `work` only on the very opening of the school the send began on
    // (for the window's own service: at once); never waits for it.
    [[nodiscard]] bool onSameOpening(const std::function<void()> &work) const;
    // As onSchool, for a write of what became of requests already made
    // (their rows settled, the send's log entry): as the send's user was
    // judged when the send began (GatewaySend::SendOutcomeScope).
    [[nodiscard]] bool onSchoolAfterAnswer(const std::function<void()> &work) const;
    // The activity log entry of a send, through onSchoolAfterAnswer.
    void audit(const QString &action, const QString &details) const;
    // Takes out of `messages` those whose latest send may have been
    // delivered (dispatch::takeUnconfirmed) into `held`; false, with
    // nothing taken, when the school the send began on is no longer open.
    [[nodiscard]] bool takeUnconfirmed(QList<OutgoingMessage> &messages, const QString &channel,
        const QString &title, QList<OutgoingMessage> *held) const;
    // The error of a send whose school went away before it went out.
    static QString schoolChangedText();
    // Why a notice of a message that went out was not written.
    static QString schoolChangedNoticeText();
    struct WhatsAppDispatch;
    struct EmailDispatch;

    void loadConfig();
    // True when `endpoint` (trimmed) is one of the program's built-in
    // provider addresses, which stand for whichever provider is chosen.
    bool isBuiltInAddress(const QString &endpoint) const;
    // The school's own address, or the provider's default when the
    // configuration names none or a built-in one; empty when there is none.
    QString endpointFor(const QString &configured, const QString &providerDefault) const;
    // Every request of the dispatch goes through here, read in the form of
    // the provider it is sent to.
    GatewayHttpResult post(
        const QUrl &url, const QList<GatewayHeader> &headers, const QByteArray &body, const AnswerForm &form);

    // The notices of some messages of one dispatch, in one transaction. A
    // notice that cannot be written is kept in m_noticeFailures, which the
    // send reports beside what it did (reportNoticeFailures).
    void logSmsNotices(const QList<OutgoingMessage> &messages, const QString &status, const QString &sentAt);
    void logWhatsAppNotices(const OutgoingMessage &message, const QString &status, const QString &sentAt);
    void logEmailNotices(
        const OutgoingMessage &message, const QString &subject, const QString &status, const QString &sentAt);
    static QList<ParentNoticeRecord> smsNotices(
        const QList<OutgoingMessage> &messages, const QString &status, const QString &sentAt);
    static ParentNoticeRecord whatsAppNotice(
        const OutgoingMessage &message, const QString &status, const QString &sentAt);
    static ParentNoticeRecord emailNotice(
        const OutgoingMessage &message, const QString &subject, const QString &status, const QString &sentAt);
    // Every road to a provider passes through these two. Before a request
    // its messages' rows are written "UNCONFIRMED" (may have been
    // delivered): a program killed while the request waits leaves them so,
    // and no later send repeats those messages. `ids` receives the rows'
    // ids, in order. The request goes only on `Yes`: on `Failed` the rows
    // could not be written (the failure is in m_noticeFailures), and
    // nothing would hold its messages after a kill; on `Stopped` the school
    // is no longer the very opening the send began on (goesOn).
    // With a batch under way the same write claims the request's messages for the batch
    // (markForBatch): `Elsewhere` when another desk has one of them (sent it, requested it with no
    // answer, or is sending it now): the request does not go, and the messages are told as the
    // batch's ledger found them (BatchLedger::found); nothing is written.
    enum class Marked { Yes, Stopped, Failed, Elsewhere };
    [[nodiscard]] Marked markNotices(const QList<ParentNoticeRecord> &notices, QList<qint64> *ids);
    // After the request: the rows `marked` take the statuses `notices` give
    // (DatabaseManager::settleParentNotices); a failure is kept in
    // m_noticeFailures.
    // `tried`: whether the request went at all. A request marked before it went and then
    // not tried (a Stop while it waited out the provider's pace) is not sent: its rows say
    // "FAILED" and the batch's tally counts none of them as refused.
    enum class Tried { Yes, No };
    void settleNotices(const QList<qint64> &marked, const QList<ParentNoticeRecord> &notices, Tried tried);
    // A request's rows, marked to go (`going`) or settled: the count on their way moves
    // (SentTally::onTheirWay); true when it did, for the caller to tell.
    [[nodiscard]] bool countOnTheirWay(const QList<qint64> &rows, bool going);

    // A request's rows, marked before its first try, written "may have
    // been delivered" once more before it goes again; on the very opening
    // only, as markNotices.
    [[nodiscard]] Marked markNoticesAgain(
        const QList<ParentNoticeRecord> &notices, const QList<qint64> &marked);

    // The three bulk sends with a batch's ledger: those it has as sent are left out, the rest
    // go through `send` (the bulk send itself, the ledger set aside meanwhile) and are settled.
    using LedgeredSend = std::function<bool(const QList<OutgoingMessage> &rest, int *sentCount,
        QString *error, QList<bool> *delivered, QList<bool> *mayHaveBeenDelivered)>;
    bool sendThroughLedger(MessageChannel channel, const QString &subject,
        const QList<OutgoingMessage> &messages, int *sentCount, QString *error, QList<bool> *delivered,
        QList<bool> *mayHaveBeenDelivered, const LedgeredSend &send);

    // Reads into `ledger` what the school's open rows of its road and period say the provider
    // took on `channel` (those written since its last read); false when they could not be read
    // (the school gone, a failed read).
    bool readBatchRecord(const BatchLedger &ledger, MessageChannel channel) const;
    // The one check every send of a batch passes before its requests: in one write transaction
    // of the school's file, the rows written since the last read are read into `ledger` and each
    // of `messages` it would send is claimed for this batch (batch_claims), so another desk
    // sending the same road meanwhile reads the claim before it decides. `mine` receives the
    // claims written, `others` those another desk holds (left unsent). False, with nothing
    // claimed, when the school is gone or its file refused (the file's words in `why`).
    [[nodiscard]] bool claimBatchSend(BatchLedger &ledger, MessageChannel channel,
        const QList<OutgoingMessage> &messages, QList<BatchClaim> *mine, QList<BatchClaim> *others,
        QString *why) const;
    // The write before each request of a batch, on the school's thread: in one write transaction
    // the rows written since the batch's last read are read into `ledger`, each message of
    // `notices` is claimed for the batch (a claim of another desk that is live holds it), and the
    // rows are written "may have been delivered" (`again`: the rows `*ids` are written so once
    // more, and only this batch's own claim is looked for). So a desk killed at any step holds
    // only what it requested, and another desk's taking over stops a request sent again.
    Marked markForBatch(
        BatchLedger &ledger, const QList<ParentNoticeRecord> &notices, QList<qint64> *ids, bool again);
    // How a held message of a batch is named, by its state: another desk sends it now (its claim
    // written at `claimedAt`), a desk that ended requested it with no answer, or an earlier request
    // of it got no answer.
    static QString beingSentText(MessageChannel channel, const QString &recipient, const QString &claimedAt);
    static QString endedDeskText(MessageChannel channel, const QString &recipient, const QString &claimedAt);
    static QString noAnswerText(MessageChannel channel, const QString &recipient);
    // `notices` carrying the road and period of the batch under way, open; as given without one.
    QList<ParentNoticeRecord> stampedForBatch(QList<ParentNoticeRecord> notices) const;

    struct SmsRequest;
    void sendSmsRequests(SmsDispatch &dispatch, QList<SmsRequest> &requests);
    void settleSms(SmsDispatch &dispatch, SmsRequest &request, const GatewayHttpResult &result);
    void settleSmsNotices(SmsDispatch &dispatch, const QList<OutgoingMessage> &batch,
        const QStringList &statuses, QList<qint64> &marked, Tried tried);
    bool skipSmsIfGivenUp(SmsDispatch &dispatch, SmsRequest &request);
    void dropSmsRequests(SmsDispatch &dispatch, const QList<SmsRequest *> &requests);
    bool dispatchSmsBatches(SmsDispatch &dispatch);
    bool dispatchSmsPerText(SmsDispatch &dispatch);
    bool dispatchSmsTwilio(SmsDispatch &dispatch);
    bool sendEmailJson(EmailDispatch &dispatch);
    bool sendEmailSmtp(EmailDispatch &dispatch);
    // Writes what became of a batch that did not go out whole ("55 of 100
    // sent; 45 not sent (time limit)") into the dispatch's error text, with
    // `failure` when nothing went out.
    // `failure` is said also beside messages that went out when
    // `alwaysSayFailure` (the provider asked to be left alone for now).
    void reportBatch(EmailDispatch &dispatch, const QList<SmtpNotSent> &notSent, const QString &failure,
        bool alwaysSayFailure = false);
    QString administratorNumber() const;
    // Writes every setting but those named in `leftAsStored` (their keys).
    bool saveConfig(const GatewayConfig &config, QString *error, const QStringList &leftAsStored = {});

    // Counts the messages of `notSent` that were never tried (the send stopped, gave up on its
    // gateway, or met a provider's pause before them) into m_notTried: a batch with one did not
    // run to its end. A message the provider refused, or that had no gateway, was judged.
    void countNotTried(const QList<SmtpNotSent> &notSent);

    // Appends to `error` what m_noticeFailures holds and empties it; `ok`
    // passes through, since the messages went out (or not) all the same.
    bool reportNoticeFailures(bool ok, QString *error);

    const GatewayConfig &heldConfig() const;
    // A detached copy's settings; the open school's are held in m_stored.
    GatewayConfig m_snapshot;
    mutable std::unique_ptr<StoredCopy<GatewayConfig>> m_stored;
    GatewayNetworkOptions m_options;
    // The errors of the notice rows of the send under way, one per message.
    QStringList m_noticeFailures;

    // Sets aside, for one send, the notice failures of a send it began
    // within: a send may start inside another's wait for the network, and
    // each reports its own failures, none of the other's.
    class NoticeFailureScope
    {
    public:
        explicit NoticeFailureScope(QStringList &failures)
            : m_failures(failures)
            , m_outer(std::exchange(failures, QStringList()))
        { }
        ~NoticeFailureScope() { m_failures = std::move(m_outer); }
        NoticeFailureScope(const NoticeFailureScope &) = delete;
        NoticeFailureScope &operator=(const NoticeFailureScope &) = delete;

    private:
        QStringList &m_failures;
        QStringList m_outer;
    };
    std::function<QString()> m_portalUrlSource;
    // Set on a copy made by detachedForSend(): the school it sends for.
    std::optional<Detached> m_detached;
    ProviderPause m_lastPause;
    std::shared_ptr<BatchLedger> m_batchLedger;
    // The ledger whose road and period the notice rows written now carry (sendThroughLedger sets
    // it while the send it wraps runs): every row passes through markNotices, markNoticesAgain
    // or settleNotices, which stamp it (stampedForBatch).
    std::shared_ptr<BatchLedger> m_rowsFor;
    GoOn m_goOn;
    // Messages the sends of this service never tried (countNotTried), since it was made.
    int m_notTried = 0;
    SentTally m_tally;
    TallyTold m_tallyTold;
    // The rows of the requests marked to go and not settled yet (m_tally.onTheirWay counts them).
    QSet<qint64> m_onTheirWay;
};

} // namespace orvanta
