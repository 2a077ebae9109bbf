#pragma once

#include "core/curriculum/CurriculumDefinition.h"
#include "core/database/StoredCopy.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

namespace orvanta {

// What one provisioning run added, curriculum by curriculum (each curriculum
// it was asked for has an entry, also when it added nothing), and every save
// the record store refused.
struct ProvisioningReport
{
    struct Curriculum
    {
        QString name;
        int classes = 0;
        int subjects = 0;
    };
    QList<Curriculum> curricula;
    QStringList failures;

    bool failed() const { return !failures.isEmpty(); }
    // One line per curriculum, as the boxes that report a run show it:
    // "Kenyan 8-4-4: 24 classes and 12 subjects added." or "...: nothing
    // added (its classes and subjects are there already)."
    QString summary() const;
};

// The process-wide owner of the school's academic vocabulary: the nine
// built-in curricula, which of them the school runs (the first active one is
// the primary), the resolution of any curriculum text to an identifier, and
// the grading scale of each curriculum. It announces changes of the active
// curricula through LocalizationManager::curriculumChanged, so that one
// object carries every regional change.
class CurriculumCatalog : public QObject
{
    Q_OBJECT

public:
    static CurriculumCatalog &instance();

    // Active curricula: read from and written to the school settings.
    void loadFromSettings();
    // The curricula as the settings hold them again, after a write that
    // claimed others was undone (its transaction rolled back); listeners are
    // told when what runs differs from what was claimed.
    void loadAgainAfterUndo();
    // False (with the driver's text) when the settings could not be written;
    // the choice then holds in memory and listeners are told all the same.
    bool setActiveCurricula(const QStringList &ids, QString *error = nullptr);
    void setActiveCurriculum(const QString &text);

    QList<CurriculumDefinition> allCurricula() const;
    QString currentCurriculumId() const;
    CurriculumDefinition primaryCurriculum() const;
    QStringList activeCurriculumIds() const;
    QList<CurriculumDefinition> activeCurricula() const;

    // A definition by identifier, short name or name; never fails (the first
    // curriculum when nothing matches).
    CurriculumDefinition curriculum(const QString &text) const;
    CurriculumDefinition curriculumDefinition(const QString &text) const;

    // One curriculum's lists; an empty identifier means the current
    // curriculum, or the union of all active ones when several run.
    QStringList gradeLevels(const QString &curriculumId = QString()) const;
    QStringList subjects(const QString &curriculumId = QString()) const;
    QStringList houses(const QString &curriculumId = QString()) const;
    QStringList activeGradeLevels() const;
    QStringList activeSubjects() const;
    QStringList activeHouses() const;

    // The curricula's own grade order. A grade's rank is its place in the
    // given curriculum's list when that list names it; otherwise its place
    // in the lists of the active curricula, then of the others, one after
    // the other; -1 when no list names it.
    int gradeRank(const QString &gradeLevel, const QString &curriculumId = QString()) const;
    // Grade levels in that order; those no curriculum names come last, in
    // natural order ("Grade 2" before "Grade 10").
    QStringList inGradeOrder(const QStringList &gradeLevels) const;
    // The wing of a grade level, from the levels of the curriculum that
    // lists it (the given one first, then the active curricula, then the
    // others): before its junior wing primary, then junior, then senior. A
    // level that no curriculum lists is primary.
    enum class GradeWing { Primary, Junior, Senior };
    GradeWing gradeWing(const QString &gradeLevel, const QString &curriculumId = QString()) const;
    // Whether a school of the given type (the "school_type" setting chosen
    // at registration) teaches a grade level: a "Primary & JSS" school has
    // no senior wing and a "Primary Only" school neither junior nor senior
    // wing; any other type teaches every level.
    static bool schoolTypeTeaches(
        const QString &schoolType, const QString &gradeLevel, const QString &curriculumId = QString());
    static bool isSeniorWingGrade(const QString &gradeLevel, const QString &curriculumId = QString());
    static bool isJuniorWingGrade(const QString &gradeLevel, const QString &curriculumId = QString());

