#pragma once

#include "core/database/TableActivity.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class QTabWidget;

namespace orvanta {

// The tabs of a page that read their tables as they come on screen: a
// reload of the page reads the tab on screen alone, and every other tab is
// read when it is next shown. A tab shown again is read again when a table
// it read has been written since (by the page, another page, a phone or a
// terminal sync), so no tab shows rows older than the store's.
class DeferredTabs
{
public:
    // `load` reads one tab's tables into its widgets; it is called with the
    // tab's index, for the tabs of `tabs` only.
    DeferredTabs(QTabWidget *tabs, std::function<void(int tab)> load);
    // The tab widget may outlive this (a page's members go before its
    // children): its tab changes stop reaching here.
    ~DeferredTabs();
    DeferredTabs(const DeferredTabs &) = delete;
    DeferredTabs &operator=(const DeferredTabs &) = delete;

    // Every tab out of date; the tab on screen is read now.
    void reloadAll();
    // Reads `tab` when it was not read since the last reload or a table it
    // read was written since it was read; else nothing.
    void loadIfOutOfDate(int tab);
    // Reads now every tab, shown or not, that was never read or a table of
    // which it read was written since (another desk's commit, a rollback
    // and a table made again count as writes to every table); the others
    // are left as they are: a page whose tabs all stay on screen (their
    // rows reached by tests and prints without a click) pays for the tabs
    // written alone.
    void loadWritten();
    // Whether `tab` holds what it read last (so a change of its rows may be
    // shown in it at once): false until it is first read after a reload.
    bool isLoaded(int tab) const;

private:
    struct TabLoad
    {
        bool outOfDate = true;
        TableActivity::Mark mark = 0;
        QSet<QString> reads;
    };

    QTabWidget *m_tabs;
    std::function<void(int)> m_load;
    QList<TabLoad> m_loads;
    QMetaObject::Connection m_following;
};

} // namespace orvanta
