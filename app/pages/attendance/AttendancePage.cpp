// The attendance page: its two tabs, the daily class register and its
// terminal sync. The gate pass tab's actions are in
// AttendancePageGatePasses.cpp, the printed slip in AttendancePageSlip.cpp.
#include "app/pages/attendance/AttendancePage.h"
#include "app/pages/common/ClockDoubtQuestion.h"

#include "app/pages/common/TabPages.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/TerminalSyncJob.h"
#include "core/devices/widgets/TerminalSyncBox.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ChoiceDelegate.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/PageReload.h"
#include "core/ui/Prompt.h"
#include "core/ui/TableFill.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace orvanta {

namespace {

const ActionSteps::Member kPunchReload("attendance.punchReload", ActionSteps::Member::HeldFor::WhatStandsThen,
    "The register's reload after a punch");

} // namespace

namespace {

enum RegisterColumn {
    AdmissionColumn,
    NameColumn,
    GradeColumn,
    StreamColumn,
    StatusColumn,
    RemarksColumn,
    RegisterColumnCount
};

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kAllGrades = QStringLiteral("All Grades");
const QString kAllStreams = QStringLiteral("All Streams");

const QStringList &attendanceStatuses()
{
    static const QStringList statuses{QStringLiteral("Present"), QStringLiteral("Late"),
        QStringLiteral("Absent"), QStringLiteral("Excused")};
    return statuses;
}

// What the status selector shows for a stored status: a text that is not one
// of the four leaves it on "Present".
QString shownStatus(const QString &stored)
{
    return attendanceStatuses().contains(stored) ? stored : QStringLiteral("Present");
}

struct StatusColours
{
    QColor background;
    QColor border;
    QColor text;
};

StatusColours statusColours(const QString &status)
{
    const bool d = AppTheme::isDarkMode();
    if (status == QLatin1String("Late"))
        return {QColor(d ? "#2a2210" : "#fffbeb"), QColor(d ? "#92400e" : "#fcd34d"),
            QColor(d ? "#fcd34d" : "#b45309")};
    if (status == QLatin1String("Absent"))
        return {QColor(d ? "#2a1215" : "#fef2f2"), QColor(d ? "#991b1b" : "#fca5a5"),
            QColor(d ? "#fca5a5" : "#b91c1c")};
    if (status == QLatin1String("Excused"))
        return {QColor(d ? "#0c1a33" : "#eff6ff"), QColor(d ? "#1e3a8a" : "#bfdbfe"),
            QColor(d ? "#93c5fd" : "#1d4ed8")};
    return {QColor(d ? "#0f2a1a" : "#ecfdf5"), QColor(d ? "#166534" : "#86efac"),
        QColor(d ? "#86efac" : "#047857")};
}

// The status selector of a register row, drawn as a chip in the status's
// colours.
class StatusDelegate : public ChoiceDelegate
{
public:
    explicit StatusDelegate(QObject *parent)
        : ChoiceDelegate(attendanceStatuses(), QStringLiteral("registerStatusEditor"), parent)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem background(option);
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget *view = option.widget;
        QStyle *style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);

        const QString status = index.data().toString();
        const StatusColours colours = statusColours(status);
        const QRect chip = option.rect.adjusted(6, 4, -6, -4);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colours.border, 1));
        painter->setBrush(colours.background);
        painter->drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(colours.text);
        painter->drawText(chip.adjusted(10, 0, -22, 0), Qt::AlignVCenter | Qt::AlignLeft, status);
        painter->drawText(
            chip.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("\u25BE"));
        painter->restore();
    }
};

QTableWidgetItem *fixedCell(const QString &text)
{
    // Table items show plain text; no stored value is read as markup.
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QTableWidgetItem *editableCell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    return item;
}

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

