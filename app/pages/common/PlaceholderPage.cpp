/*
 * Lays out a page that shows just its title, centred in a card, and keeps one operation log that
 * such pages share. Each entry starts with the class name given to the constructor, which tells
 * the pages apart in the shared list.
 */
#include "app/pages/common/PlaceholderPage.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

namespace {

QStringList &log()
{
    static QStringList entries;
    return entries;
}

} // namespace

PlaceholderPage::PlaceholderPage(const QString &className, const QString &title, QWidget *parent)
    : QWidget(parent)
    , className(className)
    , pageTitle(title)
{
    setObjectName(className);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("ContentCard"));
    card->setProperty("class", QStringLiteral("ContentCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(24, 24, 24, 24);
    auto *titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("pageTitle"));
    // A title that looks like markup is shown as its letters.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; border: none;"));
    cardLayout->addStretch(1);
    cardLayout->addWidget(titleLabel);
    cardLayout->addStretch(1);
    root->addWidget(card, 1);
}

// The reference is to the live list: later records and clears show through it, so copy it to keep
// a snapshot.
const QStringList &PlaceholderPage::operationLog()
{
    return log();
}

void PlaceholderPage::clearOperationLog()
{
    log().clear();
}

void PlaceholderPage::recordOperation(const QString &operation)
{
    // Only the latest calls matter; a long session must not grow the log.
    constexpr int kept = 4096;
    QStringList &entries = log();
    // Trimmed before the append: at 4096 entries, 4096 - 4096 + 1 = 1 goes, and the new one makes
    // 4096 again.
    if (entries.size() >= kept)
        entries.remove(0, entries.size() - kept + 1);
    entries.append(className + QStringLiteral("::") + operation);
}

} // namespace orvanta
