/*
 * Decides from the free text of a role which pages, tabs and actions it opens. The text is
 * normalized first and then searched for keywords, so "Deputy Principal" counts as a principal.
 * Page checks go through an ordered table in which a single rule decides. Action checks either
 * borrow the answer for a page or search the role for their own keywords, whichever page rule won.
 * Changing a keyword, a page list or the order of the rules can therefore move several permissions
 * at once.
 */
#include "core/records/RoleAccess.h"

#include <QPair>
#include <QStringList>

namespace orvanta::RoleAccess {

namespace {

struct PageRule
{
    QStringList keywords;
    QList<int> pages;
};

// Tried in order; the first rule with a keyword in the role decides.
const QList<PageRule> &pageRules()
{
    // The order settles a role that holds keywords of two rules: "Teacher and Librarian" stops at
    // the teacher rule, so it opens page 11 but not page 8, and the pages of the two rules are not
    // added up.
    static const QList<PageRule> rules = {
        {{QStringLiteral("principal"), QStringLiteral("admin")},
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {{QStringLiteral("teacher")}, {0, 1, 2, 4, 5, 7, 11, 12, 13, 16}},
        {{QStringLiteral("bursar"), QStringLiteral("finance"), QStringLiteral("accountant")},
            {0, 1, 3, 4, 9, 15, 16}},
        {{QStringLiteral("secretary"), QStringLiteral("receptionist"), QStringLiteral("clerk")},
            {0, 1, 4, 5, 8, 16}},
        {{QStringLiteral("matron"), QStringLiteral("nurse"), QStringLiteral("boarding"),
             QStringLiteral("transport")},
            {0, 1, 5, 16}},
        {{QStringLiteral("librarian")}, {0, 1, 4, 8}},
        {{QStringLiteral("store"), QStringLiteral("inventory")}, {0, 1, 3, 4, 8}},
    };
    return rules;
}

// A role as the rules read it, made only by normalizedRole: a rule can
// never be handed the stored text itself.
class RoleText
{
public:
    // Being explicit, it keeps a plain QString from turning into a RoleText unnoticed in a call.
    explicit RoleText(const QString &role)
        : m_text(normalizedRole(role))
    { }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

bool roleNamesAny(const RoleText &role, const QStringList &keywords)
{
    for (const QString &keyword : keywords) {
        // A keyword matches anywhere in the text, even inside a word: "administrator" holds
        // "admin". The comparison is case sensitive and the role is already folded, so keywords
        // must be written in lower case.
        if (role.text().contains(keyword))
            return true;
    }
    return false;
}

// The first page rule the role falls under, or null for none.
const PageRule *pageRuleOf(const RoleText &role)
{
    for (const PageRule &rule : pageRules()) {
        // The pointer leads into the static table, so it stays valid after the return.
        if (roleNamesAny(role, rule.keywords))
            return &rule;
    }
    return nullptr;
}

// Code points that show nothing and that NFKC keeps: joiners and fillers a
// pasted or typed role may carry between its letters.
bool isInvisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
        return true;
    default:
        break;
    }
    // By category these are mostly marks or letters, which the switch above lets through, so they
    // are listed one by one.
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5
        || (c >= 0x180B && c <= 0x180F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0
        || (c >= 0xE0100 && c <= 0xE01EF);
}

} // namespace

QString normalizedRole(const QString &role)
{
    QString visible;
    visible.reserve(role.size());
    for (const char32_t c : role.toUcs4()) {
        // White space is tested first because tabs and line breaks are control characters too:
        // dropped as invisible, they would turn "Deputy\tPrincipal" into one word. Here it becomes
        // "deputy principal".
        if (QChar::isSpace(c))
            visible += QLatin1Char(' ');
        else if (!isInvisible(c))
            visible += QString::fromUcs4(&c, 1);
    }
    // Folding the case may leave a text that composes differently, so the
    // compatibility form is taken on both sides of it.
    return visible.normalized(QString::NormalizationForm_KC)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_KC)
        .simplified();
}

bool isTeacherRole(const QString &role)
{
    // Asks which rule decides, not whether the word occurs: "Principal Teacher" falls under the
    // first rule and is no teacher role here, while "Head Teacher" is one.
    const PageRule *rule = pageRuleOf(RoleText(role));
    return rule && rule->keywords.contains(QStringLiteral("teacher"));
}

QStringList pageRuleRoles()
{
    QStringList roles;
    for (const PageRule &rule : pageRules())
        roles << rule.keywords;
    return roles;
}

bool isPrincipalRole(const QString &role)
{
    // The whole text must match, so "Deputy Principal" fails here although isHeadRole accepts it.
    return RoleText(role).text() == QLatin1String("principal");
}

QString moduleOfPage(int page)
{
    // An empty name means that the page belongs to no module and cannot be switched off.
    switch (page) {
    case 8:
        return QStringLiteral("library");
    case 9:
        return QStringLiteral("biometrics");
    case 11:
        return QStringLiteral("exam_studio");
    default:
        return QString();
    }
}

bool canAccessPage(int page, const QString &role, const QSet<QString> &disabledModules)
{
    if (page < 0 || page >= pageCount)
        return false;
    const QString module = moduleOfPage(page);
    // A disabled module closes its page to every role, the principal included, because this comes
    // before the rules.
    if (!module.isEmpty() && disabledModules.contains(module))
        return false;
    const PageRule *rule = pageRuleOf(RoleText(role));
    // A role that no rule knows, an empty one included, still opens page 0 and nothing else.
    return rule ? rule->pages.contains(page) : page == 0;
}

bool canEnrollLearners(const QString &role)
{
    // Searches the role itself instead of asking for a page, so "Teacher and Clerk" may enroll
    // learners although the teacher rule decides its pages.
    return roleNamesAny(RoleText(role),
        {QStringLiteral("principal"), QStringLiteral("admin"), QStringLiteral("secretary"),
            QStringLiteral("clerk")});
}

bool isStoreOnlyRole(const QString &role)
{
    const RoleText normalized(role);
    // One of the second group of keywords lifts the restriction: "Storekeeper" is store-only,
    // "Store Admin" is not.
    return roleNamesAny(normalized, {QStringLiteral("store"), QStringLiteral("inventory")})
        && !roleNamesAny(normalized,
            {QStringLiteral("principal"), QStringLiteral("admin"), QStringLiteral("bursar"),
                QStringLiteral("accountant")});
}

bool canManageFees(const QString &role)
{
    // The store rule opens page 3 as well, so page access alone would let a storekeeper manage
    // fees.
    return canAccessPage(3, role) && !isStoreOnlyRole(role);
}

bool canOpenPageTab(int page, int tab, const QString &role, const QSet<QString> &disabledModules)
{
    if (!canAccessPage(page, role, disabledModules))
        return false;
    // Only tabs 0 and 1 of page 3 have a rule of their own; the other tabs follow their page.
    if (page == 3 && (tab == 0 || tab == 1))
        return !isStoreOnlyRole(role);
    return true;
}

bool canBillTransport(const QString &role)
{
    return canManageFees(role) || roleNamesAny(RoleText(role), {QStringLiteral("transport")});
}

bool isHeadRole(const QString &role)
{
    return roleNamesAny(RoleText(role), {QStringLiteral("principal"), QStringLiteral("admin")});
}

bool canManageTimetable(const QString &role)
{
    return isHeadRole(role);
}

bool canWriteSchoolRemarks(const QString &role)
{
    return isHeadRole(role);
}

bool canWriteTeacherRemarks(const QString &role)
{
    return isHeadRole(role) || isTeacherRole(role);
}

bool canSetSchoolAiKey(const QString &role)
{
    return isHeadRole(role);
}

bool canSetPersonalAiKey(const QString &role, const QString &signedInName, const QString &accountName)
{
    if (isHeadRole(role))
        return true;
    // Names are compared without outer spaces or case, so " Jane" owns the account "jane". An
    // empty signed-in name owns none, not even an account with an empty name.
    const QString owner = signedInName.trimmed().toLower();
    return !owner.isEmpty() && owner == accountName.trimmed().toLower();
}

bool canChangePassword(const QString &role, const QString &signedInName, const QString &accountName)
{
    if (isHeadRole(role))
        return true;
    // Unlike the check for the personal key, this one compares the names exactly: "Jane" may not
    // change the password of "jane".
    return !signedInName.isEmpty() && signedInName == accountName;
}

bool canDeleteActiveGatePass(const QString &role)
{
    return isHeadRole(role);
}

bool canDeleteSchoolAssets(const QString &role)
{
    return isHeadRole(role)
        || roleNamesAny(RoleText(role),
            {QStringLiteral("bursar"), QStringLiteral("finance"), QStringLiteral("accountant")});
}

bool canReadSickbayNotes(const QString &role)
{
    // Narrower than the welfare page: boarding and transport roles open page 16 but do not pass
    // here.
    return isHeadRole(role)
        || roleNamesAny(RoleText(role), {QStringLiteral("nurse"), QStringLiteral("matron")});
}

bool canRestoreBackup(const QString &role)
{
    return isHeadRole(role);
}

bool canManageAcademicPeriods(const QString &role)
{
    return isHeadRole(role);
}

bool canViewLearners(const QString &role)
{
    // Each rule lists page 1, so this refuses just the roles that no rule knows.
    return canAccessPage(1, role);
}

bool canRecordMarks(const QString &role)
{
    return canAccessPage(2, role);
}

bool canMarkAttendance(const QString &role)
{
    return canAccessPage(5, role);
}

bool canManageStore(const QString &role)
{
    // The store tab opens for every role that opens the finance page.
    return canAccessPage(3, role);
}

bool canManageDevices(const QString &role)
{
    return canAccessPage(9, role);
}

bool canUseWelfare(const QString &role)
{
    return canAccessPage(16, role);
}

bool canManageStaff(const QString &role)
{
    // Page 6 stands only in the first rule, which leaves this to principal and admin roles; page
    // 10 in canConfigureSchool works the same way.
    return canAccessPage(6, role);
}

bool canManageLibrary(const QString &role)
{
    return canAccessPage(8, role);
}

bool canUseExamStudio(const QString &role)
{
    return canAccessPage(11, role);
}

bool canRecordPunches(const QString &role)
{
    // Either page is enough: teachers come in through page 5, bursars through page 9.
    return canMarkAttendance(role) || canManageDevices(role);
}

bool canSendDailyDigest(const QString &role)
{
    return isHeadRole(role);
}

bool canConfigureSchool(const QString &role)
{
    return canAccessPage(10, role);
}

bool canFileDutyReports(const QString &role)
{
    return canAccessPage(7, role);
}

QString staffLoginRole(const QString &memberRole)
{
    // The role each keyword of the rules stands for; every name falls under
    // the same rule as its keyword, so the login opens what the field names.
    static const QList<QPair<QString, QString>> named = {
        {QStringLiteral("bursar"), QStringLiteral("Bursar")},
        {QStringLiteral("accountant"), QStringLiteral("Accountant")},
        {QStringLiteral("finance"), QStringLiteral("Finance Officer")},
        {QStringLiteral("secretary"), QStringLiteral("Secretary")},
        {QStringLiteral("receptionist"), QStringLiteral("Receptionist")},
        {QStringLiteral("clerk"), QStringLiteral("Clerk")},
        {QStringLiteral("matron"), QStringLiteral("Matron")},
        {QStringLiteral("nurse"), QStringLiteral("Nurse")},
        {QStringLiteral("boarding"), QStringLiteral("Boarding Master")},
        {QStringLiteral("transport"), QStringLiteral("Transport Officer")},
        {QStringLiteral("librarian"), QStringLiteral("Librarian")},
        {QStringLiteral("store"), QStringLiteral("Storekeeper")},
        {QStringLiteral("inventory"), QStringLiteral("Inventory Officer")},
    };
    const RoleText normalized(memberRole);
    const QString teacher = QStringLiteral("Teacher");
    const PageRule *rule = pageRuleOf(normalized);
    if (!rule)
        return teacher;
    // The first rule that knows the role decides, as it does for pages: a
    // head or teacher field gives a Teacher login.
    for (const QString &keyword : rule->keywords) {
        // Keywords are tried in the order of the rule, not of the role's words or the table above:
        // "Accountant and Bursar" gives "Bursar".
        if (!normalized.text().contains(keyword))
            continue;
        for (const auto &[key, name] : named) {
            if (key == keyword)
                return name;
        }
    }
    // Reached when the matched keyword has no name in the table, as with "principal", "admin" and
    // "teacher". No name returned here holds "principal" or "admin", so a staff field never yields
    // a head login.
    return teacher;
}

QString accessRestrictedTitle()
{
    return QStringLiteral("Access Restricted");
}

QString accessRestrictedText(const QString &role)
{
    // The role is shown as it was passed in, not in its normalized form.
    return QStringLiteral("Your current role '%1' does not have authorization to access this module.\n\n"
                          "Please contact the School Administrator to adjust your role permissions.")
        .arg(role);
}

QList<int> sectionPages(const QString &sectionTitle)
{
    // Titles must match exactly. The lists ignore roles and disabled modules, which canAccessPage
    // decides, and pages 12 to 16 stand in none of them.
    if (sectionTitle == QLatin1String("DAILY OPERATIONS"))
        return {0, 1, 2, 3};
    if (sectionTitle == QLatin1String("MANAGEMENT"))
        return {5, 6, 7, 8};
    if (sectionTitle == QLatin1String("REPORTS & EXAMS"))
        return {4, 11};
    if (sectionTitle == QLatin1String("WORKSPACE"))
        return {9, 10};
    return {};
}

} // namespace orvanta::RoleAccess
