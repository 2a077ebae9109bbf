#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;

namespace orvanta {

// The common frame of a page that is not built yet: it shows the page's
// title and keeps the public interface the main window relies on. Each
// operation the window asks of such a page is written to one process-wide
// log ("Class::operation", in call order, the latest 4096 kept), so the
// window's wiring can be checked before the real pages exist.
class PlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    QString title() const { return pageTitle; }

    static const QStringList &operationLog();
    static void clearOperationLog();

protected:
    PlaceholderPage(const QString &className, const QString &title, QWidget *parent);

    void recordOperation(const QString &operation);

private:
    QString className;
    QString pageTitle;
};

} // namespace orvanta
