#include "app/pages/common/ClockDoubtQuestion.h"

#include "core/database/DatabaseManager.h"
#include "core/platform/ClockTrust.h"
#include "core/ui/Prompt.h"

#include <QElapsedTimer>

namespace orvanta {

namespace {

// The doubt the user chose to go on under at this sign-in, in the file
// open then and as that user: another file opened (a restore, a sandbox),
// or another user, is asked again.
struct GoneOn
{
    ClockTrust::Doubt::Kind kind = ClockTrust::Doubt::Kind::None;
    QDateTime latestBelieved;
    quint64 file = 0;
    int userId = 0;
    QString user;
    // The clock when the user went on, and the steady time since: a clock
    // moved again since (further wrong, or another wrong) is another doubt.
    QDateTime clock;
    QElapsedTimer since;
};

GoneOn &goneOn()
{
    static GoneOn answer;
    return answer;
}

QString shown(const QDateTime &time)
{
    return time.toString(QStringLiteral("ddd d MMM yyyy, HH:mm"));
}

QString textFor(const ClockTrust::Doubt &doubt)
{
    switch (doubt.kind) {
    case ClockTrust::Doubt::Kind::None:
        return {};
    case ClockTrust::Doubt::Kind::Behind:
        return QStringLiteral("This computer's clock reads %1, but this school was already open at %2. "
                              "What you save now would be dated %3, a date that has passed.\n\n"
                              "Stop and set the computer's date and time, or save anyway with this date.")
            .arg(shown(doubt.clock), shown(doubt.latestBelieved),
                doubt.clock.date().toString(QStringLiteral("d MMM yyyy")));
    case ClockTrust::Doubt::Kind::FarAhead: {
        const qint64 days = doubt.latestBelieved.date().daysTo(doubt.clock.date());
        return QStringLiteral("This computer's clock reads %1, %2 days after this school was last open "
                              "under a clock it could believe (%3). What you save now would be dated %4.\n\n"
                              "If the school has been closed since then, save. If the clock is wrong, stop "
                              "and set the computer's date and time.")
            .arg(shown(doubt.clock))
            .arg(days)
            .arg(shown(doubt.latestBelieved), doubt.clock.date().toString(QStringLiteral("d MMM yyyy")));
    }
    }
    return {};
}

// Whether `now` is the doubt the user answered (`answered`, `since` ago):
// the same kind and believed time, its clock gone on as the steady time
// went (a correction aside) and still naming the same day.
bool sameDoubt(const ClockTrust::Doubt &answered, const QElapsedTimer &since, const ClockTrust::Doubt &now)
{
    return answered.kind == now.kind && answered.latestBelieved == now.latestBelieved && since.isValid()
        && qAbs(answered.clock.addMSecs(since.elapsed()).secsTo(now.clock)) <= ClockTrust::kBehindSeconds;
}

} // namespace

namespace ClockDoubtQuestion {

QString questionText()
{
    return textFor(ClockTrust::instance().doubt());
}

bool maySave(QWidget *parent)
{
    ClockTrust::Doubt doubt = ClockTrust::instance().doubt();
    if (!doubt.isDoubt())
        return true;
    const DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    GoneOn &answer = goneOn();
    if (answer.kind == doubt.kind && answer.latestBelieved == doubt.latestBelieved
        && answer.file == db.openGeneration() && answer.userId == user.id && answer.user == user.username
        && answer.since.isValid()
        && qAbs(answer.clock.addMSecs(answer.since.elapsed()).secsTo(doubt.clock))
            <= ClockTrust::kBehindSeconds)
        return true;
    // The clock may be set (or moved again) while the question stands: the
    // answer holds for the reading it named, and a save under another
    // reading (another day, or a jump) is asked again, naming it.
    for (;;) {
        PromptRequest request;
        request.parent = parent;
        request.title = QStringLiteral("Check the Computer's Clock");
        request.text = textFor(doubt);
        request.buttons = QMessageBox::Save | QMessageBox::Cancel;
        request.defaultButton = QMessageBox::Cancel;
        request.buttonTexts = {{QMessageBox::Save, QStringLiteral("Save with This Date")},
            {QMessageBox::Cancel, QStringLiteral("Stop")}};
        QElapsedTimer asked;
        asked.start();
        if (Prompt::ask(request) != QMessageBox::Save)
            return false;
        const ClockTrust::Doubt now = ClockTrust::instance().doubt();
        // Set right meanwhile: nothing left to answer for.
        if (!now.isDoubt())
            return true;
        if (sameDoubt(doubt, asked, now) && now.clock.date() == doubt.clock.date())
            break;
        doubt = now;
    }
    answer = {doubt.kind, doubt.latestBelieved, db.openGeneration(), user.id, user.username, doubt.clock, {}};
    answer.since.start();
    return true;
}

void newSignIn()
{
    goneOn() = {};
}

} // namespace ClockDoubtQuestion

} // namespace orvanta
