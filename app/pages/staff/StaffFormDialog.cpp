/*
 * Lays out a shared modal form and decides when it may close. The constructor stacks a header, a
 * body and a footer; derived dialogs then call addCard for a section and placeField for each field
 * in the grid it returns. The body layout always ends in a stretch, and addCard relies on that
 * when it works out where a card goes. Saving passes through onSave, where the handler set by the
 * caller can refuse.
 */
#include "app/pages/staff/StaffFormDialog.h"

#include "core/ui/AppTheme.h"
#include "core/ui/EntriesGuard.h"

#include <QFrame>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvanta {

StaffFormDialog::StaffFormDialog(const FormCensus::Entry &member, const Frame &frame, QWidget *parent)
    : CheckedDialog(member, parent)
{
    setWindowTitle(frame.windowTitle);
    setModal(true);
    AppTheme::fitToScreen(this, frame.preferred.width(), frame.preferred.height(), frame.minimum.width(),
        frame.minimum.height());
    // The surfaces follow the theme; in the light theme they are the
    // page-grey #f8fafc of the program's forms.
    const AppTheme::SurfaceColours colours = AppTheme::surfaceColours();
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; font-family: -apple-system, "
                                 "BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; }")
                      .arg(colours.page));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(AppTheme::createModalHeader(frame.title, frame.subtitle, frame.icon, this));

    auto *body = new QWidget();
    body->setObjectName(QStringLiteral("FormBody"));
    body->setStyleSheet(QStringLiteral("QWidget#FormBody { background-color: %1; }").arg(colours.page));
    // The layout is installed on the body before the body goes into a scroll area, as
    // QScrollArea::setWidget expects. addCard later finds the body again as this layout's parent
    // widget.
    m_bodyLayout = new QVBoxLayout(body);
    if (frame.scrolling) {
        m_bodyLayout->setContentsMargins(22, 16, 22, 16);
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("formScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // The body is resized to the width of the view, so only vertical scrolling is offered.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea { background-color: %1; border: none; }").arg(colours.page));
        scroll->setWidget(body);
        layout->addWidget(scroll, 1);
    } else {
        m_bodyLayout->setContentsMargins(22, 18, 22, 18);
        body->setParent(this);
        layout->addWidget(body, 1);
    }
    m_bodyLayout->setSpacing(14);
    // This stretch takes the spare height and keeps the cards at the top. It must stay the last
    // item.
    m_bodyLayout->addStretch(1);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_saveButton = new QPushButton(
        QStringLiteral("%1  %2").arg(AppTheme::iconGlyph(frame.saveIcon), frame.saveText), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    // As the default button, it is also pressed by Enter in a field that does not use the key
    // itself.
    m_saveButton->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, &StaffFormDialog::onSave);
    layout->addWidget(AppTheme::createModalFooter(cancel, m_saveButton, this));
}

// The new card goes in just before the closing stretch. With only the stretch present the count is
// 1 and the first card gets index 0; the second finds a count of 2 and gets index 1, so cards
// appear in the order they are added.
QGridLayout *StaffFormDialog::addCard(const QString &title)
{
    QWidget *body = m_bodyLayout->parentWidget();
    QFrame *card = AppTheme::createFormSectionCard(title, body);
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    // The card has to come with a QVBoxLayout, as the cast gives null for any other kind. The grid
    // becomes a child of that layout, so the caller must not delete it.
    qobject_cast<QVBoxLayout *>(card->layout())->addLayout(grid);
    // Cards stack above the closing stretch.
    m_bodyLayout->insertWidget(m_bodyLayout->count() - 1, card);
    return grid;
}

void StaffFormDialog::placeField(QGridLayout *grid, const QString &label, QWidget *field, bool required,
    int row, int column, int columnSpan, const QString &hint)
{
    // Fields of a row line up at the top, whether or not one has a hint under it.
    grid->addLayout(
        AppTheme::createFormField(label, field, required, hint), row, column, 1, columnSpan, Qt::AlignTop);
}

// The handler is tested before it is called, because calling an empty std::function throws. A
// handler that returns false leaves the dialog open with its entries intact.
void StaffFormDialog::onSave()
{
    if (!m_saveHandler || m_saveHandler())
        accept();
}

} // namespace orvanta
