#pragma once

#include <QString>
#include <QTabWidget>

namespace orvanta {

// A new, empty page of `tabs` under `label` (a plain widget, or a scroll area
// or another container), placed before anything is built on it: the page's
// widgets are then made where they stay. A page built first and added after
// is moved into the tab widget with every widget on it, and under the
// program's style sheet each moved widget is restyled; on a page of several
// tabs of tables that was most of the time the page took to build. For the
// same reason a scroll area's content goes into it before it is filled.
template <typename Page = QWidget> [[nodiscard]] Page *placedTabPage(QTabWidget *tabs, const QString &label)
{
    auto *page = new Page;
    tabs->addTab(page, label);
    return page;
}

} // namespace orvanta
