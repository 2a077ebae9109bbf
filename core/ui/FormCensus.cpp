#include "core/ui/FormCensus.h"

#include <QDialog>
#include <QVariant>

namespace orvanta {

namespace {

constexpr const char *censusProperty = "orvantaFormCensusId";

// Filled before main runs, in whatever order the files' entries are
// constructed: a function's own static is built on first use.
QList<FormCensus::Member> &enrolled()
{
    static QList<FormCensus::Member> members;
    return members;
}

} // namespace

FormCensus::Entry::Entry(const char *id, Kind kind, const char *reason)
    : m_id(QString::fromUtf8(id))
{
    enrolled().append({m_id, kind, QString::fromUtf8(reason).trimmed()});
}

void FormCensus::Entry::mark(QDialog *dialog) const
{
    if (dialog)
        dialog->setProperty(censusProperty, m_id);
}

QList<FormCensus::Member> FormCensus::members()
{
    return enrolled();
}

std::optional<FormCensus::Member> FormCensus::member(const QString &id)
{
    for (const Member &member : std::as_const(enrolled())) {
        if (member.id == id)
            return member;
    }
    return std::nullopt;
}

QString FormCensus::idOf(const QDialog *dialog)
{
    return dialog ? dialog->property(censusProperty).toString() : QString();
}

} // namespace orvanta
