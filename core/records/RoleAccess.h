#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace orvanta {

// Who may open which page of the main window. Roles are free texts; every
// test reads the role through normalizedRole and looks for keywords in it,
// and the first rule whose keyword the role contains decides alone. Module
// switches come before the rules and close their page for every role.
namespace RoleAccess {

inline constexpr int pageCount = 17;

// The role as every rule reads it: white space of any kind made one blank,
// invisible characters (format and control characters, joiners, variation
// selectors) dropped, compatibility forms folded (NFKC: a full-width letter
// reads as the plain one), case-folded and trimmed. A rule that read the
// stored text in another way would give a role the pages of one rule and
// the limits of another.
QString normalizedRole(const QString &role);

// Whether the role's pages are the teacher's: the first page rule it falls
// under is the teacher rule ("Head Teacher" included; "Head Teacher /
// Administrator" falls under the head rule first). Such a role reads and
// writes learners within the teacher's scope only, on the desktop and on
// the portal alike.
bool isTeacherRole(const QString &role);

// Registering the school again (which may empty it) and updating its
// profile: the role that reads "principal" and nothing else.
bool isPrincipalRole(const QString &role);

// One role for each keyword of the page rules, in the rules' order (the
// keyword itself, which reads as the role it names): every kind of user the
// program tells apart, for a walk that goes through the program as each.
QStringList pageRuleRoles();

// The module key whose switch gates the page ("library" for page 8,
// "biometrics" for 9, "exam_studio" for 11), empty for ungated pages.
QString moduleOfPage(int page);

// The decision itself, without reading any setting: disabledModules holds the
// module keys that are switched off.
bool canAccessPage(int page, const QString &role, const QSet<QString> &disabledModules = {});

// The right to enrol learners, which no module switch affects.
bool canEnrollLearners(const QString &role);

// A store keeper reaches the finance page for its store tab only: the role
// names the store or the inventory and none of the finance or head roles.
bool isStoreOnlyRole(const QString &role);
// The right to the fee desk of the finance page: payments, invoices, credit
// notes, fee items and the fee lock policy. A role that may open the finance
// page and is not a store keeper's. The page checks it in every fee action,
// since links and menus reach the payment form without its buttons.
bool canManageFees(const QString &role);
// Whether a tab of a page opens for the role: the page's own rule, and on
// the finance page the fee and expense tabs (0 and 1) need the fee desk,
// since a store keeper's finance page shows its store tab only. A tab of
// -1 asks for the page alone.
bool canOpenPageTab(int page, int tab, const QString &role, const QSet<QString> &disabledModules = {});
// The right to post a bus route's term fee to its riders' fee accounts: the
// fee desk's, or a transport role's (the officer who keeps the routes).
bool canBillTransport(const QString &role);

// The head roles (principal, administrator): the rights below that are
// theirs alone all ask this one rule.
bool isHeadRole(const QString &role);

// Writing the timetable, generating the master timetable, rotating the duty
// roster and recording relief lessons: a teacher's lessons decide which
// marks the teacher may write, so no teacher may set them.
bool canManageTimetable(const QString &role);

// The report card's school-wide texts: the principal's endorsement, the
// closing and reopening dates, next term's fees and the circular message
// that every parent reads.
bool canWriteSchoolRemarks(const QString &role);

// A class teacher's remark and the certificate texts of a learner; a teacher
// only for a learner within the teacher's scope, which the store checks.
bool canWriteTeacherRemarks(const QString &role);

// The exam studio's AI keys: the school-wide key is the head roles'; a
// personal key its owner's (the signed-in account name, any case) or theirs.
bool canSetSchoolAiKey(const QString &role);
bool canSetPersonalAiKey(const QString &role, const QString &signedInName, const QString &accountName);

// Setting an account's password: the account itself (its exact user name,
// signed in just now with its old password) or a head role. A name that
// merely reads the same in another letter case is another account.
bool canChangePassword(const QString &role, const QString &signedInName, const QString &accountName);

// Deleting a gate pass that is still ACTIVE (the learner is out of school).
bool canDeleteActiveGatePass(const QString &role);

// Removing an asset from the school's register, which takes its value out of
// the school's books: the head and finance roles only.
bool canDeleteSchoolAssets(const QString &role);

// Reading the clinical notes of sickbay visits (symptoms, diagnosis and
// treatment): the head roles, the nurse and the matron only. Every other role
// that reaches the visit log sees who visited, when, and the outcome.
bool canReadSickbayNotes(const QString &role);

// Restoring a full backup over the school's records: it replaces every
// record and account, so a bursar who may open the backup page may not.
bool canRestoreBackup(const QString &role);

// Closing a term or year, closing packages (export and apply) and the
// consultant sandbox: each moves or replaces the whole school's session or
// database, so they are the head roles' as a restore is.
bool canManageAcademicPeriods(const QString &role);

// The rights of the work the companion portal also does, each the page or
// action of the main window that does the same work, so that a phone is
// granted exactly what the window grants the same role.
// Reading the learner list and a learner's record (the students page).
bool canViewLearners(const QString &role);
// Writing marks and CBC project scores (the assessments page).
bool canRecordMarks(const QString &role);
// The register: attendance marks, punches, a terminal's sync and the return
// of a learner on a gate pass (the attendance page).
bool canMarkAttendance(const QString &role);
// The school store's items and stock movements (the finance page's store
// tab).
bool canManageStore(const QString &role);
// The device registry and its scans (the hardware page).
bool canManageDevices(const QString &role);
// Boarding, transport, sickbay, discipline, clubs, assets and pocket money
// (the welfare page).
bool canUseWelfare(const QString &role);
// The staff registry, payroll, classes and subjects (the staff page).
bool canManageStaff(const QString &role);
// The library's books and loans (the library page).
bool canManageLibrary(const QString &role);
// The exam studio's saved papers (the exam studio page).
bool canUseExamStudio(const QString &role);
// A terminal's punches and the register marks they make: the register's
// right, or the device page's, from which a terminal is synced.
bool canRecordPunches(const QString &role);
// The daily digest that goes to the head's phone.
bool canSendDailyDigest(const QString &role);
// The school's settings (the settings page): its profile, curricula and
// gateways, the setup wizard, and the requests it sends to the publisher.
bool canConfigureSchool(const QString &role);
// The occurrence book of a duty (the timetable page): a teacher on duty
// writes it, though the roster itself is the head's.
bool canFileDutyReports(const QString &role);

// The role of the sign-in account the staff registry makes for a member whose
// role field reads `memberRole`: the role the field names when a rule above
// knows it ("School Bursar" gives "Bursar", "Store Keeper" "Storekeeper"),
// otherwise "Teacher". A registry login is never a head role: a member whose
// field names the principal or the administrator gets "Teacher" too, and the
// head accounts are given by those who manage accounts.
QString staffLoginRole(const QString &memberRole);

// The title and text of the box that refuses a page or an action to a role.
QString accessRestrictedTitle();
QString accessRestrictedText(const QString &role);

// The pages that make a sidebar section title (by its English title) show:
// the title shows when the role may open one of them. "Boarding & Welfare"
// (page 16, under MANAGEMENT) and "Backup & Period Closing" (page 15, under
// WORKSPACE) do not count: a Bursar, who reaches the welfare group but no
// other group of MANAGEMENT, sees that group without the title.
QList<int> sectionPages(const QString &sectionTitle);

} // namespace RoleAccess

} // namespace orvanta
