// The pocket money tab: the learners' wallets and their movements.
#include "app/pages/welfare/CampusWelfarePage.h"

#include "app/pages/welfare/WelfareWidgets.h"

namespace orvanta {

QWidget *CampusWelfarePage::buildPocketMoneyTab()
{
    return WelfareWidgets::tabRoot("pocketMoneyTab", this);
}

void CampusWelfarePage::refreshPocketMoney() { }

void CampusWelfarePage::onRecordPocketMoneyTx() { }

} // namespace orvanta
