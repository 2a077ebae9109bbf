#include "core/ui/PageReload.h"

#include "core/ui/KeptChoice.h"
#include "core/ui/Prompt.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace orvanta {

namespace {

struct Waiting
{
    QPointer<QWidget> page;
    const void *key = nullptr;
    std::function<void()> reload;
};

QList<Waiting> &waitingList()
{
    static QList<Waiting> list;
    return list;
}

// Runs each kept reload whose page has no prompt open any more, and drops
// those whose page is gone. A reload that opens a prompt of its own, or
// asks again, leaves what it asks in the list for the next round.
void runAnswered()
{
    QList<Waiting> &list = waitingList();
    for (qsizetype i = 0; i < list.size();) {
        if (!list.at(i).page) {
            list.removeAt(i);
            continue;
        }
        if (Prompt::isOpenWithin(list.at(i).page)) {
            ++i;
            continue;
        }
        Waiting next = list.takeAt(i);
        {
            // The reload puts back what the user chose (KeptChoice).
            KeptChoice kept(next.page);
            next.reload();
        }
        // The reload may have changed the list; start over from its place.
        i = std::min(i, list.size());
    }
}

// Whether the kept reloads are looked at after each answer.
bool g_watching = false;

void watchAnswers()
{
    if (g_watching)
        return;
    g_watching = true;
    Prompt::watchAnswers([] {
        runAnswered();
        g_watching = !waitingList().isEmpty();
        return g_watching;
    });
}

} // namespace

namespace PageReload {

bool waitForAnswer(QWidget *page, const void *key, std::function<void()> reload)
{
    if (!page || !Prompt::isOpenWithin(page))
        return false;
    QList<Waiting> &list = waitingList();
    for (Waiting &waiting : list) {
        if (waiting.page == page && waiting.key == key) {
            waiting.reload = std::move(reload);
            return true;
        }
    }
    list.append({QPointer<QWidget>(page), key, std::move(reload)});
    watchAnswers();
    return true;
}

void request(QWidget *page, const void *key, std::function<void()> reload)
{
    if (!reload)
        return;
    if (waitForAnswer(page, key, reload))
        return;
    // Every choice of the page stands after the reload, by its record's key.
    KeptChoice kept(page);
    reload();
}

bool waiting(const QWidget *page)
{
    for (const Waiting &waiting : std::as_const(waitingList())) {
        if (waiting.page && waiting.page == page)
            return true;
    }
    return false;
}

} // namespace PageReload

} // namespace orvanta
