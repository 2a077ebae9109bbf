#pragma once

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLineEdit;

namespace orvanta {

class CommunicationGatewayManager;

// The bursar's fee notices: a personal reminder to the guardian of every
// learner who owes fees (SMS and e-mail), or printed notice slips, two to four
// to an A4 sheet, for a chosen group of learners.
class FeeNoticesDialog : public QDialog
{
    Q_OBJECT

public:
    // `gateways` null: the program's own gateway service.
    explicit FeeNoticesDialog(QWidget *parent = nullptr, CommunicationGatewayManager *gateways = nullptr);

public slots:
    void sendFeeReminders();
    void printFeeNoticeSheets();

private:
    void keepPaymentChannels() const;

    CommunicationGatewayManager *m_gateways = nullptr;
    double m_lockThreshold = 0;
    QComboBox *targetCombo = nullptr;
    QComboBox *slipsCombo = nullptr;
    QDateEdit *dueDateEdit = nullptr;
    QLineEdit *channelsEdit = nullptr;
    // The channels as the dialog read them: left so, they are not written
    // back over a change made elsewhere while the dialog was open.
    QString m_channelsRead;
    QLineEdit *remarkEdit = nullptr;
};

} // namespace orvanta
