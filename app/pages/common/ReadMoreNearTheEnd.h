#pragma once

#include <QAbstractScrollArea>
#include <QObject>
#include <QScrollBar>

#include <functional>

namespace orvanta {

// Asks for the next rows of a list read a page at a time whenever the view
// is scrolled to within five rows of its end. A member of the widget that
// owns the list: its connection ends with the owner's own part, because a
// window closing in the owner's destructor still moves the scroll bar after
// the owner's members are gone, and a handler reached then would read them.
class ReadMoreNearTheEnd
{
public:
    ReadMoreNearTheEnd() = default;
    ~ReadMoreNearTheEnd() { QObject::disconnect(m_connection); }
    ReadMoreNearTheEnd(const ReadMoreNearTheEnd &) = delete;
    ReadMoreNearTheEnd &operator=(const ReadMoreNearTheEnd &) = delete;

    void watch(QAbstractScrollArea *view, std::function<void()> nearTheEnd)
    {
        QObject::disconnect(m_connection);
        QScrollBar *bar = view->verticalScrollBar();
        m_connection = QObject::connect(
            bar, &QScrollBar::valueChanged, bar, [bar, nearTheEnd = std::move(nearTheEnd)](int value) {
                if (value >= bar->maximum() - 5)
                    nearTheEnd();
            });
    }

private:
    QMetaObject::Connection m_connection;
};

} // namespace orvanta
