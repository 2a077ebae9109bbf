#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QWidget;

namespace orvanta {

// The seventeen pages as the main window sees them: what the window asks of
// them and what they ask of the window. The program's own set holds the real
// pages; a test gives the window a set of its own, so the window's checks
// never depend on what a page contains.
class MainWindowPages : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The page widgets in page order: the index is the page number. A set
    // that builds its pages on demand gives a stand-in for each page not
    // built yet and announces the real page through pageBuilt.
    virtual QList<QWidget *> widgets() const = 0;
    // Builds a page not built yet; true when it was built just now, which
    // also loaded its data.
    virtual bool ensureBuilt(int page)
    {
        Q_UNUSED(page);
        return false;
    }
    // Reloads one page's data (building it first when it is not built).
    virtual void refresh(int page) = 0;
    // Brings a built page to the theme now in use without reading its data
    // again; false when the page can only do so by reloading (its loaded
    // rows carry the colours of the theme they were loaded in).
    virtual bool applyTheme(int page)
    {
        Q_UNUSED(page);
        return false;
    }
    // The tables a page's loads read, declared by the page (checked against
    // what it reads in its tests): a write to any other table leaves it as
    // it is, whatever else the window read while it was shown. Empty: the
    // page declares none, and what was read while it was shown counts.
    virtual QSet<QString> declaredReads(int page) const
    {
        Q_UNUSED(page);
        return {};
    }
    // Puts a stand-in in the place of every page built so far; each is built
    // afresh when next shown. A page keeps the filters and choices of the
    // user who left it there, which the next user must not meet. Announced
    // through pageBuilt, the stand-in taking the page's place.
    virtual void discardBuilt() { }
    // Shows one tab of a page that has tabs; other pages ignore it.
    virtual void openTab(int page, int tabIndex) = 0;
    // The admission form for a new learner, on the learner page.
    virtual void openStudentDialog() = 0;
    // The fee payment form, on the finance page.
    virtual void recordFeePayment() = 0;
    // A backup or closing package handed to the program, on the backup page.
    virtual void openExternalFile(const QString &path) = 0;

signals:
    // The page has been built (or a built one discarded): widget takes the
    // place of standIn.
    void pageBuilt(int page, QWidget *standIn, QWidget *widget);
    void navigateRequested(int page);
    void openClassesRequested();
    void signInRequested();
    void dataRestoredOrChanged();
    void openBackupAndPeriodRequested();
};

// The program's pages as children of parent, each built (and loaded) when it
// is first needed: a large school would otherwise wait for all seventeen
// before the window appears.
MainWindowPages *createProgramPages(QWidget *parent);

} // namespace orvanta