    // Always one of the catalogue's identifiers. Called once per row by the
    // database layer, so it works on lookup tables prepared at construction.
    QString resolveCurriculumId(const QString &text, const QString &gradeLevel = QString()) const;

    // The grade of a percentage under a curriculum (empty: the current one).
    CurriculumGradeResult gradeForScore(double score, const QString &curriculumId = QString()) const;

    // Makes `ids` the active curricula (setActiveCurricula), then adds the
    // standard class streams and subjects of every active curriculum that
    // the database lacks, leaving existing rows alone. A refused save does
    // not stop the run: its text is left in `error`. The saves run in one
    // transaction (a savepoint inside a caller's). Returns 1.
    int provisionCurricula(const QStringList &ids, QString *error = nullptr);
    int provisionCurriculum(const QString &id, QString *error = nullptr);
    // The same additions for `ids` alone, which need not be all the active
    // curricula, leaving the active curricula as they are: a school that
    // removed the classes of a curriculum it runs does not get them back
    // when another is chosen. Subject codes take the short name's prefix
    // when the school runs several curricula. The saves run in one
    // transaction (a savepoint inside a caller's); what each curriculum got
    // and every refused save are in the report.
    ProvisioningReport provisionChosenCurricula(const QStringList &ids);

    // A curriculum the school no longer runs keeps its classes and subjects,
    // which may hold learners and marks; every form that changes the
    // curricula says so, and how many. The words for that, one line per
    // curriculum of `runningBefore` that `chosen` leaves out and that has a
    // class or subject; empty when there is none. A class or subject stored without a curriculum
    // belongs to `primaryBefore`, as provisioning reads it.
    QString keptCurriculaNote(
        const QStringList &runningBefore, const QString &primaryBefore, const QStringList &chosen) const;

    // Back to the state right after construction: "kenyan_cbc" alone.
    void resetForTests();

private:
    CurriculumCatalog();

    void buildCatalog();
    void prepareLookups();

    int resolveIndex(QStringView text, QStringView gradeLevel) const;
    static int scaleIndexForId(const QString &id);
    int indexOfId(const QString &id) const;
    int currentIndex() const;
    QStringList unionOfActive(QStringList CurriculumDefinition::*list) const;
    QStringList listFor(const QString &curriculumId, QStringList CurriculumDefinition::*list) const;

    // The curricula the school runs, the primary first. With a school open
    // they are the file's, read again whenever another desk (or this one)
    // may have written its settings since: a mark with no curriculum of its
    // own is graded by the primary curriculum the school holds now, not the
    // one it held when this desk opened it. `activeIds` is the list as last
    // read (or set with no school open); it answers with no school open and
    // off the window's thread, where a portal answer read on a worker asks
    // for it: it is read and written under the lock.
    QStringList active() const;
    QString primaryId() const { return active().first(); }
    QStringList readStoredCurricula() const;
    QStringList lastRead() const;
    void keepActive(const QStringList &ids) const;

    mutable QMutex m_activeLock;
    mutable QStringList activeIds;
    // What listeners were last told runs (setActiveCurricula).
    QStringList m_announcedIds;
    // What a stored part naming no curriculum resolves to.
    QStringList m_baseIds;
    mutable std::unique_ptr<StoredCopy<QStringList>> m_storedActive;
    mutable bool m_readingStored = false;
    QList<CurriculumDefinition> curricula;

    // Case-folded copies of the texts the resolver compares, one per entry,
    // and the grading scale of each entry; rebuilt with the catalogue.
    struct FoldedEntry
    {
        QString id;
        QString shortName;
        QString name;
        QStringList gradeLevels;
    };
    QList<FoldedEntry> m_folded;
    QList<int> m_scaleOfEntry;
};

} // namespace orvanta
