#include "core/devices/widgets/BarcodeScannerService.h"

#include "core/platform/ActionSteps.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/LearnerMatcher.h"
#include "core/platform/Clock.h"
#include "core/records/IdentityKey.h"
#include "core/ui/PlainToolTips.h"
#include "core/ui/Prompt.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWindow>

#include <QLocale>
#include <algorithm>

namespace orvanta {

namespace {

const QLatin1String kPayloadPrefix("ORVANTA|");

// Whether the scanned text names the value as a whole: the whole text, or
// one field of a payload of the program's own.
bool namesValue(const QString &text, const QString &value)
{
    if (value.isEmpty())
        return false;
    if (text.compare(value, Qt::CaseInsensitive) == 0)
        return true;
    if (!text.startsWith(kPayloadPrefix, Qt::CaseInsensitive))
        return false;
    const QStringList fields = text.mid(kPayloadPrefix.size()).split(QLatin1Char('|'));
    for (const QString &field : fields) {
        if (field.trimmed().compare(value, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Whether the scanned text names the identity as a whole, in the kind's key
// form: the whole text, or one field of a payload of the program's own. A
// book typed "978-9966-01-200-1" is named by its barcode "9789966012001".
bool namesIdentity(IdentityKind kind, const QString &text, const QString &value)
{
    if (sameIdentity(kind, text, value))
        return true;
    if (!text.startsWith(kPayloadPrefix, Qt::CaseInsensitive))
        return false;
    const QStringList fields = text.mid(kPayloadPrefix.size()).split(QLatin1Char('|'));
    for (const QString &field : fields) {
        if (sameIdentity(kind, field, value))
            return true;
    }
    return false;
}

// A receipt is named by its number, by a payload field, or by the A4
// receipt's barcode ("receipt-admission").
bool namesReceipt(const QString &text, const FeeTransactionRecord &transaction)
{
    if (namesValue(text, transaction.receiptNo))
        return true;
    return !transaction.receiptNo.isEmpty() && !transaction.admissionNo.isEmpty()
        && text.compare(
               transaction.receiptNo + QLatin1Char('-') + transaction.admissionNo, Qt::CaseInsensitive)
        == 0;
}

// Each of `values` also in upper and lower case, for letters beyond A to
// Z, whose case the database's case-blind indexes do not fold.
QStringList withCaseVariants(QStringList values)
{
    const qsizetype named = values.size();
    for (qsizetype i = 0; i < named; ++i)
        values << values.at(i).toUpper() << values.at(i).toLower();
    values.removeDuplicates();
    return values;
}

// The whole values a scanned text names (see namesValue): the whole text and
// each field of a payload.
QStringList valuesNamedBy(const QString &text)
{
    QStringList values{text};
    if (text.startsWith(kPayloadPrefix, Qt::CaseInsensitive)) {
        for (const QString &field : text.mid(kPayloadPrefix.size()).split(QLatin1Char('|'))) {
            const QString value = field.trimmed();
            if (!value.isEmpty())
                values.append(value);
        }
    }
    return values;
}

// The receipt numbers a scanned text can name a receipt by (see
// namesReceipt): the values it names, and each part before a dash of a
// "receipt-admission" barcode. Only dashes whose admission part could be
// some learner's admission number are tried, so a text with thousands of
// dashes costs no more than a short one.
QStringList receiptNumbersNamedBy(const QString &text)
{
    QStringList numbers = valuesNamedBy(text);
    if (text.contains(QLatin1Char('-'))) {
        const qsizetype longest = DatabaseManager::instance().admissionNumberLengthBound();
        for (qsizetype dash = text.lastIndexOf(QLatin1Char('-'));
             dash > 0 && text.size() - dash - 1 <= longest;
             dash = text.lastIndexOf(QLatin1Char('-'), dash - 1)) {
            if (dash + 1 < text.size())
                numbers.append(text.left(dash));
        }
    }
    return withCaseVariants(numbers);
}

QString amount(double value)
{
    return QLocale::c().toString(value, 'f', 2);
}

bool isScanPrefix(const QString &buffer)
{
    for (const char *prefix : {"ORVANTA|", "ADM-", "RCT-", "UPI-", "978-"}) {
        if (buffer.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// How many key presses delivered on time the usual delay of delivery is
// learnt from: a platform's key clock that drifts from the monotonic one
// is followed as they are replaced. Keys delivered late never count: a
// queue of any length behind a batch would else become the usual.
constexpr qsizetype kDelaysKept = 64;
// A key this much later than the usual is no queued key (no action holds
// the window's thread for a day): its key clock jumped back. A key clock
// gone back by less is told by the key delivered before it.
constexpr qint64 kKeyClockJumpMs = 24LL * 60 * 60 * 1000;
// Two keys whose delays differ by no more than this were delivered alike.
constexpr qint64 kSameDelayMs = 100;

// `a` less `b` on a key clock of 32 bits, as a signed count: right across
// a wrap for anything within 24.8 days.
qint64 minus32(quint32 a, quint32 b)
{
    return qint32(a - b);
}

// A scan read while another action's steps run (its question open inside
// its transaction) is punched once they have ended, at the moment it was
// read, in the school and for the user it was read for; in another it is
// dropped with word.
const ActionSteps::Member kCardScan(
    "scanner.cardScan", ActionSteps::Member::HeldFor::SchoolAndUser, "A card scan");

// A key that only changes what the next key types (a scanner presses Shift
// before each capital): it neither joins a run nor reaches a box's answer.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

bool isReturnKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A box waits for its answer: a question, a message, an input dialog, a
// form run modally. Whatever window a key reaches then, the box has it.
bool boxOpen()
{
    return QApplication::activeModalWidget() != nullptr;
}

// Whether the focus takes typed text (a field, a spin box, an editable
// list); a button, a box's answer or a list does not.
bool focusTakesText()
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    // A password field takes no input method, yet it takes text: a person
    // types a password at a person's pace, with pairs of keys as fast as
    // any scanner's.
    if (const auto *line = qobject_cast<const QLineEdit *>(focus))
        return !line->isReadOnly();
    return focus->testAttribute(Qt::WA_InputMethodEnabled);
}

// Shows what was told where the person looks: the box's field or button
// has no status bar under it (the sign-in has no window behind it at all).
void tellWhereThePersonLooks(const QString &told)
{
    QWidget *where = QApplication::focusWidget();
    if (!where)
        where = QApplication::activeModalWidget();
    if (!where)
        return;
    showToolTipAsWritten(where->mapToGlobal(QPoint(0, where->height())), told, where, QRect(), 10000);
}

} // namespace

BarcodeScannerService *BarcodeScannerService::instance()
{
    static BarcodeScannerService service;
    return &service;
}

BarcodeScannerService::BarcodeScannerService()
{
    qRegisterMetaType<StudentRecord>();
    qRegisterMetaType<FeeTransactionRecord>();
    qRegisterMetaType<LibraryBookRecord>();
    runEnd.setSingleShot(true);
    runEnd.setInterval(int(maxKeyGapMs));
    connect(&runEnd, &QTimer::timeout, this, &BarcodeScannerService::endRun);
}

BarcodeScannerService::Judged BarcodeScannerService::judgeKey(quint64 timestamp, qint64 now)
{
    const quint32 stamp = quint32(timestamp);
    const quint32 delay = quint32(quint64(now)) - stamp;
    // Keys are stamped in the order they are pressed and delivered in that
    // order: a key stamped well before the one delivered before it says the
    // key clock went back, whatever its delay looks like.
    const qint64 sinceLast = stampSeen ? minus32(stamp, lastStamp) : 0;
    const bool wentBack = sinceLast < -maxDeliveryLagMs && sinceLast >= -kKeyClockJumpMs;
    stampSeen = true;
    lastStamp = stamp;

    const auto judge = [&]() -> Judged {
        if (!delayKnown || wentBack)
            return {Delivery::Unknown, now};
        const quint32 usual
            = delayAnchor + quint32(*std::min_element(recentDelays.cbegin(), recentDelays.cend()));
        const qint64 late = minus32(delay, usual);
        if (late >= -maxDeliveryLagMs && late <= maxDeliveryLagMs)
            return {Delivery::OnTime, now - late};
        // Sooner than keys are ever delivered: the key clock jumped forward.
        if (late < 0 || late >= kKeyClockJumpMs)
            return {Delivery::Unknown, now};
        return {Delivery::Late, now - late};
    };
    Judged judged = judge();
    // What is delivered just after an action's steps held the thread may
    // have queued behind them: it teaches nothing.
    if (ActionSteps::heldWithin(maxDeliveryLagMs))
        return judged;
    if (judged.delivery == Delivery::OnTime) {
        recentDelays.append(minus32(delay, delayAnchor));
        if (recentDelays.size() > kDelaysKept)
            recentDelays.removeFirst();
        newDelaySeen = false;
    } else if (learnNewDelay(delay, now)) {
        // Seen again a while later, not in one queue: the key clock's
        // own. The key is judged by it; a burst whose earlier keys were
        // not stays unjudged.
        delayKnown = true;
        delayAnchor = delay;
        recentDelays = {0};
        newDelaySeen = false;
        judged = {Delivery::OnTime, now};
    }
    return judged;
}

bool BarcodeScannerService::learnNewDelay(quint32 delay, qint64 now)
{
    if (!newDelaySeen || minus32(newDelay, delay) > kSameDelayMs) {
        // The first, or delivered faster than the one seen: keys of one
        // queue are delivered together, each later than the next.
        newDelaySeen = true;
        newDelay = delay;
        newDelaySince = now;
        return false;
    }
    const qint64 above = minus32(delay, newDelay);
    if (above < 0)
        newDelay = delay;
    return above <= kSameDelayMs && now - newDelaySince >= maxDeliveryLagMs;
}

void BarcodeScannerService::forgetKeyClock()
{
    stampSeen = false;
    delayKnown = false;
    recentDelays.clear();
    newDelaySeen = false;
    lastKeyTimestamp = 0;
    scanBuffer.clear();
}

BarcodeScannerService::~BarcodeScannerService() = default;

void BarcodeScannerService::installOn(QObject *target)
{
    if (target)
        target->installEventFilter(this);
}

bool BarcodeScannerService::eventFilter(QObject *watched, QEvent *event)
{
    // One physical key press reaches an application-wide filter several
    // times: first for its window, then for the focused widget and, when
    // that ignores it, for each parent. Every key press the platform
    // delivers passes its window first, so only that delivery is counted.
    // A key this service hands on itself passes untouched.
    if (!watched || !watched->isWindowType() || replayed.contains(event))
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyRelease)
        return eatRelease(static_cast<const QKeyEvent *>(event)) || QObject::eventFilter(watched, event);
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);

    const auto *key = static_cast<QKeyEvent *>(event);
    // A key without a timestamp cannot be judged: it begins no burst and
    // ends any.
    const quint64 timestamp = key->timestamp();
    const qint64 now = ActionSteps::steadyNow();
    const Judged judged = timestamp != 0 ? judgeKey(timestamp, now) : Judged{Delivery::Unknown, now};
    // The pause since the burst's last key, on the key clock (modulo 2^32:
    // a burst across its wrap stays whole). Keys are stamped in the order
    // they are pressed: one stamped before the last key (by a second to a
    // day; within a begun burst by any step at all, a millisecond or a whole
    // second) says the key clock went back. The burst stays whole but
    // unjudged: when its keys were pressed is not known, and a card cut by
    // the step back is told, never left as typed text. A key stamped a
    // little before a key with no text (another device's modifier) only
    // begins a burst.
    const qint64 pause = minus32(quint32(timestamp), quint32(lastKeyTimestamp));
    const bool wentBack = timestamp != 0 && lastKeyTimestamp != 0 && pause >= -kKeyClockJumpMs
        && (pause < -maxDeliveryLagMs || (pause < 0 && !scanBuffer.isEmpty()));
    if (timestamp == 0 || lastKeyTimestamp == 0 || pause > maxKeyGapMs || (pause < 0 && !wentBack)) {
        scanBuffer.clear();
        burstQueued = false;
        burstUnjudged = false;
        burstPressedAt = judged.pressedAt;
    }
    burstQueued = burstQueued || judged.delivery == Delivery::Late;
    burstUnjudged = burstUnjudged || (timestamp != 0 && judged.delivery == Delivery::Unknown) || wentBack;
    lastKeyTimestamp = timestamp;

    // This key is the Return of a card taken as a scan (or told to be
    // scanned again): it reaches nothing else.
    bool scanTaken = false;
    if (isReturnKey(key->key())) {
        const QString burst = scanBuffer;
        const bool wasQueued = burstQueued;
        const bool wasUnjudged = burstUnjudged;
        scanBuffer.clear();
        burstQueued = false;
        burstUnjudged = false;
        lastKeyTimestamp = 0;
        if (timestamp != 0 && burst.size() >= minBurstLength && isScanPrefix(burst)) {
            scanTaken = true;
            if (!wasUnjudged && !wasQueued) {
                // Read just now: it arrives as it is delivered.
                handOverScan(burst, ActionSteps::arrivalNow());
            } else if (const std::optional<ActionSteps::Arrival> arrival = wasUnjudged
                    ? std::nullopt
                    : ActionSteps::arrivalQueuedAt(burstPressedAt, maxDeliveryLagMs)) {
                // Read while an action's steps held the window's thread: a
                // scan of the moment its first key was pressed, for the
                // school and user of then.
                handOverScan(burst, *arrival);
            } else {
                // A scanner's burst whose delay no action explains (the
                // thread held by something else), or that cannot be judged
                // at all (nothing learnt of the key clock yet, a key clock
                // that jumped), cannot be placed in time, so it is no punch;
                // but it was a card, not typing: the desk is told to scan it
                // again, and its Return is kept back from whatever has the
                // focus (a question's default button).
                const QString told = QStringLiteral(
                    "A card read while the window was busy (%1) was not recorded: when it was read is "
                    "not known. Scan it again.")
                                         .arg(burst.trimmed());
                qWarning().noquote() << told;
                emit barcodeNotification(told);
            }
        }
    } else {
        const QString text = key->text();
        if (!text.isEmpty() && text.at(0).isPrint())
            scanBuffer += text;
    }

    if (isModifierKey(key->key())) {
        // A scanner that presses Shift as a key of its own, at its own pace,
        // before each capital: the run goes on through it (a person's
        // Shift before a letter makes no run of two).
        keepRunAlive(timestamp, now);
        return scanTaken || QObject::eventFilter(watched, event);
    }
    if (boxOpen() || !heldKeys.isEmpty())
        return holdUnderBox(static_cast<QWindow *>(watched), key, scanTaken);
    // No box: keys reach the focus as they come (a search field shows a
    // card as it is typed), and a taken card's Return is kept back. The
    // run is still counted, for a box that opens within it.
    releasesToEat.clear();
    runGapMs = maxKeyGapMs;
    joinRun(timestamp, now);
    return scanTaken || QObject::eventFilter(watched, event);
}

void BarcodeScannerService::joinRun(quint64 timestamp, qint64 now)
{
    // The pause since the run's last key, by the keys' own timestamps;
    // by their delivery when either has none. A key clock gone back keeps
    // the run whole: the safe side, under a box, is a burst.
    const qint64 pause = timestamp != 0 && runLastStamp != 0
        ? minus32(quint32(timestamp), quint32(runLastStamp))
        : now - runLastDelivered;
    if (runKeys == 0 || pause > runGapMs || pause < -kKeyClockJumpMs)
        endRun();
    runLastStamp = timestamp;
    runLastDelivered = now;
    ++runKeys;
}

void BarcodeScannerService::keepRunAlive(quint64 timestamp, qint64 now)
{
    if (runKeys == 0)
        return;
    const qint64 pause = timestamp != 0 && runLastStamp != 0
        ? minus32(quint32(timestamp), quint32(runLastStamp))
        : now - runLastDelivered;
    if (pause < 0 || pause > runGapMs)
        return;
    runLastStamp = timestamp;
    runLastDelivered = now;
    if (runEnd.isActive())
        runEnd.start();
}

bool BarcodeScannerService::holdUnderBox(QWindow *window, const QKeyEvent *key, bool scanTaken)
{
    const qint64 now = ActionSteps::steadyNow();
    // A key the platform repeats while it is held down (a person holding
    // Backspace) comes at a scanner's pace but is no scanner's: a burst
    // goes on eating, else it goes on once what was held before it has.
    if (key->isAutoRepeat() && !scanTaken) {
        if (runIsBurst) {
            runEnd.start();
            return true;
        }
        endRun();
        return false;
    }
    // Under a question (no field), keys closer than a person answers make
    // a run: a scanner slower than maxKeyGapMs a key answers nothing.
    const bool takesText = focusTakesText();
    const qint64 gap = takesText ? maxKeyGapMs : questionKeyGapMs;
    // A run begun before the box keeps the scanner's gap: a person's key
    // just before a box opened and their answer are no pair.
    if (runKeys == 0)
        runGapMs = gap;
    joinRun(key->timestamp(), now);
    if (runKeys == 1)
        runGapMs = gap; // a run of its own: endRun set the scanner's gap
    runEnd.setInterval(int(runGapMs));
    // A person's shortcut (Alt with a button's letter) standing alone goes
    // on at once: a key handed on later no longer reaches the shortcuts.
    if (runKeys == 1 && !scanTaken
        && (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    runEndsInReturn = isReturnKey(key->key());
    if (!runIsBurst) {
        const int needed = takesText ? minBurstLength : burstUnderBoxKeys;
        if (scanTaken || runKeys >= needed) {
            runIsBurst = true;
            keptKeys += int(heldKeys.size());
            heldKeys.clear();
        }
    }
    runScanTaken = runScanTaken || scanTaken;
    releasesToEat.append(key->key());
    if (runIsBurst)
        ++keptKeys;
    else
        heldKeys.append(
            {QPointer<QWindow>(window), std::shared_ptr<QKeyEvent>(static_cast<QKeyEvent *>(key->clone()))});
    runEnd.start();
    return true;
}

void BarcodeScannerService::endRun()
{
    runEnd.stop();
    const QList<HeldKey> keys = std::exchange(heldKeys, {});
    if (runIsBurst && keptKeys > 0 && !runScanTaken) {
        // Not a card of the program's own: it is neither stored nor shown
        // (it may have been a password typed very fast), only told.
        const QString told = QStringLiteral(
            "%1 keys that came at a scanner's pace while a box was open were kept from it. A card is "
            "read once the box is answered; typed keys are typed again at a person's pace.")
                                 .arg(keptKeys);
        qWarning().noquote() << told;
        emit barcodeNotification(told);
        tellWhereThePersonLooks(told);
    }
    runKeys = 0;
    runGapMs = maxKeyGapMs;
    runIsBurst = false;
    runEndsInReturn = false;
    runScanTaken = false;
    keptKeys = 0;
    // A person's keys, in order, to the box they were typed in; a box
    // closed meanwhile (answered by the mouse) takes none of them.
    for (const HeldKey &held : keys) {
        if (!held.window || !held.window->isVisible())
            continue;
        QKeyEvent press(QEvent::KeyPress, held.press->key(), held.press->modifiers(),
            held.press->nativeScanCode(), held.press->nativeVirtualKey(), held.press->nativeModifiers(),
            held.press->text(), false, held.press->count(), held.press->device());
        press.setTimestamp(held.press->timestamp());
        QKeyEvent release(QEvent::KeyRelease, held.press->key(), held.press->modifiers(),
            held.press->nativeScanCode(), held.press->nativeVirtualKey(), held.press->nativeModifiers(),
            held.press->text(), false, held.press->count(), held.press->device());
        release.setTimestamp(held.press->timestamp());
        replayed.append(&press);
        replayed.append(&release);
        QCoreApplication::sendEvent(held.window, &press);
        if (held.window)
            QCoreApplication::sendEvent(held.window, &release);
        replayed.removeOne(&press);
        replayed.removeOne(&release);
    }
}

bool BarcodeScannerService::eatRelease(const QKeyEvent *key)
{
    return !key->isAutoRepeat() && releasesToEat.removeOne(key->key());
}

void BarcodeScannerService::handOverScan(const QString &burst, const ActionSteps::Arrival &arrival)
{
    const auto scanned
        = [this, burst](const ActionSteps::Arrival &at) { dispatchPayload(burst, true, at.moment); };
    if (!boxOpen()) {
        ActionSteps::whenIdle(kCardScan, this, arrival, scanned);
        return;
    }
    // Read under a box: the box is answered first, by a person; the card
    // then reaches the gate as a scan of the moment it was read.
    waitingScans.append({burst, arrival});
    if (std::exchange(watchingAnswers, true))
        return;
    Prompt::watchAnswers([this] {
        if (boxOpen())
            return true;
        watchingAnswers = false;
        handOverWaitingScans();
        return false;
    });
}

void BarcodeScannerService::handOverWaitingScans()
{
    const QList<QPair<QString, ActionSteps::Arrival>> scans = std::exchange(waitingScans, {});
    for (const auto &[burst, arrival] : scans)
        handOverScan(burst, arrival);
}

QString BarcodeScannerService::dispatchPayload(
    const QString &payload, bool fromScanner, const QDateTime &scannedAt)
{
    const QString text = payload.trimmed();
    if (text.isEmpty())
        return QString();
    DatabaseManager &db = DatabaseManager::instance();
    const QString currency = LocalizationManager::instance()->currencyCode();
    QString summary;
    // What was paid and what is owed are fee figures: the line a scan
    // reports names them only to a role of the fee desk.
    const bool feesShown = db.actingUserSeesFeeFigures();

    if (text.contains(QLatin1String("RCT-"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("INV-"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("ORVANTA|RECEIPT|"), Qt::CaseInsensitive)) {
        for (const FeeTransactionRecord &transaction :
            db.feeTransactionsWithReceiptNumbers(receiptNumbersNamedBy(text))) {
            if (!namesReceipt(text, transaction))
                continue;
            emit feeReceiptScanned(transaction, text);
            summary = feesShown
                ? QStringLiteral("Scanned Receipt %1 — %2 (%3 %4 via %5)")
                      .arg(transaction.receiptNo, transaction.fullName, currency, amount(transaction.amount),
                          transaction.paymentMethod)
                : QStringLiteral("Scanned Receipt %1 — %2").arg(transaction.receiptNo, transaction.fullName);
            emit barcodeNotification(summary);
            return summary;
        }
    }

    const LearnerMatch match = findLearner(text);
    if (!match.problem.isEmpty()) {
        emit barcodeNotification(match.problem);
        return match.problem;
    }
    const StudentRecord &learner = match.learner;
    if (learner.id > 0) {
        if (fromScanner) {
            BiometricDeviceManager::instance()->processPunch(QStringLiteral("2D QR / Barcode Scanner"),
                QStringLiteral("USB_HID:BARCODE_QR_WEDGE"), learner.admissionNo, QStringLiteral("QR_BARCODE"),
                scannedAt.isValid() ? scannedAt : Clock::now());
        }
        emit studentCardScanned(learner, text);
        summary = feesShown ? QStringLiteral("Scanned Learner ID Card: %1 (%2 — %3, Balance: %4 %5)")
                                  .arg(learner.fullName, learner.admissionNo, learner.gradeLevel, currency,
                                      amount(learner.feeBalance))
                            : QStringLiteral("Scanned Learner ID Card: %1 (%2 — %3)")
                                  .arg(learner.fullName, learner.admissionNo, learner.gradeLevel);
        emit barcodeNotification(summary);
        return summary;
    }

    for (const LibraryBookRecord &book : db.libraryBooksWithCodes(valuesNamedBy(text))) {
        if (!namesIdentity(IdentityKind::Isbn, text, book.isbn))
            continue;
        emit libraryBookScanned(book, text);
        summary = QStringLiteral("Scanned Library Book: %1 (ISBN %2 — %3 copies available)")
                      .arg(book.title, book.isbn, QString::number(book.availableCopies));
        emit barcodeNotification(summary);
        return summary;
    }

    summary = QStringLiteral("Scanned Code: %1").arg(text);
    emit barcodeNotification(summary);
    return summary;
}

} // namespace orvanta
