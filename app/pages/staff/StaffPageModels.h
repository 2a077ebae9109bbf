#pragma once

// The staff registry and the payroll register of the staff page as table
// models: each is filled in one step from the records the page read, and a
// row of the view is found again as its record. Internal to the page.

#include "core/records/Records.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStringList>

class QTableView;

namespace orvanta::staffpage {

class StaffRegistryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit StaffRegistryModel(QObject *parent = nullptr);

    void setMembers(const QList<StaffRecord> &members);
    // The rows read again by id: `members` is the list held with some rows
    // gone, those of `written` replaced, put in or moved to their places.
    // Told row by row: the view keeps its widths and its place.
    void keepMembers(const QList<StaffRecord> &members, const QSet<int> &written);
    const QList<StaffRecord> &members() const { return m_members; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A row about to leave, and gone; about to come, and in (keepRowsOf
    // tells the view).
    void removing(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void removed() { endRemoveRows(); }
    void inserting(int row) { beginInsertRows(QModelIndex(), row, row); }
    void inserted() { endInsertRows(); }

private:
    QString text(const StaffRecord &member, int column) const;

    QList<StaffRecord> m_members;
    // Each row's texts, made once per fill: a view asks for them many times
    // (paint, sizing, tool tips).
    QList<QStringList> m_texts;
    QStringList m_headers;
};

// The registry's search and department filter, applied to the members read:
// a keystroke filters what is loaded instead of reading the staff again. The
// search matches the fields the registry's search names (name, staff number,
// TSC number, department, class and subjects), ignoring case.
class StaffRegistryFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit StaffRegistryFilter(QObject *parent = nullptr);

    void setFilters(const QString &search, const QString &department);
    // The member of a row of the view.
    const StaffRecord *memberAt(int proxyRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_search;
    QString m_department;
};

class PayrollRegisterModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit PayrollRegisterModel(QObject *parent = nullptr);

    void setPayslips(const QList<PayslipRecord> &payslips);
    // As StaffRegistryModel::keepMembers, for payslips.
    void keepPayslips(const QList<PayslipRecord> &payslips, const QSet<int> &written);
    const QList<PayslipRecord> &payslips() const { return m_payslips; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static constexpr int kNetPayColumn = 10;

    // A row about to leave, and gone; about to come, and in (keepRowsOf
    // tells the view).
    void removing(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void removed() { endRemoveRows(); }
    void inserting(int row) { beginInsertRows(QModelIndex(), row, row); }
    void inserted() { endInsertRows(); }

private:
    QString text(const PayslipRecord &slip, int column) const;

    QList<PayslipRecord> m_payslips;
    QList<QStringList> m_texts;
};

// Sizes the columns of a register once after a fill: each to its contents,
// the columns in `capped` no wider than their cap (their cells end in "…"
// and show the whole text as a tool tip), so that the figures on the right
// stay in view on a laptop screen.
void fitRegisterColumns(QTableView *view, const QList<QPair<int, int>> &capped);

} // namespace orvanta::staffpage
