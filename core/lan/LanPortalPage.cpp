#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"

namespace orvanta {

namespace {

// The portal page: "%1" stands for the school's name, "%2" for the campus.
const char kPortalPageTemplate[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no">
<title>%1 — Staff &amp; School Portal</title>
</head>
<body style="margin:0;font-family:system-ui,-apple-system,'Segoe UI',Roboto,sans-serif;background:#f8fafc;color:#0f172a;">
<header style="background:linear-gradient(135deg,#0f172a,#1e3a8a);color:#ffffff;padding:14px 18px;">
<div style="font-weight:700;">🏫 %1 <span style="background:rgba(255,255,255,0.18);border-radius:999px;padding:2px 10px;font-size:12px;">%2</span></div>
<div style="font-size:12px;opacity:0.8;">Live Executive Command Hub</div>
</header>
</body>
</html>
)";

} // namespace

QByteArray SchoolLanServer::portalPageHtml()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString school
        = db.setting(QStringLiteral("school_name"), QStringLiteral("Registered School")).toHtmlEscaped();
    const QString campus
        = db.setting(QStringLiteral("campus_name"), QStringLiteral("Main Campus")).toHtmlEscaped();
    // One pass, so a "%2" inside the school's name stays as it is.
    return QString::fromUtf8(kPortalPageTemplate).arg(school, campus).toUtf8();
}

void SchoolLanServer::schoolContextJson(QJsonObject &answer)
{
    DatabaseManager &db = DatabaseManager::instance();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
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
