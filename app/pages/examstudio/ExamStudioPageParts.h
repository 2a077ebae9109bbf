#pragma once

#include <QString>

class QFrame;
class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace orvanta {

// Table and form pieces that the exam studio's tabs share.
namespace ExamStudioParts {

QTableWidgetItem *studioTableItem(const QString &text, int alignment);
void prepareStudioTable(QTableWidget *table);
QFrame *studioKpiCard(QWidget *parent, const QString &title, const QString &colour, QLabel **valueLabel);
// Sets a figure card's colours for the theme in use.
void styleStudioKpiCard(QFrame *card);
QWidget *studioFieldRow(QWidget *parent, const QString &labelText, QWidget *field);

} // namespace ExamStudioParts
} // namespace orvanta
