#pragma once

#include "core/records/Records.h"
#include "core/ui/KeptChoice.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QLabel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <type_traits>
#include <utility>

class QAbstractItemView;

namespace orvanta {

template <typename Record, typename = void> struct FinanceRecordHasId : std::false_type
{ };
template <typename Record>
struct FinanceRecordHasId<Record, std::void_t<decltype(std::declval<const Record &>().id)>> : std::true_type
{ };

// The tables of the finance page hold thousands of records (the fee ledger of
// a school runs to hundreds of thousands of rows, its vouchers and store
// movements to tens of thousands). One item per cell made every fill and
// every keystroke rebuild them cell by cell; these models keep the records
// as read and give each cell's text only when the view paints it. Row i of a
// model is record i of its list.
template <typename Record> class FinanceRecordModel : public QAbstractTableModel
{
public:
    FinanceRecordModel(const QStringList &headers, QObject *parent)
        : QAbstractTableModel(parent)
        , m_headers(headers)
    { }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // A heading cut by a narrow column shows whole when pointed at.
        if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            && section >= 0 && section < m_headers.size())
            return m_headers.at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_headers.size())
            return {};
        // A row is its record's: a reload chooses again the record the
        // user chose, wherever its row went (KeptChoice).
        if (role == KeptChoice::KeyRole) {
            if constexpr (FinanceRecordHasId<Record>::value) {
                if (index.column() == 0 && m_rows.at(index.row()).id > 0)
                    return m_rows.at(index.row()).id;
            }
            return {};
        }
        // A cut cell shows its whole text when pointed at.
        if (role == Qt::ToolTipRole)
            role = Qt::DisplayRole;
        return cell(m_rows.at(index.row()), index.column(), role);
    }

    // Puts the rows in place in one step.
    void setRows(QList<Record> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // Adds rows at the end (the next page of a long list).
    void appendRows(const QList<Record> &rows)
    {
        if (rows.isEmpty())
            return;
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
        m_rows.append(rows);
        endInsertRows();
    }
    const QList<Record> &rows() const { return m_rows; }
    const Record *recordAt(int row) const
    {
        return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
    }

protected:
    virtual QVariant cell(const Record &record, int column, int role) const = 0;

    QStringList m_headers;
    QList<Record> m_rows;
};

// The fee ledger: receipt, date, learner, grade, type, channel, votehead, amount.
class FeeLedgerModel : public FinanceRecordModel<FeeTransactionRecord>
{
public:
    explicit FeeLedgerModel(const QString &currencySymbol, QObject *parent);
    // The theme whose colours the type column takes.
    void setDark(bool dark) { m_dark = dark; }

protected:
    QVariant cell(const FeeTransactionRecord &tx, int column, int role) const override;

private:
    bool m_dark = false;
};

// The fee structure: grade, term and year, votehead, amount.
class FeeStructureModel : public FinanceRecordModel<FeeStructureRecord>
{
public:
    explicit FeeStructureModel(const QString &currencySymbol, QObject *parent);

protected:
    QVariant cell(const FeeStructureRecord &line, int column, int role) const override;
};

// The expense vouchers, with their status in green or red.
class ExpenseVoucherModel : public FinanceRecordModel<SchoolExpenseRecord>
{
public:
    explicit ExpenseVoucherModel(const QString &currencySymbol, QObject *parent);
    void setDark(bool dark) { m_dark = dark; }

protected:
    QVariant cell(const SchoolExpenseRecord &voucher, int column, int role) const override;

private:
    bool m_dark = false;
};

// The vouchers a search keeps: its text anywhere in the number, payee,
// reference or notes, whatever the case.
class ExpenseSearchProxy : public QSortFilterProxyModel
{
public:
    explicit ExpenseSearchProxy(QObject *parent);
    void setSearch(const QString &text);
    const QString &search() const { return m_search; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_search;
};

// The store's movements, newest first.
class StoreMovementModel : public FinanceRecordModel<InventoryTxRecord>
{
public:
    explicit StoreMovementModel(QObject *parent);
    void setDark(bool dark) { m_dark = dark; }

protected:
    QVariant cell(const InventoryTxRecord &tx, int column, int role) const override;

private:
    bool m_dark = false;
};

// The lines of a mobile-money statement with their matches; only the
// votehead of a line is the user's to change.
class StatementMatchModel : public FinanceRecordModel<MpesaStatementRow>
{
public:
    static constexpr int voteheadColumn = 7;
    static constexpr int statusColumn = 8;

    StatementMatchModel(const QString &currencyCode, QObject *parent);

    // The lines with what a posting would do with each (one verdict per
    // line), so that a receipt repeated in the statement shows as a repeat.
    void setLines(QList<MpesaStatementRow> lines, QList<MpesaLineVerdict> verdicts);

    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

protected:
    QVariant cell(const MpesaStatementRow &row, int column, int role) const override;

private:
    QList<MpesaLineVerdict> m_verdicts;
};

// A line over an empty table that says what the table will hold and how to
// add its first row; it hides itself while the table has rows.
class FinanceEmptyTableNote : public QLabel
{
public:
    FinanceEmptyTableNote(QAbstractItemView *view, const QString &text);
    // Another text for the present emptiness (a search that matched nothing).
    void setNote(const QString &text);
    // Shows or hides the note by the rows the view now holds.
    void follow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QAbstractItemView *m_view;
};

} // namespace orvanta
