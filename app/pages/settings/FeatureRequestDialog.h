#pragma once

#include "core/gateways/GatewayHttp.h"

#include "core/ui/CheckedDialog.h"

#include <QDialog>
#include <QList>
#include <QSslCertificate>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QUrl;

namespace orvanta {

// Sends the school's idea, wish or other feedback to the publisher. The request
// is kept in the school's database first, then posted as JSON to the feedback
// server (the setting "feature_request_url"); either way the school keeps its
// copy and the audit log records the submission.
class FeatureRequestDialog : public CheckedDialog
{
    Q_OBJECT

public:
    static constexpr int kReplyTimeoutMs = 12000;

    // `replyTimeoutMs`: the longest wait for the server's answer; a reply still
    // running then is abandoned. `extraCaCertificates`: trusted besides the
    // system's roots (only tests hand them in).
    explicit FeatureRequestDialog(QWidget *parent = nullptr, int replyTimeoutMs = kReplyTimeoutMs,
        const QList<QSslCertificate> &extraCaCertificates = {});

    // The publisher's own address, used while the setting is not stored.
    static QString defaultServerUrl();
    // Contact details never cross a network in clear: https to any host, plain
    // http only to this machine.
    static bool mayPostTo(const QUrl &url);

    // Not closed while its post waits for the server: Cancel, Escape and the
    // close button are refused with the words that the request is kept and
    // being sent (it cannot be called back once on its way).
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onSubmitRequest();

private:
    void buildForm();
    // Records what became of the post (only in the school it was stored in)
    // and tells the user.
    void finishRequest(int requestId, const QString &createdAt, const QString &title, PostOutcome outcome,
        const QString &unanswered, bool sameSchool);

    QLineEdit *schoolEdit = nullptr;
    QLineEdit *contactNameEdit = nullptr;
    QLineEdit *contactEmailEdit = nullptr;
    QLineEdit *contactPhoneEdit = nullptr;
    QLineEdit *curriculumEdit = nullptr;
    QComboBox *categoryCombo = nullptr;
    QComboBox *priorityCombo = nullptr;
    QLineEdit *titleEdit = nullptr;
    QTextEdit *descriptionEdit = nullptr;
    QPushButton *submitButton = nullptr;
    QPushButton *cancelButton = nullptr;
    int m_replyTimeoutMs;
    // The title of the request whose post waits for the server; empty when none.
    QString m_posting;
    void tellItIsBeingSent();
    QList<QSslCertificate> m_extraCaCertificates;
};

} // namespace orvanta
