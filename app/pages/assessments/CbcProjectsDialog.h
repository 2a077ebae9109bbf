#pragma once

#include "core/records/Records.h"

#include "core/ui/CensusDialog.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QTableWidget;

namespace orvanta {

// The record of CBC practical projects and portfolio artefacts: a grid of
// the recorded projects, newest first and filtered by grade, a form that
// records one more, and deletion of the selected one.
class CbcProjectsDialog : public CensusDialog
{
    Q_OBJECT

public:
    explicit CbcProjectsDialog(QWidget *parent = nullptr);

    void refreshProjects();
    // Runs the record form, saved with the form open; a refused or failed
    // save is named and the form stays with what was entered.
    void openProjectDialog();
    void deleteSelectedProject();

    const QList<CbcProjectRecord> &projects() const { return m_projects; }

private:
    QComboBox *gradeCombo = nullptr;
    QTableWidget *grid = nullptr;
    QList<CbcProjectRecord> m_projects;
};

} // namespace orvanta
