#include "app/pages/common/TableColumns.h"

#include "core/ui/PlainToolTips.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace orvanta {

namespace {

// Below this a free text shows too little to be recognised.
constexpr int kReadableFloor = 110;

// How many rows of a column are read to tell what it holds.
constexpr int kSampledRows = 40;

// Up to this many rows changed, added or removed at once are measured on
// their own against the widths the last fit gave; more are fitted whole.
constexpr int kMeasuredChangedRows = 64;

// A fit after a change measures its columns' cells in turns of the event
// loop of about this long (a column at least), then fits at once from what
// they measured: a large school's list measured in one piece held the
// window 40 ms and more, at a theme switch and through its fill.
constexpr int kMeasureTurnMs = 8;
// A measure the rows changed under this many times (a list that fills in
// slices of its own) is done whole at its next turn, as the fit was.
constexpr int kMeasureRestarts = 3;

// An amount ("KES 62,000.00", "USh 1,500", "-250.50") or a code the school
// hands out or reads off a paper ("ADM-2026-010", "RCT-2026-0001",
// "STF-002"): cut, it reads as another amount or another record ("KES
// 62,00…", "ADM-20…").
bool moneyOrIdentifier(const QString &text)
{
    // The amount as the desk's own locale writes it (money is formatted
    // with the system's locale): grouped by a comma, a point, a space of
    // any width or an apostrophe, its decimals after a point or a comma,
    // in any script's digits ("KES 1,000.00", "FCFA 1 000,00", "EUR
    // 1.000,00", "CHF 1'000.00", "INR 1,00,000.00"), after a symbol of
    // the school's choosing, points inside it ("د.إ", "Sh.So."). Only
    // "1,000.00" was taken before: a francophone desk's fee columns were
    // cut.
    static const QRegularExpression money(
        QStringLiteral("^(?:[A-Z]{3}|[^\\d\\s.,-]{1,4}(?:\\.[^\\d\\s.,-]{1,4}){0,2}\\.?)?\\s*["
                       "\u061c\u200e\u200f]*[-\u2212]?\\s*\\d"
                       "(?:[\\d.,'\u2019\u066b\u066c\\s\u00a0\u202f]*\\d)?"
                       "(?:\\s*(?:CR|DR|Cr|Dr))?$"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression identifier(QStringLiteral("^[A-Z]{2,6}[-/][A-Z0-9][A-Z0-9/-]*$"));
    // A number a school writes in digits and strokes or dashes ("2026/0123",
    // "12345/2024"): cut, "2026/01…" is another learner's.
    static const QRegularExpression numbered(QStringLiteral("^\\d+(?:[-/]\\d+)+$"));
    return money.match(text).hasMatch() || identifier.match(text).hasMatch()
        || numbered.match(text).hasMatch();
}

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

// How the rule treats a column of a fitted table.
enum class Kind {
    Held,       // the page fixed it, or the user dragged it: its width stands
    Stretches,  // it takes what the others leave
    Narrowable, // a long free text: gives way first
    Contents,   // sized to its cells, may give way down to its heading
    Given,      // the width the page gave it, may give way down to its heading
};

class ColumnsInView : public QObject
{
public:
    ColumnsInView(QTableView *table, const QList<int> &narrowable)
        : QObject(table)
        , m_table(table)
        , m_tableObject(table)
        , m_narrowable(narrowable)
    {
        setObjectName(QStringLiteral("columnsInView"));
        QHeaderView *header = table->horizontalHeader();
        // Only an interactive column takes the width it is given.
        for (const int column : narrowable)
            header->setSectionResizeMode(column, QHeaderView::Interactive);
        connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
            if (m_fitting)
                return;
            // A drag of a column's edge on the header is the user's choice,
            // kept from then on; only the column whose edge is held is the
            // user's (a stretching one Qt widens beside it, and what a
            // reload sizes while a button is down, are not).
            if (section == m_pressedEdge) {
                m_userSized.insert(section, size);
                return;
            }
            // A reload that sizes a column the user sized: the user's width
            // is put back.
            if (m_userSized.contains(section)) {
                fitSoon();
                return;
            }
            // The page sizing its columns at a reload is the page's width,
            // the one the fit starts from, now and next time.
            if (kindOf(section, lastShownSection()) == Kind::Stretches)
                return;
            m_given.insert(section, size);
            fitSoon();
        });
        connect(header, &QHeaderView::sectionCountChanged, this, &ColumnsInView::fitSoon);
        // Qt measures the rows on screen first: scrolled, they are others.
        connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { dropMeasures(); });
        // Rows hidden or shown again (a search) between the turns of a
        // measure: the rows it reads are others, or a fit that ends after
        // the search keeps the width of rows no longer shown.
        connect(
            table->verticalHeader(), &QHeaderView::sectionResized, this, [this](int, int before, int now) {
                if ((before == 0) != (now == 0))
                    dropMeasures();
            });
        header->viewport()->installEventFilter(this);
        header->installEventFilter(this);
        table->viewport()->installEventFilter(this);
        table->installEventFilter(this);
        followModel();
    }

