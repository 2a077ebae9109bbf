/*
 * Serves the school's name and campus in two forms: as an HTML page filled from a compiled-in
 * template, and as fields of a JSON answer. Both read the settings from the database on every
 * call, so a changed name shows on the next request; only the template text is kept between calls.
 */
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/AppResources.h"

#include <QFile>

namespace orvanta {

namespace {

// The page's template, compiled into the program: every "%1" stands for the
// school's name, every "%2" for the campus.
const QString kPortalTemplateResource = QStringLiteral(":/assets/portal/portal.html");

QString portalTemplate()
{
    registerAppResources();
    // Read once, on the first call, and shared by later ones. A failed open is kept as well: the
    // page then stays empty until the program ends.
    static const QString page = [] {
        QFile file(kPortalTemplateResource);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return page;
}

// Fills both placeholders in one pass, so a "%2" inside the school's name
// (or a "%1" inside the campus) stays as it was typed.
QString fillPortalPlaceholders(const QString &page, const QString &school, const QString &campus)
{
    QString filled;
    filled.reserve(page.size() + 4 * (school.size() + campus.size()));
    for (qsizetype i = 0; i < page.size(); ++i) {
        const QChar c = page.at(i);
        // A "%" at the very end, or before any other character, is copied as it stands; "%12"
        // becomes the school's name followed by "2".
        if (c == QLatin1Char('%') && i + 1 < page.size()) {
            const QChar next = page.at(i + 1);
            if (next == QLatin1Char('1') || next == QLatin1Char('2')) {
                filled += next == QLatin1Char('1') ? school : campus;
                ++i;
                continue;
            }
        }
        filled += c;
    }
    return filled;
}

} // namespace

QByteArray SchoolLanServer::portalPageHtml()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Escaped before it goes into the template, so a name such as "A<B" shows as text and cannot
    // become markup.
    const QString school
        = db.setting(QStringLiteral("school_name"), QStringLiteral("Registered School")).toHtmlEscaped();
    const QString campus
        = db.setting(QStringLiteral("campus_name"), QStringLiteral("Main Campus")).toHtmlEscaped();
    return fillPortalPlaceholders(portalTemplate(), school, campus).toUtf8();
}

// Adds its keys to the caller's object, replacing equal ones and leaving the rest. The values go
// in without HTML escaping, unlike those of the page.
void SchoolLanServer::schoolContextJson(QJsonObject &answer)
{
    DatabaseManager &db = DatabaseManager::instance();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    // Only the fallback: a stored "currency" setting wins, then the current curriculum's code,
    // then KES.
    QString currency = catalog.curriculumDefinition(catalog.currentCurriculumId()).currencyCode;
    if (currency.isEmpty())
        currency = QStringLiteral("KES");
    answer.insert(QStringLiteral("school_name"),
        db.setting(QStringLiteral("school_name"), QStringLiteral("Your School")));
    answer.insert(QStringLiteral("campus_name"), db.campusName());
    answer.insert(QStringLiteral("currency"), db.setting(QStringLiteral("currency"), currency));
    answer.insert(
        QStringLiteral("current_term"), db.setting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    answer.insert(QStringLiteral("academic_year"), db.currentAcademicYear());
}

} // namespace orvanta