AttendancePage::AttendancePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AttendancePage"));
    auto *root = new QVBoxLayout(this);
    // The main window's header names the page; the room goes to the register.
    root->setContentsMargins(16, 8, 16, 8);
    root->setSpacing(6);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("attendanceTabs"));
    tabs->setUsesScrollButtons(true);
    // Styled while it is empty: a style sheet set on the tab widget restyles
    // every widget inside it.
    applyThemeStyles();
    // A tab caption reads "&" as a mnemonic mark; doubled, it shows as itself.
    buildRegisterTab(placedTabPage(tabs, QStringLiteral("\U0001F4C5 Daily Class Register && Biometrics")));
    buildGatePassTab(placedTabPage(tabs, QStringLiteral("\U0001F6AA Boarding Gate Pass && Exeat Center")));
    root->addWidget(tabs, 1);

    m_punchReload = new QTimer(this);
    m_punchReload->setObjectName(QStringLiteral("punchReloadTimer"));
    m_punchReload->setSingleShot(true);
    m_punchReload->setInterval(0);
    // Never inside another action's open transaction (it waits at the gate
    // for its end), nor under a question of the page's own (it waits for
    // the answer).
    connect(m_punchReload, &QTimer::timeout, this, [this] {
        ActionSteps::whenIdle(kPunchReload, this,
            [this] { PageReload::request(this, m_punchReload, [this] { refreshRegister(); }); });
    });
    connect(BiometricDeviceManager::instance(), &BiometricDeviceManager::punchProcessed, this,
        &AttendancePage::onPunchProcessed);
    // A sync started elsewhere (the portal, the hardware page) shows its
    // punches once it ends.
    connect(BiometricDeviceManager::instance(), &BiometricDeviceManager::terminalSyncCompleted, m_punchReload,
        qOverload<>(&QTimer::start));

    refreshRegister();
    refreshGatePasses();
}

AttendancePage::~AttendancePage() = default;

void AttendancePage::buildRegisterTab(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(10);

    QPushButton *syncButton
        = AppTheme::lookButton(QStringLiteral("%1  Sync Biometric Gate").arg(AppTheme::iconGlyph(0xF577)),
            QStringLiteral("syncBiometricButton"), "PrimaryButton", tab);
    QPushButton *markAllButton
        = AppTheme::lookButton(QStringLiteral("%1  Mark All Present").arg(AppTheme::iconGlyph(0xF058)),
            QStringLiteral("markAllPresentButton"), "SecondaryButton", tab);
    QPushButton *saveButton = AppTheme::lookButton(
        QStringLiteral("Save Register"), QStringLiteral("saveRegisterButton"), "SuccessButton", tab);
    connect(syncButton, &QPushButton::clicked, this, &AttendancePage::syncBiometricTerminal);
    connect(markAllButton, &QPushButton::clicked, this, &AttendancePage::onMarkAllPresent);
    connect(saveButton, &QPushButton::clicked, this, &AttendancePage::onSaveRegister);

    gradeFilter = new QComboBox(tab);
    gradeFilter->setObjectName(QStringLiteral("gradeFilter"));
    gradeFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    gradeFilter->setMinimumContentsLength(10);
    streamFilter = new QComboBox(tab);
    streamFilter->setObjectName(QStringLiteral("streamFilter"));
    streamFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    streamFilter->setMinimumContentsLength(8);
    // The grades and streams are filled by the register's first load, at the
    // end of construction.

    m_proposedDate = Clock::today();
    registerDate = new QDateEdit(m_proposedDate, tab);
    registerDate->setObjectName(QStringLiteral("registerDate"));
    registerDate->setCalendarPopup(true);
    // Shown as people read dates; the register keeps its ISO date.
    // The weekday in the date, so that stepping back over a weekend is seen
    // before a register is saved on it.
    registerDate->setDisplayFormat(QStringLiteral("ddd dd MMM yyyy"));

    const auto group = [tab](const QString &caption, QWidget *field) {
        auto *box = new QWidget(tab);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new QLabel(caption, box), 0);
        row->addWidget(field, 1);
        return box;
    };
    registerSummary = new QLabel(tab);
    registerSummary->setObjectName(QStringLiteral("registerSummary"));
    registerSummary->setWordWrap(true);
    registerSummary->setTextFormat(Qt::PlainText);
    // Wide enough for a whole school's count on one line.
    QFont bold = registerSummary->font();
    bold.setBold(true);
    registerSummary->setMinimumWidth(
        QFontMetrics(bold).horizontalAdvance(QStringLiteral("Present/Late: 00000 / 00000 (100.0%)")) + 24);
    layout->addWidget(AppTheme::createFlowRow(
        {group(QStringLiteral("Class / Grade:"), gradeFilter), group(QStringLiteral("Stream:"), streamFilter),
            group(QStringLiteral("Date:"), registerDate), registerSummary, syncButton, markAllButton,
            saveButton},
        tab, 10, 6));

    registerTable = new QTableWidget(0, RegisterColumnCount, tab);
    registerTable->setObjectName(QStringLiteral("registerTable"));
    registerTable->setHorizontalHeaderLabels({QStringLiteral("Admission No"),
        QStringLiteral("Learner Full Name"), QStringLiteral("Grade Level"), QStringLiteral("Stream"),
        QStringLiteral("Attendance Status"), QStringLiteral("Remarks / Check-in Log")});
    registerTable->setAlternatingRowColors(true);
    registerTable->verticalHeader()->hide();
    registerTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    registerTable->setSelectionMode(QAbstractItemView::SingleSelection);
    registerTable->setWordWrap(false);
    registerTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed);
    registerTable->setItemDelegateForColumn(StatusColumn, new StatusDelegate(registerTable));
    // Every row is one line high; a fixed height spares the table measuring
    // thousands of rows.
    registerTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    registerTable->verticalHeader()->setDefaultSectionSize(30);
    // Columns sized to their contents would measure every row of a whole
    // school's register on each reload; they get widths that fit their usual
    // texts instead, and stay adjustable.
    QHeaderView *header = registerTable->horizontalHeader();
    const int widths[RegisterColumnCount] = {130, 220, 120, 100, 150, 220};
    for (int column = 0; column < RegisterColumnCount; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, widths[column]);
    }
    header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(RemarksColumn, QHeaderView::Stretch);
    // One click on a selector or a remarks field starts editing it, as it
    // would on a widget of its own.
    connect(registerTable, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != StatusColumn && column != RemarksColumn)
            return;
        QTableWidgetItem *item = registerTable->item(row, column);
        if (!item)
            return;
        registerTable->editItem(item);
        if (auto *combo
            = qobject_cast<QComboBox *>(registerTable->indexWidget(registerTable->indexFromItem(item))))
            combo->showPopup();
    });
    layout->addWidget(registerTable, 1);
    // Every change the user makes may change what is unsaved.
    connect(registerTable, &QTableWidget::itemChanged, this, [this] {
        if (!m_filling)
            UnsavedEditsSignal::announce();
    });

    connect(
        gradeFilter, &QComboBox::currentTextChanged, this, [this] { onRegisterChoiceChanged(gradeFilter); });
    connect(streamFilter, &QComboBox::currentTextChanged, this,
        [this] { onRegisterChoiceChanged(streamFilter); });
    connect(registerDate, &QDateEdit::dateChanged, this, [this] { onRegisterChoiceChanged(registerDate); });
}

