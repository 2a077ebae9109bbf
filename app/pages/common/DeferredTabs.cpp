#include "app/pages/common/DeferredTabs.h"

#include "core/ui/KeptChoice.h"

#include <QTabWidget>

namespace orvanta {

DeferredTabs::DeferredTabs(QTabWidget *tabs, std::function<void(int tab)> load)
    : m_tabs(tabs)
    , m_load(std::move(load))
{
    m_following = QObject::connect(
        m_tabs, &QTabWidget::currentChanged, m_tabs, [this](int tab) { loadIfOutOfDate(tab); });
}

DeferredTabs::~DeferredTabs()
{
    QObject::disconnect(m_following);
}

void DeferredTabs::reloadAll()
{
    for (TabLoad &load : m_loads)
        load.outOfDate = true;
    loadIfOutOfDate(m_tabs->currentIndex());
}

void DeferredTabs::loadIfOutOfDate(int tab)
{
    if (tab < 0 || tab >= m_tabs->count())
        return;
    while (m_loads.size() < m_tabs->count())
        m_loads.append(TabLoad());
    TabLoad &load = m_loads[tab];
    TableActivity &activity = TableActivity::instance();
    if (!load.outOfDate && !activity.writtenSince(load.reads, load.mark))
        return;
    // Marked before the read: a write while the tab reads is seen next time.
    load.outOfDate = false;
    load.mark = activity.now();
    load.reads.clear();
    const TableActivity::Capture capture(activity, &load.reads);
    // A tab loaded again on its return keeps what the user chose on it (a
    // row, a picker, typed text) by each record's own key, as every reload
    // of a page does.
    const KeptChoice kept(m_tabs->widget(tab));
    m_load(tab);
}

void DeferredTabs::loadWritten()
{
    for (int tab = 0; tab < m_tabs->count(); ++tab)
        loadIfOutOfDate(tab);
}

bool DeferredTabs::isLoaded(int tab) const
{
    return tab >= 0 && tab < m_loads.size() && !m_loads.at(tab).outOfDate;
}

} // namespace orvanta
