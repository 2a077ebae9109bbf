#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>
#include <QWindow>
#include <QtTest>

namespace orvanta::test {

// The card forms the program prints and reads, as a keyboard-wedge scanner
// types them: the QR payload of an identity card (spaces and capitals), a
// book's EAN-13 printed without dashes, an admission number, and a code of
// no prefix the program knows.
inline QStringList scannerCardForms()
{
    return {QStringLiteral("ORVANTA|ADM-2026-014|Wanjiku Otieno|Grade 6"), QStringLiteral("9789966251112"),
        QStringLiteral("ADM-2026-014"), QStringLiteral("XK7Q2PLM93")};
}

// Key presses stamped on the platform's key clock (learnt from one of its
// own events) and delivered to whatever window has the keyboard now, with
// gaps of the caller's choosing: a scanner's burst or a person's keys. Each
// press is followed by its release, as a keyboard delivers them.
class ScannerKeys : public QObject
{
public:
    explicit ScannerKeys(QWindow *window)
    {
        window->installEventFilter(this);
        QTest::keyClick(window, Qt::Key_Shift);
        window->removeEventFilter(this);
        m_since.start();
        m_last = now();
    }

    quint64 now() const { return m_platformNow + quint64(m_since.elapsed()); }

    // Types `keys` (then Return when `thenReturn`) into `window`, the first
    // key `gapMs` after the last key typed (or now, whichever is later),
    // the next ones `gapMs` apart, plus up to `jitterMs` more at random:
    // all delivered at once, as a queue of keys is. Returns when the last
    // was pressed.
    quint64 type(QWindow *target, const QString &keys, int gapMs, bool thenReturn = true, int jitterMs = 0)
    {
        const QPointer<QWindow> window(target);
        quint64 at = std::max(m_last + quint64(gapMs), now());
        const auto next = [&] {
            const quint64 pressed = at;
            at += quint64(gapMs) + (jitterMs > 0 ? QRandomGenerator::global()->bounded(jitterMs + 1) : 0);
            return pressed;
        };
        for (const QChar c : keys) {
            const bool upper = c.isUpper();
            if (upper)
                press(window, Qt::Key_Shift, QString(), Qt::NoModifier, next());
            press(window, Qt::Key(c.toUpper().unicode()), QString(c),
                upper ? Qt::ShiftModifier : Qt::NoModifier, next());
        }
        if (thenReturn)
            press(window, Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier, next());
        m_last = at - quint64(gapMs);
        return m_last;
    }

    // One key, `gapMs` after the last.
    void key(QWindow *target, Qt::Key key, const QString &text, int gapMs,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        m_last += quint64(gapMs);
        press(QPointer<QWindow>(target), key, text, modifiers, m_last);
    }

    // The next key comes at least `ms` after the last (no wait).
    void skip(int ms) { m_last += quint64(ms); }

    // Waits `ms` (the window's thread delivering meanwhile); the next key
    // is stamped at least `ms` after the last.
    void pause(int ms)
    {
        QTest::qWait(ms);
        m_last = std::max(m_last + quint64(ms), now());
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            m_platformNow = static_cast<QKeyEvent *>(event)->timestamp();
        return false;
    }

private:
    static void press(const QPointer<QWindow> &window, Qt::Key key, const QString &text,
        Qt::KeyboardModifiers modifiers, quint64 at)
    {
        if (!window)
            return;
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        down.setTimestamp(at);
        QCoreApplication::sendEvent(window, &down);
        if (!window)
            return;
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        up.setTimestamp(at + 5);
        QCoreApplication::sendEvent(window, &up);
    }

    quint64 m_platformNow = 0;
    QElapsedTimer m_since;
    quint64 m_last = 0;
};

} // namespace orvanta::test