void AttendancePage::applyThemeStyles()
{
    // Setting style sheets restyles the whole page: only when the theme changed.
    if (m_styledDark == int(AppTheme::isDarkMode()))
        return;
    m_styledDark = int(AppTheme::isDarkMode());
    tabs->setStyleSheet(
        QStringLiteral(
            "QTabWidget::pane { border: 1px solid %1; border-radius: 8px; background: %2; padding: "
            "6px; }QTabBar::tab { font-weight: 700; font-size: 12px; padding: 6px 14px; }")
            .arg(AppTheme::themed("#cbd5e1", "#334155"), AppTheme::themed("#ffffff", "#0f172a")));
    // The status cells paint themselves in the theme's colours.
    if (registerTable)
        registerTable->viewport()->update();
}

void AttendancePage::showRegisterTab()
{
    if (tabs)
        tabs->setCurrentIndex(0);
}

void AttendancePage::showGatePassTab()
{
    if (tabs)
        tabs->setCurrentIndex(1);
}

void AttendancePage::refreshRegister()
{
    // A reload asked for directly stands for any punch reload still waiting.
    m_punchReload->stop();
    applyThemeStyles();

    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    // The first load, and the first after another user signed in, open on
    // that user's own class; later loads keep what is chosen.
    const bool reopen = !m_opened || user.username != m_openedFor;
    QString grade = gradeFilter->currentText();
    QString stream = streamFilter->currentText();
    // The grades of the stored classes, or of the active curricula while
    // there is none.
    const QStringList grades = db.gradeLevels();
    if (reopen) {
        const TeacherScope scope = db.teacherScopeFor(user);
        if (!scope.classGrade.isEmpty() && grades.contains(scope.classGrade)) {
            grade = scope.classGrade;
            stream = scope.classStream.isEmpty() ? kAllStreams : scope.classStream;
        } else {
            // The first class, in the curriculum's order, that has learners:
            // a school whose learners are elsewhere does not open on an
            // empty PP1.
            const auto [firstGrade, firstStream] = db.firstClassWithLearners(grades);
            grade = grades.isEmpty() ? kAllGrades : firstGrade;
            stream = firstStream;
        }
    }
    {
        const QSignalBlocker blocker(gradeFilter);
        gradeFilter->clear();
        gradeFilter->addItem(kAllGrades);
        gradeFilter->addItems(grades);
        const int index
            = grade.isEmpty() ? -1 : gradeFilter->findText(grade, Qt::MatchExactly | Qt::MatchCaseSensitive);
        gradeFilter->setCurrentIndex(index < 0 ? 0 : index);
    }
    // A stream that was chosen and is gone falls back to the grade's first.
    fillStreams(stream);
    // A day the user did not choose follows today: a desk left on overnight
    // opens today's register at the morning's reload, never yesterday's
    // (whose Save would write this morning's roll call onto yesterday).
    // Yesterday's register holding changes not saved stays on screen, and
    // its save asks.
    const QDate today = Clock::today();
    if (registerDate->date() == m_proposedDate && m_proposedDate != today && !hasUnsavedEdits()) {
        const QSignalBlocker dateBlocker(registerDate);
        registerDate->setDate(today);
        m_proposedDate = today;
    }
    m_opened = true;
    m_openedFor = user.username;
    loadRegister(!reopen);
}

