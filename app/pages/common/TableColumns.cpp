#include "app/pages/common/TableColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QSet>
#include <QTableView>

#include <algorithm>

namespace orvanta {

namespace {

// Below this a free text shows too little to be recognised.
constexpr int kReadableFloor = 110;

// Narrows `columns` by `excess` pixels between them: the widest give way
// first, down to one common width, none below `floorOf` its own.
template <typename Floor>
void narrowColumnsBy(QHeaderView *header, const QList<int> &columns, int excess, Floor floorOf)
{
    const auto widthAt = [&](int column, int level) {
        return std::max(floorOf(column), std::min(header->sectionSize(column), level));
    };
    const auto givenUpAt = [&](int level) {
        int given = 0;
        for (const int column : columns)
            given += header->sectionSize(column) - widthAt(column, level);
        return given;
    };
    // The highest common width at which the columns give up enough.
    int low = 0;
    int high = 0;
    for (const int column : columns)
        high = std::max(high, header->sectionSize(column));
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (givenUpAt(middle) >= excess)
            low = middle;
        else
            high = middle - 1;
    }
    for (const int column : columns)
        header->resizeSection(column, widthAt(column, low));
}

class ColumnsInView : public QObject
{
public:
    ColumnsInView(QTableView *table, const QList<int> &narrowable)
        : QObject(table)
        , m_table(table)
        , m_narrowable(narrowable)
    {
        setObjectName(QStringLiteral("columnsInView"));
        QHeaderView *header = table->horizontalHeader();
        // Only an interactive column takes the width it is given.
        for (const int column : narrowable)
            header->setSectionResizeMode(column, QHeaderView::Interactive);
        connect(header, &QHeaderView::sectionResized, this, [this](int section) {
            // A drag on the header is the user's choice, kept from then on;
            // the page sizing its columns to their contents is not.
            if (!m_fitting && m_dragging && m_narrowable.contains(section))
                m_userSized.insert(section);
        });
        header->viewport()->installEventFilter(this);
        table->viewport()->installEventFilter(this);
    }

    void fit()
    {
        // A scroll bar that comes or goes while the columns change resizes
        // the viewport again: that resize is this fit's own.
        if (m_fitting)
            return;
        m_fitting = true;
        QHeaderView *header = m_table->horizontalHeader();
        // The columns that size themselves to their contents do so now, not
        // after this fit has read their old widths.
        QMetaObject::invokeMethod(header, "resizeSections");
        QList<int> free;
        for (const int column : std::as_const(m_narrowable)) {
            if (column < header->count() && !header->isSectionHidden(column)
                && !m_userSized.contains(column)) {
                m_table->resizeColumnToContents(column);
                free << column;
            }
        }
        const int room = m_table->viewport()->width();
        int needed = 0;
        int lastShown = -1;
        for (int section = 0; section < header->count(); ++section) {
            if (!header->isSectionHidden(section))
                lastShown = section;
        }
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            // A stretching column takes what is left: it is left what its
            // heading and its contents need.
            const bool stretches = header->sectionResizeMode(section) == QHeaderView::Stretch
                || (header->stretchLastSection() && section == lastShown);
            needed += stretches ? std::max({kReadableFloor, header->sectionSizeHint(section),
                          static_cast<QAbstractItemView *>(m_table)->sizeHintForColumn(section)})
                                : header->sectionSize(section);
        }
        const int excess = needed - room;
        if (room > 0 && excess > 0 && !free.isEmpty()) {
            // The widest give up first, none below its floor.
            narrowColumnsBy(header, free, excess,
                [header](int column) { return std::max(kReadableFloor, header->sectionSizeHint(column)); });
        }
        fitTheRest(room);
        m_fitting = false;
    }

    // The narrowable columns at their floors may still leave the table
    // wider than its view where the other columns are long too (a large
    // school's learner names and outcomes at 1024 px): the last column then
    // stood past the right edge and the stretching one was cut to
    // "Diagnos…". Then every other column the program sized gives up width
    // as well, the widest first, none below its whole heading, and the
    // stretching column is left at least its heading and a readable width.
    // A column the user dragged keeps its width; every cell cut keeps its
    // whole text as its tip.
    void fitTheRest(int room)
    {
        QHeaderView *header = m_table->horizontalHeader();
        if (room <= 0)
            return;
        int needed = 0;
        QList<int> others;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            if (header->sectionResizeMode(section) == QHeaderView::Stretch) {
                needed += std::max(kReadableFloor, header->sectionSizeHint(section));
                continue;
            }
            needed += header->sectionSize(section);
            if (header->sectionResizeMode(section) == QHeaderView::Interactive && !m_userSized.contains(section)
                && !m_narrowable.contains(section))
                others << section;
        }
        const int excess = needed - room;
        if (excess <= 0 || others.isEmpty())
            return;
        narrowColumnsBy(header, others, excess, [header](int column) { return header->sectionSizeHint(column); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_table->viewport() && event->type() == QEvent::Resize)
            fit();
        else if (watched == m_table->horizontalHeader()->viewport()) {
            if (event->type() == QEvent::MouseButtonPress)
                m_dragging = true;
            else if (event->type() == QEvent::MouseButtonRelease)
                m_dragging = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView *m_table;
    QList<int> m_narrowable;
    QSet<int> m_userSized;
    bool m_fitting = false;
    // A mouse button is down on the header: a resize now is the user's.
    bool m_dragging = false;
};

} // namespace

void startColumnAt(QTableView *table, int column, int width)
{
    QHeaderView *header = table->horizontalHeader();
    header->setSectionResizeMode(column, QHeaderView::Interactive);
    table->setColumnWidth(column, qMax(width, header->sectionSizeHint(column)));
}

namespace {

ColumnsInView *columnsInViewOf(QTableView *table)
{
    return dynamic_cast<ColumnsInView *>(
        table->findChild<QObject *>(QStringLiteral("columnsInView"), Qt::FindDirectChildrenOnly));
}

} // namespace

void keepColumnsInView(QTableView *table, const QList<int> &narrowable)
{
    if (!columnsInViewOf(table))
        new ColumnsInView(table, narrowable);
}

void fitColumnsInView(QTableView *table)
{
    if (ColumnsInView *columns = columnsInViewOf(table))
        columns->fit();
}

} // namespace orvanta
