#pragma once

// How a part of the window looks once settled, for comparing a part taken
// through a theme switch with the same part in a window started in the
// theme: widgetLooks with the colours the lists give their cells, what the
// painted widgets and the lists draw, and where every widget stands.
#include "support/Themes.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCryptographicHash>
#include <QProgressBar>
#include <QSet>
#include <QtTest>

#include <algorithm>

namespace orvanta::test {

// The colours the lists of `page` give their cells (text, ground, icon):
// rows loaded in one theme and kept through a switch carry that theme's.
inline QStringList themeCellColours(QWidget *page)
{
    QStringList colours;
    QSet<const QAbstractItemModel *> seen;
    for (const QAbstractItemView *view : page->findChildren<QAbstractItemView *>()) {
        const QAbstractItemModel *model = view->model();
        if (!model || seen.contains(model))
            continue;
        seen.insert(model);
        for (int row = 0; row < std::min(model->rowCount(), 200); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                for (const int role : {int(Qt::ForegroundRole), int(Qt::BackgroundRole)}) {
                    const QVariant value = index.data(role);
                    if (!value.isValid())
                        continue;
                    const QColor colour
                        = value.canConvert<QBrush>() ? value.value<QBrush>().color() : value.value<QColor>();
                    colours << QStringLiteral("cell of %1 [%2,%3] role %4: %5")
                                   .arg(view->objectName())
                                   .arg(row)
                                   .arg(column)
                                   .arg(role)
                                   .arg(colour.name());
                }
            }
        }
    }
    return colours;
}

// What the widgets that paint themselves show: the program's own painted
// widgets and the lists (whose delegates paint each cell from the palette
// or the rows' colours), each drawn offscreen.
inline QStringList themePaintedPixels(QWidget *page)
{
    QStringList pixels;
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisible() || widget->size().isEmpty())
            continue;
        const bool ownPainted = QByteArray(widget->metaObject()->className()).startsWith("orvanta::")
            && widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty();
        auto *view = qobject_cast<QAbstractItemView *>(widget);
        if (!ownPainted && !view)
            continue;
        QWidget *drawn = view ? view->viewport() : widget;
        const QImage image = drawn->grab().toImage();
        const QByteArray bits(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        pixels << QStringLiteral("drawn %1 %2: %3")
                      .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                          QString::fromLatin1(
                              QCryptographicHash::hash(bits, QCryptographicHash::Md5).toHex()));
    }
    return pixels;
}

// The sizes of the widgets of `page` on screen: a size worked out from the
// old theme's fonts and margins and kept shows here.
inline QStringList themeShownSizes(QWidget *page)
{
    QStringList sizes;
    for (const QWidget *widget : page->findChildren<QWidget *>()) {
        if (widget->isVisible() && !widget->objectName().startsWith(QLatin1String("qt_")))
            sizes << QStringLiteral("size %1 %2: %3x%4 at %5,%6")
                         .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
                         .arg(widget->width())
                         .arg(widget->height())
                         .arg(widget->x())
                         .arg(widget->y());
    }
    return sizes;
}

// How `page` looks once what it fills in slices from the event loop is in.
inline QStringList themeSettledLooks(QWidget *page)
{
    const auto looksNow = [page] {
        QStringList looks
            = widgetLooks(*page) + themeCellColours(page) + themePaintedPixels(page) + themeShownSizes(page);
        // A combo box's popup scroller draws its arrows alone, without text:
        // its font (which a restyle leaves at the program's, where a fresh
        // one reads the popup's) shows nowhere.
        looks.erase(std::remove_if(looks.begin(), looks.end(),
                        [](const QString &line) {
                            return line.startsWith(QLatin1String("QComboBoxPrivateScroller "));
                        }),
            looks.end());
        return looks;
    };
    // A page at work (a scan for devices, a long read) shows its progress
    // and greys its buttons until it ends.
    const auto busy = [page] {
        const QList<QProgressBar *> bars = page->findChildren<QProgressBar *>();
        return std::any_of(
            bars.begin(), bars.end(), [](const QProgressBar *bar) { return bar->isVisible(); });
    };
    for (int waited = 0; busy() && waited < 400; ++waited)
        QTest::qWait(50);
    // A button sized while greyed (a scan for devices another window
    // started), or a field while it had the focus, keeps the size of that
    // state, in either theme: Qt's. The buttons forget their sizes (a
    // restyle tells each of them anyway), the focus goes, and the layouts
    // ask every size again; what the page worked out and kept itself
    // remains.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(button, &change);
    }
    for (QWidget *widget : page->findChildren<QWidget *>())
        widget->updateGeometry();
    QTest::qWait(50);
    QStringList looks = looksNow();
    for (int still = 0, waited = 0; still < 2 && waited < 40; ++waited) {
        QTest::qWait(50);
        QStringList now = looksNow();
        still = now == looks ? still + 1 : 0;
        looks = std::move(now);
    }
    return looks;
}

// The lines of `switched` that `fresh` has not, and the other way round.
inline QString themeLookDifference(const QStringList &switched, const QStringList &fresh)
{
    QStringList onlySwitched = switched;
    QStringList onlyFresh;
    for (const QString &line : fresh) {
        if (!onlySwitched.removeOne(line))
            onlyFresh << line;
    }
    QStringList report;
    for (const QString &line : std::as_const(onlySwitched))
        report << QStringLiteral("  after the switch: ") + line;
    for (const QString &line : std::as_const(onlyFresh))
        report << QStringLiteral("  built in the theme: ") + line;
    return report.join(QLatin1Char('\n'));
}

} // namespace orvanta::test