void AttendancePage::fillStreams(const QString &stream)
{
    const QString grade = gradeFilter->currentText();
    const QStringList streams
        = grade == kAllGrades ? QStringList() : DatabaseManager::instance().registerStreams(grade);
    const QSignalBlocker blocker(streamFilter);
    streamFilter->clear();
    streamFilter->addItem(kAllStreams);
    streamFilter->addItems(streams);
    int index
        = stream.isEmpty() ? -1 : streamFilter->findText(stream, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        index = streams.isEmpty() ? 0 : 1;
    streamFilter->setCurrentIndex(index);
}

void AttendancePage::onRegisterChoiceChanged(QObject *source)
{
    if (m_shownGrade.isNull() && m_shownDate.isNull())
        return; // still being built
    // A grade opens on its first stream.
    if (source == gradeFilter)
        fillStreams(QString());
    const QString wantedGrade = gradeFilter->currentText();
    const QString wantedStream = streamFilter->currentText();
    const QDate wantedDate = registerDate->date();
    if (hasUnsavedEdits()) {
        // Another register drops the changes of this one: asked first. While
        // the question is open the filters name the register it is about,
        // so whatever reads them (a save, a reload once it is answered)
        // meets that register; "Cancel" stays on it with its changes.
        showRegisterChoice(m_shownGrade, m_shownStream, QDate::fromString(m_shownDate, kDateFormat));
        if (!UnsavedEdits::resolve(this, *this, QStringLiteral("open another register")))
            return;
        showRegisterChoice(wantedGrade, wantedStream, wantedDate);
    }
    // A save in the question has loaded the register chosen already.
    if (m_shownGrade != gradeFilter->currentText() || m_shownStream != streamFilter->currentText()
        || m_shownDate != registerDate->date().toString(kDateFormat))
        loadRegister(false);
}

void AttendancePage::showRegisterChoice(const QString &grade, const QString &stream, const QDate &date)
{
    const QSignalBlocker gradeBlocker(gradeFilter);
    const QSignalBlocker streamBlocker(streamFilter);
    const QSignalBlocker dateBlocker(registerDate);
    gradeFilter->setCurrentIndex(
        std::max(0, gradeFilter->findText(grade, Qt::MatchExactly | Qt::MatchCaseSensitive)));
    fillStreams(stream);
    registerDate->setDate(date);
}

void AttendancePage::commitOpenRegisterEditor()
{
    const QModelIndex current = registerTable->currentIndex();
    if (!current.isValid())
        return;
    QWidget *editor = registerTable->indexWidget(current);
    if (!editor)
        return;
    registerTable->itemDelegateForIndex(current)->setModelData(editor, registerTable->model(), current);
}

bool AttendancePage::isRegisterRowEdited(int row) const
{
    if (row < 0 || row >= registerRows.size())
        return false;
    const AttendanceRecord loaded = readUnder(row);
    // A cell whose editor is still open is being changed right now.
    for (int column : {StatusColumn, RemarksColumn}) {
        if (registerTable->indexWidget(registerTable->model()->index(row, column)))
            return true;
    }
    return cellText(registerTable, row, StatusColumn) != shownStatus(loaded.status)
        || cellText(registerTable, row, RemarksColumn) != loaded.remarks;
}

void AttendancePage::loadRegister(bool keepEdits, bool conflictsShown)
{
    const QString grade = gradeFilter->currentText();
    const QString stream = streamFilter->currentText();
    const QString date = registerDate->date().toString(kDateFormat);
    ++m_registerLoads;
    const QList<AttendanceRecord> fresh = DatabaseManager::instance().classRegister(grade, stream, date);

    // What the user changed and has not saved, by learner: it survives a
    // reload of the same register (a punch, a sync, the window showing the
    // page), never one of another grade or date.
    struct Edit
    {
        QString status;
        QString remarks;
    };
    QHash<int, Edit> edits;
    // The marks as read under the user's changes: a reload (the window's
    // refresh after a phone's posting) must not make a mark the user never
    // saw the one the change was made over.
    QHash<int, AttendanceRecord> readUnderEdits;
    const bool sameRegister
        = keepEdits && grade == m_shownGrade && stream == m_shownStream && date == m_shownDate;
    if (sameRegister) {
        commitOpenRegisterEditor();
        for (int row = 0; row < registerRows.size() && row < registerTable->rowCount(); ++row) {
            if (!isRegisterRowEdited(row))
                continue;
            const int id = registerRows.at(row).studentId;
            edits.insert(id,
                {cellText(registerTable, row, StatusColumn), cellText(registerTable, row, RemarksColumn)});
            if (!conflictsShown)
                readUnderEdits.insert(id, readUnder(row));
        }
    }

    bool sameLearners = sameRegister && fresh.size() == registerRows.size()
        && registerTable->rowCount() == registerRows.size();
    for (int row = 0; sameLearners && row < fresh.size(); ++row)
        sameLearners = fresh.at(row).studentId == registerRows.at(row).studentId;

    m_filling = true;
    // The learner chosen stays chosen by id through a rebuild (a save, a
    // discard, another day), or nothing is when the learner is not listed.
    KeptChoice kept(registerTable);
    TableFill registerTableFill(registerTable);
    if (sameLearners) {
        // The same learners in the same order: only the rows the user has not
        // touched take the stored marks; the table is not rebuilt.
        for (int row = 0; row < fresh.size(); ++row) {
            const AttendanceRecord &record = fresh.at(row);
            registerRows[row] = record;
            if (edits.contains(record.studentId))
                continue;
            registerTable->item(row, StatusColumn)->setText(shownStatus(record.status));
            registerTable->item(row, RemarksColumn)->setText(record.remarks);
        }
    } else {
        if (registerTable->currentIndex().isValid())
            registerTable->setCurrentIndex(QModelIndex());
        registerRows = fresh;
        registerTable->setRowCount(int(registerRows.size()));
        for (int row = 0; row < registerRows.size(); ++row) {
            fillRegisterRow(row, registerRows.at(row));
            const auto edit = edits.constFind(registerRows.at(row).studentId);
            if (edit != edits.constEnd()) {
                registerTable->item(row, StatusColumn)->setText(edit->status);
                registerTable->item(row, RemarksColumn)->setText(edit->remarks);
            }
        }
    }
    m_readUnderEdits = readUnderEdits;
    registerTableFill.finish();
    m_filling = false;
    m_shownGrade = grade;
    m_shownStream = stream;
    m_shownDate = date;
    updateRegisterSummary();
    UnsavedEditsSignal::announce();
}

void AttendancePage::fillRegisterRow(int row, const AttendanceRecord &record)
{
    // The row is the learner's, whatever its status reads: a mark changed
    // (Mark All Present, a save) keeps the learner chosen.
    QTableWidgetItem *admission = fixedCell(record.admissionNo);
    admission->setData(KeptChoice::KeyRole, record.studentId);
    registerTable->setItem(row, AdmissionColumn, admission);
    registerTable->setItem(row, NameColumn, fixedCell(record.fullName));
    registerTable->setItem(row, GradeColumn, fixedCell(record.gradeLevel));
    registerTable->setItem(row, StreamColumn, fixedCell(record.stream));
    registerTable->setItem(row, StatusColumn, editableCell(shownStatus(record.status)));
    QTableWidgetItem *remarks = editableCell(record.remarks);
    remarks->setToolTip(QString());
    registerTable->setItem(row, RemarksColumn, remarks);
}

void AttendancePage::updateRegisterSummary()
{
    // Counted by the marks as stored, not as currently chosen on screen: a
    // learner without a stored mark has not been marked present.
    int present = 0;
    int recorded = 0;
    for (const AttendanceRecord &record : std::as_const(registerRows)) {
        if (!record.recorded)
            continue;
        ++recorded;
        if (record.status == QLatin1String("Present") || record.status == QLatin1String("Late"))
            ++present;
    }
    const int total = int(registerRows.size());
    QString colour;
    if (total == 0) {
        registerSummary->setText(QStringLiteral("No active learners in this class"));
        colour = AppTheme::themed("#64748b", "#94a3b8");
    } else if (recorded == 0) {
        registerSummary->setText(QStringLiteral("Register not taken yet"));
        colour = AppTheme::themed("#b45309", "#fcd34d");
    } else {
        const double rate = present * 100.0 / total;
        QString text = QStringLiteral("Present/Late: %1 / %2 (%3%)")
                           .arg(present)
                           .arg(total)
                           .arg(QString::number(rate, 'f', 1));
        if (recorded < total)
            text += QStringLiteral(" \u2014 %1 not marked").arg(total - recorded);
        registerSummary->setText(text);
        // Green only for a register that is mostly present.
        if (rate >= 80.0)
            colour = AppTheme::themed("#059669", "#34d399");
        else if (rate >= 50.0)
            colour = AppTheme::themed("#b45309", "#fcd34d");
        else
            colour = AppTheme::themed("#b91c1c", "#fca5a5");
    }
    registerSummary->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(colour));
}