    // A page that names its free texts after the window took the table in.
    void addNarrowable(const QList<int> &narrowable)
    {
        for (const int column : narrowable) {
            if (!m_narrowable.contains(column))
                m_narrowable << column;
            m_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Interactive);
        }
    }

    Kind kindOf(int section, int lastShown) const
    {
        const QHeaderView *header = m_table->horizontalHeader();
        if (m_userSized.contains(section))
            return Kind::Held;
        if (header->sectionResizeMode(section) == QHeaderView::Stretch || m_held.contains(section)
            || (header->stretchLastSection() && section == lastShown))
            return Kind::Stretches;
        if (m_narrowable.contains(section))
            return Kind::Narrowable;
        if (m_contents.contains(section)
            || header->sectionResizeMode(section) == QHeaderView::ResizeToContents)
            return Kind::Contents;
        if (header->sectionResizeMode(section) == QHeaderView::Interactive)
            return Kind::Given;
        return Kind::Held;
    }

    // The least width a column takes under the rule.
    int floorOf(int section, Kind kind) const
    {
        const QHeaderView *header = m_table->horizontalHeader();
        switch (kind) {
        case Kind::Held:
            return header->sectionSize(section);
        case Kind::Stretches:
        case Kind::Narrowable: {
            // A readable width, as far as the cells need one: an empty
            // register's notes need no more than their heading. Measured
            // once in a fit.
            if (m_fitting) {
                if (const auto known = m_floors.constFind(section); known != m_floors.cend())
                    return *known;
            }
            const int floor
                = std::max(header->sectionSizeHint(section), std::min(kReadableFloor, contentsOf(section)));
            if (m_fitting)
                m_floors.insert(section, floor);
            return floor;
        }
        case Kind::Contents:
        case Kind::Given:
            // Money and identifiers stay whole: the table scrolls sooner
            // than it shows an amount or a number cut.
            // Measured once in a fit, as the readable floors are: the
            // narrowing asks a column's floor at every step of its search,
            // and each measure reads up to a thousand rows' cells (a theme
            // switch on a large school's learner list spent a quarter of a
            // second here).
            if (keptWhole(section)) {
                if (m_fitting) {
                    if (const auto known = m_floors.constFind(section); known != m_floors.cend())
                        return *known;
                }
                // Qt measures the rows on screen first: a value on screen
                // is whole.
                const int floor = std::max(header->sectionSizeHint(section), contentsOf(section));
                if (m_fitting)
                    m_floors.insert(section, floor);
                return floor;
            }
            break;
        }
        return header->sectionSizeHint(section);
    }

    // What the cells of `section` need, as Qt measures them (the rows on
    // screen first, then as many as the header's precision): read once in
    // a fit, where the contents, the floor and what the columns need each
    // asked it again (a tenth of a second on a large school's list at a
    // theme switch).
    int contentsOf(int section) const
    {
        if (m_fitting) {
            if (const auto known = m_contentsWidths.constFind(section); known != m_contentsWidths.cend())
                return *known;
        }
        const int width = static_cast<QAbstractItemView *>(m_table)->sizeHintForColumn(section);
        if (m_fitting)
            m_contentsWidths.insert(section, width);
        return width;
    }

    // The column as wide as its cells or its heading, whichever is wider,
    // as the table's own sizing to contents makes it.
    void sizeToContents(int section)
    {
        QHeaderView *header = m_table->horizontalHeader();
        const int heading = header->isHidden() ? 0 : header->sectionSizeHint(section);
        header->resizeSection(section, std::max(contentsOf(section), heading));
    }

    // Whether every cell of the column read (its first rows) is an amount
    // or an identifier; a column of no such cells is not.
    bool keptWhole(int section) const
    {
        if (m_fitting) {
            if (const auto known = m_whole.constFind(section); known != m_whole.cend())
                return *known;
        }
        const QAbstractItemModel *model = m_table->model();
        bool whole = false;
        if (model) {
            const int rows = std::min(model->rowCount(), kSampledRows);
            for (int row = 0; row < rows; ++row) {
                const QString text = model->index(row, section).data(Qt::DisplayRole).toString().trimmed();
                if (text.isEmpty())
                    continue;
                whole = moneyOrIdentifier(text);
                if (!whole)
                    break;
            }
        }
        if (m_fitting)
            m_whole.insert(section, whole);
        return whole;
    }

    int leastWidth() const
    {
        const QHeaderView *header = m_table->horizontalHeader();
        const int lastShown = lastShownSection();
        int least = 0;
        for (int section = 0; section < header->count(); ++section) {
            if (!header->isSectionHidden(section))
                least += floorOf(section, kindOf(section, lastShown));
        }
        return least;
    }

    void fit()
    {
        // A scroll bar that comes or goes while the columns change resizes
        // the viewport again: that resize is this fit's own.
        if (m_fitting) {
            // The room changed under the fit (a scroll bar came or went):
            // fitted again for the room left.
            m_refit = true;
            return;
        }
        m_fitting = true;
        m_refit = false;
        QElapsedTimer cost;
        cost.start();
        m_floors.clear();
        m_whole.clear();
        m_measured.clear();
        // What the turns before measured, nothing having changed since.
        m_contentsWidths = std::exchange(m_premeasured, {});
        m_planned = false;
        followModel();
        QHeaderView *header = m_table->horizontalHeader();
        // Stretching again where the last fit had to hold them.
        for (const int section : std::as_const(m_held))
            header->setSectionResizeMode(section, QHeaderView::Stretch);
        m_held.clear();
        // The columns that size themselves to their contents do so now, not
        // after this fit has read their old widths; from here on the fit
        // sizes them, so that they may give way.
        QMetaObject::invokeMethod(header, "resizeSections");
        for (int section = 0; section < header->count(); ++section) {
            if (header->sectionResizeMode(section) == QHeaderView::ResizeToContents) {
                m_contents.insert(section);
                header->setSectionResizeMode(section, QHeaderView::Interactive);
            }
        }
        const int lastShown = lastShownSection();
        QList<int> free;
        QList<int> others;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            switch (kindOf(section, lastShown)) {
            case Kind::Narrowable:
                sizeToContents(section);
                m_measured.insert(section, header->sectionSize(section));
                free << section;
                break;
            case Kind::Contents:
                // Measured from the rows on screen on: a large table
                // measures a few rows around them only, and is fitted again
                // when others come on screen (checkShownWhole).
                sizeToContents(section);
                m_measured.insert(section, header->sectionSize(section));
                others << section;
                break;
            case Kind::Given: {
                // Back to the page's width: a wider window gives back what a
                // narrower one took. Never below the whole heading: a page
                // sizes its columns by the headings of the theme it was
                // built in, and the other theme draws them wider.
                const auto given = m_given.constFind(section);
                const int width = given != m_given.cend() ? *given : header->sectionSize(section);
                if (given == m_given.cend())
                    m_given.insert(section, width);
                const int whole = std::max(width, header->sectionSizeHint(section));
                if (header->sectionSize(section) != whole)
                    header->resizeSection(section, whole);
                others << section;
                break;
            }
            case Kind::Stretches:
                // A stretching last column is never drawn narrower than the
                // width last given it, even where that pushes it past the
                // edge: it is given its floor, and stretches from there.
                if (header->sectionResizeMode(section) != QHeaderView::Stretch && !m_held.contains(section))
                    header->resizeSection(section, floorOf(section, Kind::Stretches));
                break;
            case Kind::Held:
                if (const auto user = m_userSized.constFind(section);
                    user != m_userSized.cend() && header->sectionSize(section) != *user)
                    header->resizeSection(section, *user);
                break;
            }
        }
        const int room = m_table->viewport()->width();
        // First the free texts give way, so far that a stretching column
        // keeps its contents; then every column the program sized, so far
        // that the stretching one keeps its heading and a readable width.
        const int excess = needed(lastShown, true) - room;
        if (room > 0 && excess > 0 && !free.isEmpty()) {
            narrowColumnsBy(header, free, excess,
                [this, lastShown](int column) { return floorOf(column, kindOf(column, lastShown)); });
        }
        const int rest = needed(lastShown, false) - room;
        if (room > 0 && rest > 0 && !others.isEmpty()) {
            narrowColumnsBy(header, others, rest,
                [this, lastShown](int column) { return floorOf(column, kindOf(column, lastShown)); });
        }
        // An amount or identifier on screen wider than the page's width (a
        // value come since, another list shown in the same table) is shown
        // whole: the width grows for it. A column narrowed above was given
        // its floor, which measured the rows on screen first.
        for (const int section : std::as_const(others)) {
            if (kindOf(section, lastShown) != Kind::Given || m_floors.contains(section)
                || !keptWhole(section))
                continue;
            if (const int shown = widestOnScreen(section); shown > header->sectionSize(section))
                header->resizeSection(section, shown);
        }
        // Where even the floors do not fit, the table scrolls; a stretching
        // column would be squeezed to a sliver there ("DEMIC Y"): it is
        // held at its floor instead, its heading whole.
        if (room > 0 && needed(lastShown, false) > room) {
            for (int section = 0; section < header->count(); ++section) {
                if (header->isSectionHidden(section)
                    || header->sectionResizeMode(section) != QHeaderView::Stretch)
                    continue;
                header->setSectionResizeMode(section, QHeaderView::Interactive);
                header->resizeSection(section, floorOf(section, Kind::Stretches));
                m_held << section;
            }
        }
        m_keptShown.clear();
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            const Kind kind = kindOf(section, lastShown);
            if ((kind == Kind::Contents || kind == Kind::Given) && keptWhole(section))
                m_keptShown << section;
        }
        m_shownKey = shownKey();
        // What the columns of amounts and identifiers were read as, for a
        // change of a few rows to be told apart from one that turns them.
        m_wholeAtFit.clear();
        for (int section = 0; section < header->count(); ++section) {
            const Kind kind = kindOf(section, lastShown);
            if (kind == Kind::Contents || kind == Kind::Given)
                m_wholeAtFit.insert(section, keptWhole(section));
        }
        m_fitting = false;
        m_measureRestarts = 0;
        m_fitHidden = false;
        // The fit's cost counts the turns that measured ahead for it: the
        // wait before the next fit is what keeps a row fed each turn from
        // measuring the whole list again each time.
        m_fitCostMs = cost.elapsed() + std::exchange(m_measuredAheadMs, 0);
        m_sinceFit.start();
        m_stale = false;
        m_fittedRoom = room;
        if (m_refit && m_table->viewport()->width() != room)
            fitSoon();
    }

    // A fit after the rows have changed, once for a burst of changes. A
    // model fed a row at a time, each in a turn of its own, would be
    // fitted after each, every fit measuring up to a thousand rows a
    // column: the next fit waits until four times the last fit's cost has
    // passed since it ended, so that fitting takes at most a fifth of the
    // window's time.
    void fitSoon() { fitSoonKeeping(false); }
    // `measuresStand`: the change leaves what was measured ahead as it was.
    void fitSoonKeeping(bool measuresStand)
    {
        m_stale = true;
        if (!measuresStand)
            dropMeasures();
        if (m_pending)
            return;
        m_pending = true;
        const qint64 wait = m_sinceFit.isValid() ? 4 * m_fitCostMs - m_sinceFit.elapsed() : 0;
        QTimer::singleShot(int(std::clamp<qint64>(wait, 0, 1000)), this, [this] { continueFit(); });
    }

    // The next turn of a fit asked for: its columns measured a turn at a
    // time, then the fit. A hidden table fits only when its fit was asked
    // for while hidden (a page laid out at a theme switch's catch-up);
    // another waits to be shown.
    void continueFit()
    {
        m_pending = false;
        if (!m_stale || (!m_table->isVisible() && !m_fitHidden))
            return;
        if (!measureAhead(m_measureRestarts >= kMeasureRestarts ? -1 : kMeasureTurnMs)) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] { continueFit(); });
            return;
        }
        fit();
    }

    // The rows the table's own measure of a column reads (its sizing to
    // contents), in its order: those on screen, then outwards from them in
    // turn, as many as the header's precision; a hidden table's from the
    // top. Measured a slice at a time, a column needs what that measure
    // gives in one piece.
    QList<int> rowsToMeasure() const
    {
        QList<int> rows;
        const QAbstractItemModel *model = m_table->model();
        if (!model)
            return rows;
        const QHeaderView *vertical = m_table->verticalHeader();
        const int most = m_table->horizontalHeader()->resizeContentsPrecision();
        const int top = std::max(0, vertical->visualIndexAt(0));
        int bottom = vertical->visualIndexAt(m_table->viewport()->height());
        if (!m_table->isVisible() || bottom == -1)
            bottom = model->rowCount() - 1;
        int row = top;
        for (; row <= bottom; ++row) {
            const int logical = vertical->logicalIndex(row);
            if (vertical->isSectionHidden(logical))
                continue;
            rows << logical;
            if (int(rows.size()) == most)
                break;
        }
        const int last = model->rowCount() - 1;
        int above = top;
        int below = row - 1;
        int taken = most == 0 || last == -1 ? 0 : int(rows.size());
        while (taken != most && (above > 0 || below < last)) {
            int logical = -1;
            if ((taken % 2 && above > 0) || below == last) {
                while (above > 0) {
                    const int candidate = vertical->logicalIndex(--above);
                    if (!vertical->isSectionHidden(candidate)) {
                        logical = candidate;
                        break;
                    }
                }
            } else {
                while (below < last) {
                    const int candidate = vertical->logicalIndex(++below);
                    if (!vertical->isSectionHidden(candidate)) {
                        logical = candidate;
                        break;
                    }
                }
            }
            if (logical < 0)
                continue;
            rows << logical;
            ++taken;
        }
        return rows;
    }

    // What the cell at `row` of `section` needs, with the widget shown in
    // it, as the table's own measure reads it.
    int cellNeeds(int row, int section, int widest) const
    {
        const QModelIndex index = m_table->model()->index(row, section);
        if (QWidget *shown = m_table->indexWidget(index))
            widest = std::clamp(
                std::max(widest, shown->sizeHint().width()), shown->minimumWidth(), shown->maximumWidth());
        return std::max(widest, m_table->sizeHintForIndex(index).width());
    }

    // Measures, for about `budgetMs` (a few rows at least; all of it when
    // negative), the cells of the columns the next fit reads, a column's
    // rows in slices; true once every one is measured.
    bool measureAhead(int budgetMs)
    {
        QElapsedTimer clock;
        clock.start();
        const auto spent = qScopeGuard([this, &clock] { m_measuredAheadMs += clock.elapsed(); });
        if (!m_table->model())
            return true;
        m_table->ensurePolished();
        if (!m_planned) {
            m_planned = true;
            m_planRows = rowsToMeasure();
            m_planNext = 0;
            m_planWidest = 0;
            m_planSection = -1;
        }
        const QHeaderView *header = m_table->horizontalHeader();
        const int lastShown = lastShownSection();
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section) || m_premeasured.contains(section))
                continue;
            const Kind kind = kindOf(section, lastShown);
            if (kind == Kind::Held || (kind == Kind::Given && !keptWhole(section)))
                continue;
            if (m_planSection != section) {
                m_planSection = section;
                m_planNext = 0;
                m_planWidest = 0;
            }
            while (m_planNext < m_planRows.size()) {
                m_planWidest = cellNeeds(m_planRows.at(m_planNext++), section, m_planWidest);
                if (budgetMs >= 0 && m_planNext % 16 == 0 && clock.elapsed() >= budgetMs)
                    return false;
            }
            m_premeasured.insert(section, m_table->showGrid() ? m_planWidest + 1 : m_planWidest);
            m_planSection = -1;
        }
        return true;
    }

    // Whether rows changed from `first` on leave every row a measure ahead
    // reads where it was: it reads as many as it may, all before them (a
    // large list filling in slices of its own adds its rows after them).
    bool measuredRowsStand(int first) const
    {
        const int most = m_table->horizontalHeader()->resizeContentsPrecision();
        if (!m_planned || most <= 0 || m_planRows.size() < most || m_table->verticalHeader()->sectionsMoved())
            return false;
        return std::all_of(m_planRows.cbegin(), m_planRows.cend(), [first](int row) { return row < first; });
    }

    // The rows, the look or the rows on screen changed: what was measured
    // ahead no longer holds.
    void dropMeasures()
    {
        if (!m_planned)
            return;
        m_planned = false;
        m_premeasured.clear();
        ++m_measureRestarts;
    }

    // A few rows changed in place, added or removed (a reload of the rows a
    // phone wrote): those rows alone are measured, and the table is fitted
    // again only where one of them needs more than its column holds, or
    // turns what a column of amounts or identifiers is read as. Each fit
    // measures up to a thousand rows a column, a tenth of a second of the
    // window's thread on a large list, for a change that fits where it is.
    // Rows gone need no more room; their columns narrow at the next fit.
    void rowsChanged(int first, int last, bool removed)
    {
        const QAbstractItemModel *model = m_table->model();
        if (m_stale || m_pending || !m_sinceFit.isValid() || !model || !m_table->isVisible()
            || last - first + 1 > kMeasuredChangedRows || m_table->viewport()->width() != m_fittedRoom) {
            fitSoonKeeping(measuredRowsStand(first));
            return;
        }
        const QHeaderView *header = m_table->horizontalHeader();
        const int lastShown = lastShownSection();
        const int grid = m_table->showGrid() ? 1 : 0;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            const Kind kind = kindOf(section, lastShown);
            if (kind == Kind::Held)
                continue;
            if (first < kSampledRows && (kind == Kind::Contents || kind == Kind::Given)
                && keptWhole(section) != m_wholeAtFit.value(section)) {
                fitSoon();
                return;
            }
            // A column the page gave its width keeps it whatever its cells
            // hold, unless it holds amounts or identifiers.
            if (removed || (kind == Kind::Given && !m_wholeAtFit.value(section)))
                continue;
            // The contents the fit started from: a column that gave way was
            // narrowed from them (a stretching one was held to them), and
            // is alike while no cell needs more than they did.
            const int room = kind == Kind::Given ? header->sectionSize(section)
                                                 : std::max(header->sectionSize(section),
                                                     m_measured.value(section, header->sectionSize(section)));
            for (int row = first; row <= std::min(last, model->rowCount() - 1); ++row) {
                if (m_table->sizeHintForIndex(model->index(row, section)).width() + grid > room) {
                    fitSoon();
                    return;
                }
            }
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The table's own destructor has run while its widgets still send
        // events (the viewport and header hidden as they go): nothing of the
        // table may be asked then. Its type is asked through QObject, whose
        // type information outlives the table's part.
        if (!qobject_cast<QTableView *>(m_tableObject))
            return false;
        QHeaderView *header = m_table->horizontalHeader();
        if (watched == m_table->viewport() && event->type() == QEvent::Resize) {
            // Other rows on screen: measured again.
            dropMeasures();
            // The fit is of widths: a viewport only taller or shorter (the
            // header's new font at a theme switch, a bar below) has the
            // same room, and what else may be due waits for the next fit
            // rather than holding the change that resized it (a theme
            // switch on a large list spent 40 ms here).
            const auto *resized = static_cast<QResizeEvent *>(event);
            if (resized->size().width() == resized->oldSize().width() && resized->oldSize().isValid()
                && m_fittedRoom == resized->size().width()) {
                fitSoon();
            } else if (!m_table->isVisible()) {
                // A hidden table laid out (a page at a theme switch's
                // catch-up) fits in turns of its own, or at once when it
                // is shown before they end: in one piece it held the
                // catch-up's step 40 ms and more.
                m_fitHidden = true;
                fitSoon();
            } else {
                fit();
            }
        } else if (watched == m_table->viewport() && event->type() == QEvent::Paint
            && m_table->model() != m_model) {
            // A model set anew: its rows are followed, and fitted.
            followModel();
            fitSoon();
        } else if (watched == m_table->viewport() && event->type() == QEvent::Paint) {
            checkShownWhole();
        } else if (watched == m_table && event->type() == QEvent::Show) {
            // A page shown again as it was left needs no new fit: only one
            // whose rows, model, look or width changed while hidden. One
            // whose fit was under way while hidden fits now, before it is
            // painted.
            if (m_fitHidden && m_pending && m_stale) {
                measureAhead(-1);
                fit();
            } else if (m_stale || m_table->viewport()->width() != m_fittedRoom) {
                fitSoon();
            }
        } else if ((watched == m_table || watched == header)
            && (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange))
            // A theme or a font of other sizes: the headings and cells need
            // other widths.
            fitSoon();
        else if (watched == header->viewport()) {
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
                m_pressedEdge = edgeAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            else if (event->type() == QEvent::MouseButtonRelease)
                m_pressedEdge = -1;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The rows on screen, and the widths of the columns kept whole.
    QList<int> shownKey() const
    {
        const QHeaderView *rows = m_table->verticalHeader();
        QList<int> key{rows->visualIndexAt(0), rows->visualIndexAt(m_table->viewport()->height() - 1),
            rows->length(), m_table->model() ? m_table->model()->rowCount() : 0};
        for (const int section : std::as_const(m_keptShown))
            key << m_table->horizontalHeader()->sectionSize(section);
        return key;
    }

    // What the cells of `section` on screen need whole (a large table's
    // columns are measured by a few rows around those on screen when it
    // is fitted, not all of them).
    int widestOnScreen(int section) const
    {
        const QAbstractItemModel *model = m_table->model();
        if (!model || model->rowCount() == 0)
            return 0;
        const int top = std::max(0, m_table->rowAt(0));
        int bottom = m_table->rowAt(m_table->viewport()->height() - 1);
        if (bottom < 0)
            bottom = model->rowCount() - 1;
        // A viewport taller than any screen's rows: the rest is measured
        // by the fit's own measure.
        bottom = std::min(bottom, top + 400);
        const QAbstractItemView *view = m_table;
        int widest = 0;
        for (int row = top; row <= bottom; ++row) {
            if (m_table->isRowHidden(row))
                continue;
            widest = std::max(widest, view->sizeHintForIndex(model->index(row, section)).width());
        }
        return widest > 0 && m_table->showGrid() ? widest + 1 : widest;
    }

    // Rows scrolled into view, shown again or sorted there: an amount or
    // identifier column is fitted again when a cell now on screen needs
    // more than it has (a large table measured some rows only).
    void checkShownWhole()
    {
        if (m_fitting || m_pending || m_keptShown.isEmpty())
            return;
        // A fit measured every row when none is hidden and the rows are
        // within what it measures: nothing on screen was left out.
        const QHeaderView *rows = m_table->verticalHeader();
        const int precision = m_table->horizontalHeader()->resizeContentsPrecision();
        if (rows->hiddenSectionCount() == 0
            && (precision == -1 || (precision > 0 && rows->count() <= precision)))
            return;
        const QList<int> key = shownKey();
        if (key == m_shownKey)
            return;
        m_shownKey = key;
        for (const int section : std::as_const(m_keptShown)) {
            if (widestOnScreen(section) > m_table->horizontalHeader()->sectionSize(section)) {
                fitSoon();
                return;
            }
        }
    }

    // The column whose right edge (the header's grip) is at `at`, as the
    // header itself finds the column a press resizes; -1 for none.
    int edgeAt(const QPoint &at) const
    {
        const QHeaderView *header = m_table->horizontalHeader();
        const int position = at.x();
        int visual = header->visualIndexAt(position);
        if (visual < 0)
            return -1;
        const int section = header->logicalIndex(visual);
        const int start = header->sectionViewportPosition(section);
        const int grip = header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
        bool atStart = position < start + grip;
        bool atEnd = position > start + header->sectionSize(section) - grip;
        if (header->isRightToLeft())
            std::swap(atStart, atEnd);
        if (atEnd)
            return section;
        while (atStart && visual > 0) {
            const int before = header->logicalIndex(--visual);
            if (!header->isSectionHidden(before))
                return before;
        }
        return -1;
    }

    int lastShownSection() const
    {
        const QHeaderView *header = m_table->horizontalHeader();
        // The last in the order shown: a page may have moved its columns.
        for (int visual = header->count() - 1; visual >= 0; --visual) {
            const int section = header->logicalIndex(visual);
            if (!header->isSectionHidden(section))
                return section;
        }
        return -1;
    }

    // What the shown columns need: the stretching ones their floor, or
    // their contents as well.
    int needed(int lastShown, bool withContents) const
    {
        const QHeaderView *header = m_table->horizontalHeader();
        int sum = 0;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            const Kind kind = kindOf(section, lastShown);
            if (kind != Kind::Stretches) {
                sum += header->sectionSize(section);
                continue;
            }
            if (!withContents) {
                sum += floorOf(section, kind);
                continue;
            }
            const int contents = contentsOf(section);
            if (m_fitting)
                m_measured.insert(section, contents);
            sum += std::max(floorOf(section, kind), contents);
        }
        return sum;
    }

    // The rows' changes call for a new fit; a model set anew is followed.
    void followModel()
    {
        QAbstractItemModel *model = m_table->model();
        if (model == m_model)
            return;
        if (m_model)
            disconnect(m_model, nullptr, this, nullptr);
        m_model = model;
        if (!model)
            return;
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnsInView::fitSoon);
        connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                if (!parent.isValid())
                    rowsChanged(first, last, false);
            });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &parent, int first, int last) {
                if (!parent.isValid())
                    rowsChanged(first, last, true);
            });
        connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnsInView::fitSoon);
        connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                rowsChanged(topLeft.row(), bottomRight.row(), false);
            });
        connect(model, &QAbstractItemModel::headerDataChanged, this, &ColumnsInView::fitSoon);
    }

    QTableView *m_table;
    QObject *const m_tableObject;
    QPointer<QAbstractItemModel> m_model;
    QList<int> m_narrowable;
    // The columns the user dragged, at the width the user left them.
    QHash<int, int> m_userSized;
    // Columns that sized themselves to their contents before the fit took
    // them over.
    QSet<int> m_contents;
    // The width the page last gave each of its own columns.
    QHash<int, int> m_given;
    bool m_fitting = false;
    bool m_pending = false;
    // Something changed since the last fit; the room that fit had.
    bool m_stale = true;
    int m_fittedRoom = -1;
    // What the last fit cost, and the time since it ended.
    qint64 m_fitCostMs = 0;
    qint64 m_measuredAheadMs = 0;
    QElapsedTimer m_sinceFit;
    bool m_refit = false;
    // Stretching columns held at their floor while the table scrolls.
    QSet<int> m_held;
    // The readable floors measured in the fit under way.
    mutable QHash<int, int> m_floors;
    // The columns of amounts or identifiers, read in the fit under way.
    mutable QHash<int, bool> m_whole;
    // What each column's cells need, measured in the fit under way, and
    // measured ahead of it in the turns before.
    mutable QHash<int, int> m_contentsWidths;
    QHash<int, int> m_premeasured;
    // The rows a measure ahead reads, and where it stands: the column under
    // way, its next row and the widest cell so far.
    bool m_planned = false;
    QList<int> m_planRows;
    qsizetype m_planNext = 0;
    int m_planWidest = 0;
    int m_planSection = -1;
    // How often the rows changed under a measure ahead since the last fit.
    int m_measureRestarts = 0;
    // A fit asked for while the table was hidden (see continueFit).
    bool m_fitHidden = false;
    // The columns the last fit kept whole (sized to their contents or given
    // by the page), and the rows on screen it or the last look saw.
    QList<int> m_keptShown;
    QList<int> m_shownKey;
    // Each column's contents as the last fit measured them, before any gave
    // way; and which columns it read as amounts or identifiers.
    mutable QHash<int, int> m_measured;
    QHash<int, bool> m_wholeAtFit;
    // The column whose edge a button held down on the header drags: a
    // resize of it now is the user's.
    int m_pressedEdge = -1;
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
    if (ColumnsInView *columns = columnsInViewOf(table))
        columns->addNarrowable(narrowable);
    else
        new ColumnsInView(table, narrowable);
}

