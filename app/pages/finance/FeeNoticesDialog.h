#pragma once

#include "core/records/Records.h"

#include "core/ui/CheckedDialog.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

namespace orvanta {

class CommunicationGatewayManager;

// The bursar's fee notices: a personal reminder to the guardian of every
// learner who owes fees (SMS and e-mail), or printed notice slips, two to four
// to an A4 sheet, for a chosen group of learners.
class FeeNoticesDialog : public CheckedDialog
{
    Q_OBJECT

public:
    // `gateways` null: the program's own gateway service.
    explicit FeeNoticesDialog(QWidget *parent = nullptr, CommunicationGatewayManager *gateways = nullptr);

public slots:
    void sendFeeReminders();
    void printFeeNoticeSheets();

    // What the broadcast count says of `targeted`: how many guardians the
    // broadcast reminds, by which channel, and who it does not reach.
    static QString broadcastCountText(const QList<StudentRecord> &targeted);

private:
    // Stores the payment instructions the user typed; false, having said
    // why, when another desk changed them while the dialog was open.
    [[nodiscard]] bool keepPaymentChannels();
    // The learners of the target chosen, for printing and broadcast alike.
    QList<StudentRecord> targetLearners() const;
    void updateBroadcastCount();

    CommunicationGatewayManager *m_gateways = nullptr;
    double m_lockThreshold = 0;
    QComboBox *targetCombo = nullptr;
    QLabel *broadcastCountLabel = nullptr;
    QComboBox *slipsCombo = nullptr;
    QDateEdit *dueDateEdit = nullptr;
    QLineEdit *channelsEdit = nullptr;
    // The channels as the dialog read them: left so, they are not written
    // back over a change made elsewhere while the dialog was open.
    QString m_channelsRead;
    QLineEdit *remarkEdit = nullptr;
};

} // namespace orvanta