void AttendancePage::onMarkAllPresent()
{
    commitOpenRegisterEditor();
    for (int row = 0; row < registerTable->rowCount(); ++row) {
        if (QTableWidgetItem *status = registerTable->item(row, StatusColumn))
            status->setText(QStringLiteral("Present"));
    }
}

void AttendancePage::onSaveRegister()
{
    saveRegister(true);
}

QString AttendancePage::shownClassName() const
{
    if (m_shownGrade == kAllGrades)
        return QStringLiteral("all grades");
    if (m_shownStream.isEmpty() || m_shownStream == kAllStreams)
        return m_shownGrade;
    return QStringLiteral("%1 %2").arg(m_shownGrade, m_shownStream);
}

bool AttendancePage::saveRegister(bool askForMany)
{
    commitOpenRegisterEditor();
    // The date of the rows shown: the date field may already name the
    // register the user is about to open.
    const QString date = m_shownDate;
    // The register is a form: each row as read, as first shown and as it
    // is now. The rows as loaded stay as they were: after a failed save they
    // still tell which rows the user changed, so a punch leaves those alone.
    QList<RegisterRowEdit> rows;
    QSet<QString> classes;
    for (int row = 0; row < registerRows.size() && row < registerTable->rowCount(); ++row) {
        RegisterRowEdit edit;
        edit.read = readUnder(row);
        edit.shownStatus = shownStatus(edit.read.status);
        edit.entered = edit.read;
        edit.entered.attDate = date;
        edit.entered.status = cellText(registerTable, row, StatusColumn);
        edit.entered.remarks = cellText(registerTable, row, RemarksColumn);
        classes.insert(edit.read.gradeLevel + QLatin1Char('\x1f') + edit.read.stream);
        rows.append(edit);
    }
    // A register of another day that nobody chose (the page proposed it on
    // a day gone by) is saved for that day only on the user's word.
    const QDate today = Clock::today();
    if (askForMany && date != today.toString(kDateFormat) && registerDate->date() == m_proposedDate
        && Prompt::question(this, QStringLiteral("Save Register"),
               QStringLiteral("The register on screen is for %1, not today (%2). Save these marks for %1?")
                   .arg(QDate::fromString(date, kDateFormat).toString(QStringLiteral("ddd dd MMM yyyy")),
                       today.toString(QStringLiteral("ddd dd MMM yyyy"))),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return false;
    // One save marks every learner shown; for more than one class that is
    // asked first, with the number of learners it would mark.
    if (askForMany && classes.size() > 1) {
        const QMessageBox::StandardButton answer = Prompt::question(this, QStringLiteral("Save Register"),
            QStringLiteral(
                "This register holds %1 learners in %2 classes. Saving it records the status shown "
                "for every one of them, unmarked learners included.\n\nSave attendance for all %1 "
                "learners?")
                .arg(rows.size())
                .arg(classes.size()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    // Written against the marks as they stand now: a phone's or a punch's
    // mark made while the register was open is not undone.
    if (!ClockDoubtQuestion::maySave(this))
        return false;
    QString error;
    RegisterSaveResult result;
    if (!DatabaseManager::instance().saveClassRegisterEdit(date, rows, &result, &error)) {
        // The choices stay on screen so nothing the user chose is lost; the
        // other rows show what stands now, and the user, told of it, may
        // save over it.
        loadRegister(true, true);
        Prompt::critical(this, QStringLiteral("Register Not Saved"), error);
        return false;
    }
    // Counted as written: a row skipped (kept as marked elsewhere, or its
    // learner gone from the register meanwhile) is not a learner saved.
    loadRegister(false);
    QString text = result.written == 1
        ? QStringLiteral("Saved attendance register for 1 learner.")
        : QStringLiteral("Saved attendance register for %1 learners.").arg(result.written);
    if (result.alreadyStood > 0)
        text.insert(
            text.size() - 1, QStringLiteral("; %1 already recorded as shown").arg(result.alreadyStood));
    if (!result.leftRegister.isEmpty())
        text += QStringLiteral("\n\nNot recorded, no longer on the register (left or removed from the school "
                               "while it was open): %1.")
                    .arg(result.leftRegister.join(QStringLiteral(", ")));
    if (!result.keptFromElsewhere.isEmpty())
        text += QStringLiteral("\n\nMarked elsewhere while the register was open, and kept as marked: %1.")
                    .arg(result.keptFromElsewhere.join(QStringLiteral(", ")));
    Prompt::information(this, QStringLiteral("Attendance Saved"), text);
    return true;
}

AttendanceRecord AttendancePage::readUnder(int row) const
{
    const AttendanceRecord &stored = registerRows.at(row);
    const auto read = m_readUnderEdits.constFind(stored.studentId);
    if (read == m_readUnderEdits.constEnd())
        return stored;
    AttendanceRecord record = stored;
    record.recorded = read->recorded;
    record.status = read->status;
    record.remarks = read->remarks;
    return record;
}

bool AttendancePage::hasUnsavedEdits() const
{
    for (int row = 0; row < registerRows.size() && row < registerTable->rowCount(); ++row) {
        if (isRegisterRowEdited(row))
            return true;
    }
    return false;
}

QString AttendancePage::unsavedEditsText() const
{
    int changed = 0;
    for (int row = 0; row < registerRows.size() && row < registerTable->rowCount(); ++row) {
        if (isRegisterRowEdited(row))
            ++changed;
    }
    return QStringLiteral("The attendance register of %1 for %2 has unsaved changes for %3.")
        .arg(shownClassName(), m_shownDate,
            changed == 1 ? QStringLiteral("1 learner") : QStringLiteral("%1 learners").arg(changed));
}

bool AttendancePage::saveUnsavedEdits()
{
    return saveRegister(true);
}

void AttendancePage::discardUnsavedEdits()
{
    loadRegister(false);
}

void AttendancePage::syncBiometricTerminal()
{
    // The punches land on registers judged against this computer's clock.
    if (!ClockDoubtQuestion::maySave(this))
        return;
    // The log comes off the window's thread, with a box that counts it and
    // can stop it; the page goes on meanwhile.
    TerminalSyncJob *job = BiometricDeviceManager::instance()->startConfiguredTerminalSync();
    TerminalSyncBox::follow(job, this,
        [page = QPointer<AttendancePage>(this)](const TerminalSyncResult &, const QString &summary) {
            if (!page)
                return;
            // Every punch of the sync is in the database now: one reload shows
            // them all, whatever reloads the sync's punches asked for (never
            // under a question of the page's own).
            PageReload::request(page, page->m_punchReload, [page] {
                if (page)
                    page->refreshRegister();
            });
            Prompt::information(page, QStringLiteral("Biometric Sync & Auto-Correction"), summary);
        });
}

void AttendancePage::onPunchProcessed(const BiometricPunchLogRecord &)
{
    // A sync stores its punches a few at a time; the register is reloaded
    // once it ends, not after every few. A punch of its own is reloaded
    // once the burst of them is over.
    if (BiometricDeviceManager::instance()->isTerminalSyncRunning())
        return;
    m_punchReload->start();
}

} // namespace orvanta
