/*
 * Lays a note over an item view and lets the model's row count decide whether it shows. Four model
 * signals and one direct call at the end run the same check, so the note is right from the start
 * and after an insert, removal, reset or layout change.
 */
#include "core/ui/EmptyTableHint.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

QLabel *attachEmptyTableHint(QAbstractItemView *view, const QString &text, const QString &objectName)
{
    QWidget *viewport = view->viewport();
    auto *layout = qobject_cast<QVBoxLayout *>(viewport->layout());
    if (!layout) {
        layout = new QVBoxLayout(viewport);
        layout->setContentsMargins(24, 24, 24, 24);
    }
    auto *label = new QLabel(text, viewport);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // The palette's own placeholder colour reads on both themes' table ground.
    label->setStyleSheet(QStringLiteral("font-size: 13px; background: transparent; border: none;"));
    label->setForegroundRole(QPalette::PlaceholderText);
    // Clicks go to the table, as if the note were not there.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label);

    QAbstractItemModel *model = view->model();
    // The model is read once and kept in the lambda, so the view must have one by now. The label
    // is the connections' context: they end when it is destroyed.
    const auto update = [label, model] { label->setVisible(model->rowCount() == 0); };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, label, update);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, label, update);
    QObject::connect(model, &QAbstractItemModel::modelReset, label, update);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, label, update);
    update();
    return label;
}

} // namespace orvanta
