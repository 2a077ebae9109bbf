#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvanta {

// How one provider writes its answer to a send: where its verdict stands,
// which values of it mean the message was taken and which that it was
// refused, and where its per-recipient results are. An answer is taken only
// when it says so in these words; a value the form does not list, or an
// answer without the verdict, is "not confirmed" (the provider may have
// taken it), never taken.
//
// Paths name JSON members from the top, separated by dots, with "[0]" for
// the first element of an array ("SMSMessageData.Recipients",
// "messages[0].id"). Values are compared as text folded to lower case;
// numbers are written as their digits ("101").
struct AnswerForm
{
    // Who answers, for the user's text ("Africa's Talking"); empty for an
    // endpoint of the school's own, read by the generic rule.
    QString provider;
    // The verdict's place; empty when only `takenWhenPresent` decides.
    // Places separated by '|' are alternatives, the first present standing
    // (Infobip writes one message's status at the top, a template's inside
    // its "messages" list).
    QString statusPath;
    QStringList taken;
    QStringList refused;
    // A member whose presence (a value that is not null or empty) says
    // taken: Twilio's "sid", Meta's "messages[0].id", an AI service's reply
    // text. With a status path as well, both must say taken.
    QString takenWhenPresent;
    // A place that, when present, must hold one of `heldUnless` for a taken answer: Meta's
    // "message_status", which may say a template message is held or paused instead.
    QString heldPath;
    QStringList heldUnless;
    // Where the provider says in words what happened, first found first.
    QStringList wordsPaths;
    // The per-recipient list, and within each entry its number, its verdict
    // and its words. Entries whose verdict is listed in `recipientTaken`
    // were taken; `recipientRefused` refused; anything else not confirmed.
    QString recipientsPath;
    QString recipientNumber;
    QString recipientStatus;
    QStringList recipientTaken;
    QStringList recipientRefused;
    QString recipientWords;

    // The program's own feedback server declares its answer by its HTTP status alone: a 2xx
    // that came whole is taken and its body is never read.
    bool statusOnly = false;

    bool isGeneric() const { return provider.isEmpty() && !statusOnly; }
    bool listsRecipients() const { return !recipientsPath.isEmpty(); }

    // An endpoint of the school's own (a custom SMS endpoint, MSpace's
    // interfaces, an e-mail API): taken only for a clear
    // success, a 2xx whose body says success, ok, queued, accepted or sent
    // with nothing in it the reader does not understand (a member it does
    // not know, a count it cannot read, a sentence in other words, a second
    // document or anything after the first), or no body at 202 or 204. A
    // success that counts its messages is judged by the count (0 sent is
    // not sent; failures it does not name leave it not confirmed), and one
    // that lists its recipients by number marks each by its own entry.
    static AnswerForm generic();
    // The program's own feedback server: its status alone (statusOnly).
    static AnswerForm feedbackServer();
    static AnswerForm africasTalking();
    static AnswerForm termii();
    static AnswerForm msg91();
    static AnswerForm twilio();
    static AnswerForm metaCloud();
    static AnswerForm infobip();
    // An AI service answers with its reply text at `replyPath`.
    static AnswerForm aiService(const QString &service, const QString &replyPath);
};

// One recipient's own result in a per-recipient list.
struct RecipientAnswer
{
    enum class Verdict { Taken, Refused, NotConfirmed };
    // Its number's digits ("254711000001" for "+254 711 000001").
    QString number;
    Verdict verdict = Verdict::NotConfirmed;
    // The provider's words for it ("InsufficientBalance").
    QString words;
};

// What a 2xx answer says, read in its provider's form.
struct AnswerVerdict
{
    enum class Verdict { Taken, Refused, NotConfirmed };
    Verdict verdict = Verdict::NotConfirmed;
    // The provider's words ("Sent to 0/3 Total Cost: 0", "Invalid API key");
    // for an answer not confirmed, what it was instead, in a few words.
    QString words;
    // The per-recipient results, when the form has a list and the answer
    // holds it.
    bool recipientsListed = false;
    QList<RecipientAnswer> recipients;
};

// Reads a 2xx answer's (decoded) body in `form`. A byte-order mark or white
// space before it is passed over; a provider's JSON answer followed by a PHP
// notice is judged by the JSON it begins with (a generic one only when that
// JSON refuses: a success with more after it is not confirmed).
AnswerVerdict judgeAnswer(const AnswerForm &form, int status, const QByteArray &body);

// The JSON value at `path` of `document`'s text, or an undefined value.
// Exposed for the dispatch's own reading of providers' words.
QString answerWordsAt(const QByteArray &body, const QString &path);

// Inflates a gzip or zlib body into at most `longest` bytes. False when it
// is no such stream, is cut short, or would pass the bound (`tooLong` then
// true): a small answer that inflates to gigabytes is stopped at the bound.
bool inflateAnswer(const QByteArray &encoded, qsizetype longest, QByteArray *decoded, bool *tooLong);

// Whether two telephone numbers are the same subscriber as a provider may
// write them back ("+254700000001" for "0700000001").
bool sameSubscriber(const QString &a, const QString &b);

} // namespace orvanta