void fitColumnsInView(QTableView *table)
{
    if (ColumnsInView *columns = columnsInViewOf(table))
        columns->fit();
}

int leastColumnsWidth(const QTableView *table)
{
    const ColumnsInView *columns = columnsInViewOf(const_cast<QTableView *>(table));
    return columns ? columns->leastWidth() : -1;
}

namespace {

// A calendar's days are a table of its own making.
bool insideCalendar(const QWidget *widget)
{
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (up->inherits("QCalendarWidget"))
            return true;
    }
    return false;
}

// Qt elides a tab's title only when told to; left alone, a bar too narrow
// for its titles scrolls, and its arrows stand over the last tab ("Pocket
// Mo" under the arrows). Elided, the titles share the bar first, and the
// arrows come only when even the shortest titles do not fit. A bar with
// room for every whole title is not told to elide: a style sheet's font for
// the tabs differs from the one Qt elides by, and cut titles that fit.
class TabsInView : public QObject
{
public:
    explicit TabsInView(QTabBar *bar)
        : QObject(bar)
        , m_bar(bar)
    {
        setObjectName(QStringLiteral("tabsInView"));
        bar->installEventFilter(this);
        if (auto *tabs = qobject_cast<QTabWidget *>(bar->parentWidget()))
            tabs->installEventFilter(this);
        decide();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show
            || event->type() == QEvent::LayoutRequest)
            decide();
        return false;
    }

private:
    void decide()
    {
        // The bar's own wish: every tab at its whole title.
        const int needed = m_bar->sizeHint().width();
        int room = m_bar->width();
        if (auto *tabs = qobject_cast<QTabWidget *>(m_bar->parentWidget())) {
            room = tabs->width();
            for (const Qt::Corner corner : {Qt::TopLeftCorner, Qt::TopRightCorner}) {
                if (const QWidget *beside = tabs->cornerWidget(corner); beside && beside->isVisible())
                    room -= beside->width();
            }
        }
        const Qt::TextElideMode mode = needed > room ? Qt::ElideRight : Qt::ElideNone;
        if (m_bar->elideMode() != mode)
            m_bar->setElideMode(mode);
    }

    QTabBar *m_bar;
};

class ListsInView : public QObject
{
public:
    using QObject::QObject;

private:
    // A cell the rule narrowed ends in "…": where the pointer rests on it,
    // its whole text shows, unless the page gave the cell a tip of its own.
    static bool tellCutCell(QWidget *viewport, QHelpEvent *help)
    {
        auto *table = qobject_cast<QTableView *>(viewport->parentWidget());
        if (!table || table->viewport() != viewport || !columnsInViewOf(table))
            return false;
        const QModelIndex index = table->indexAt(help->pos());
        if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty())
            return false;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect cell = table->visualRect(index);
        const QSize wanted = static_cast<QAbstractItemView *>(table)->sizeHintForIndex(index);
        // Lines under lines are cut at the row's foot, with no "…".
        const bool lines = text.contains(QLatin1Char('\n')) || text.contains(QChar::LineSeparator);
        if (text.isEmpty() || (wanted.width() <= cell.width() && !(lines && wanted.height() > cell.height())))
            return false;
        // The text as typed: one that looks like markup ("<b>", "&lt;") is
        // shown as its letters, not drawn as markup.
        showToolTipAsWritten(help, text, viewport, cell);
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType())
            return tellCutCell(static_cast<QWidget *>(watched), static_cast<QHelpEvent *>(event));
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        if (auto *table = qobject_cast<QTableView *>(watched)) {
            if (!insideCalendar(table) && !columnsInViewOf(table))
                new ColumnsInView(table, {});
        } else if (auto *bar = qobject_cast<QTabBar *>(watched)) {
            if (!bar->findChild<QObject *>(QStringLiteral("tabsInView"), Qt::FindDirectChildrenOnly))
                new TabsInView(bar);
        }
        return false;
    }
};

} // namespace

void keepEveryListInView(QApplication &app)
{
    if (app.findChild<QObject *>(QStringLiteral("listsInView"), Qt::FindDirectChildrenOnly))
        return;
    auto *lists = new ListsInView(&app);
    lists->setObjectName(QStringLiteral("listsInView"));
    app.installEventFilter(lists);
}

} // namespace orvanta
