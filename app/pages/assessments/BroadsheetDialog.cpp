/*
 * Shows one class's marks as a ranked table, learners by subjects, with four summary tiles above
 * it, and prints or exports the same sheet. The constructor fills the four filter boxes, connects
 * them, builds the tiles and the table, and then calls populate, which runs again whenever a
 * filter's text changes. Each run loads the class results into one member and redraws everything
 * from it. Printing and CSV export read that member instead of querying again, so they put out the
 * data last shown, while their headings and the file name come from the filter boxes.
 */
#include "app/pages/assessments/BroadsheetDialog.h"

#include "app/pages/common/ClassPickers.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/AssessmentFiles.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/platform/Clock.h"
#include "core/platform/GeneratedFiles.h"
#include "core/ui/AppTheme.h"
#include "core/ui/FormCensus.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace orvanta {

namespace {
// The constructor hands this entry to the base class. It marks the dialog as one that stores no
// records, so an edit that makes the dialog save something has to change the kind as well.
const FormCensus::Entry censusBroadsheet("broadsheet", FormCensus::Kind::SavesNothing,
    "shows and exports a class broadsheet; it writes files, never records");
} // namespace

namespace {

// The colours of one score range. Both pointers refer to string literals, so the struct can be
// returned and copied freely and nothing has to be released.
struct ScoreBand
{
    // Fill of a subject cell. The overall band column leaves it out and takes the text colour
    // only.
    const char *background;
    const char *text;
};

// The grid's own colour bands, the same for every curriculum.
ScoreBand bandFor(double score)
{
    // The limits are inclusive and tested from the top down, so the order of the tests matters:
    // 80.0 is green, 79.9 fails here and turns blue at the next test, and 50.0 is still amber.
    if (score >= 80.0)
        return {"#ecfdf5", "#047857"};
    if (score >= 65.0)
        return {"#eff6ff", "#1d4ed8"};
    if (score >= 50.0)
        return {"#fffbeb", "#b45309"};
    // Everything below 50 ends here, a score of 0 included. A missing mark never reaches this
    // function from the subject columns, since populate writes a dash for it first.
    return {"#fef2f2", "#b91c1c"};
}

// Makes a cell that belongs to no table yet. The caller has to pass it to setItem, which takes
// ownership; an item left out of the table would leak.
QTableWidgetItem *broadsheetCell(const QString &text, Qt::Alignment alignment = Qt::AlignCenter)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    return item;
}

// Starts from the application's default font and changes only size and weight, so the bold cells
// keep the family of the rest of the interface.
QFont boldFont(int pointSize)
{
    QFont font;
    font.setPointSize(pointSize);
    font.setWeight(QFont::Bold);
    return font;
}

// Fixed notation with one decimal, rounded: 66.67 gives "66.7" and 70 gives "70.0". The decimal
// sign is a point whatever the locale.
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

BroadsheetDialog::BroadsheetDialog(QWidget *parent)
    : CensusDialog(censusBroadsheet, parent)
{
    setWindowTitle(QStringLiteral("Class Broadsheet & Marksheet"));
    AppTheme::fitToScreen(this, 1180, 700, 480, 360);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);

    DatabaseManager &db = DatabaseManager::instance();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();

    gradeCombo = new QComboBox(this);
    gradeCombo->setObjectName(QStringLiteral("gradeCombo"));
    // These texts are also the grade filter that populate sends to the database, not just labels.
    gradeCombo->addItems(catalog.activeGradeLevels());

    streamCombo = new QComboBox(this);
    streamCombo->setObjectName(QStringLiteral("streamCombo"));
    // Passed to classResults word for word like a stream name, as is "All Assessment Types" below.
    // Rewording or translating either entry changes the query as well as the display.
    streamCombo->addItem(QStringLiteral("All Streams"));
    streamCombo->addItems(catalog.activeHouses());
    // Like the register and the fee lines, the sheet opens on the first
    // class that has learners, not on an empty PP1.
    {
        // The candidates are exactly the entries of the box, in its order, so the class picked is
        // one the box can show.
        QStringList grades;
        for (int i = 0; i < gradeCombo->count(); ++i)
            grades.append(gradeCombo->itemText(i));
        pickFirstClassWithLearners(gradeCombo, streamCombo, grades);
    }

    termCombo = new QComboBox(this);
    termCombo->setObjectName(QStringLiteral("termCombo"));
    termCombo->addItems({QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")});
    // findText gives -1 when the current term is not one of the three entries; the box then opens
    // on Term 1 instead of standing empty.
    const int term = termCombo->findText(db.currentTerm());
    termCombo->setCurrentIndex(term >= 0 ? term : 0);

    // The exam types offered are those the marks of the year are stored
    // under, so every choice can show marks (a fixed list of names that no
    // mark carries would show an empty broadsheet).
    examTypeCombo = new QComboBox(this);
    examTypeCombo->setObjectName(QStringLiteral("examTypeCombo"));
    examTypeCombo->addItem(QStringLiteral("All Assessment Types"));
    examTypeCombo->addItems(db.assessmentExamTypes(academicYear()));

    // Connected only now, after the boxes are filled and preset. A signal during the filling would
    // run populate while the tiles and the table do not exist yet, and would query the database
    // once for each step.
    for (QComboBox *combo : {gradeCombo, streamCombo, termCombo, examTypeCombo})
        connect(combo, &QComboBox::currentTextChanged, this, &BroadsheetDialog::populate);

    auto *printButton = new QPushButton(QStringLiteral("\U0001F5A8\uFE0F Print Landscape Broadsheet"), this);
    printButton->setObjectName(QStringLiteral("printButton"));
    printButton->setStyleSheet(QStringLiteral(
        "background:#2563eb; color:white; font-weight:700; padding:6px 14px; border-radius:6px;"));
    connect(printButton, &QPushButton::clicked, this, &BroadsheetDialog::printPreview);
    auto *exportButton = new QPushButton(QStringLiteral("\U0001F4E5 Export Excel / CSV"), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    connect(exportButton, &QPushButton::clicked, this, &BroadsheetDialog::exportCsv);

    layout->addWidget(AppTheme::createFlowRow(
        {captioned(QStringLiteral("Grade Level:"), gradeCombo),
            captioned(QStringLiteral("Stream:"), streamCombo), captioned(QStringLiteral("Term:"), termCombo),
            captioned(QStringLiteral("Assessment Type:"), examTypeCombo), printButton, exportButton},
        this, 8, 8));

    // makeKpiTile sets the value label members through its reference parameters, so the tiles have
    // to be built before the object names below are given. Only the top candidate tile hands its
    // caption back, because populate rewords that one.
    layout->addWidget(AppTheme::createFlowRow(
        {makeKpiTile(QStringLiteral("Total Candidates"), totalCandidatesValue, QStringLiteral("#f8fafc"),
             QStringLiteral("#cbd5e1"), QStringLiteral("#0f172a")),
            makeKpiTile(QStringLiteral("Class Mean Score"), classMeanValue, QStringLiteral("#eff6ff"),
                QStringLiteral("#bfdbfe"), QStringLiteral("#1d4ed8")),
            makeKpiTile(QStringLiteral("Top Candidate"), topCandidateValue, QStringLiteral("#ecfdf5"),
                QStringLiteral("#a7f3d0"), QStringLiteral("#047857"), &topCandidateCaption),
            makeKpiTile(QStringLiteral("Best Learning Area"), bestAreaValue, QStringLiteral("#fdf4ff"),
                QStringLiteral("#f5d0fe"), QStringLiteral("#86198f"))},
        this, 10, 8));
    totalCandidatesValue->setObjectName(QStringLiteral("totalCandidatesValue"));
    classMeanValue->setObjectName(QStringLiteral("classMeanValue"));
    topCandidateValue->setObjectName(QStringLiteral("topCandidateValue"));
    topCandidateCaption->setObjectName(QStringLiteral("topCandidateCaption"));
    bestAreaValue->setObjectName(QStringLiteral("bestAreaValue"));

    resultsTable = new QTableWidget(this);
    resultsTable->setObjectName(QStringLiteral("resultsTable"));
    resultsTable->setAlternatingRowColors(true);
    resultsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The table is for reading only: a changed cell would not reach the results that printing and
    // export use.
    resultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    resultsTable->verticalHeader()->hide();
    layout->addWidget(resultsTable, 1);

    auto *closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(closeButton, 0, Qt::AlignRight);

    // The first fill is called by hand, since the presets above were made before the boxes were
    // connected.
    populate();
}

BroadsheetDialog::~BroadsheetDialog() = default;

// Asked afresh on each call rather than kept, so the query, the print heading and the file name
// each use the year that is current at that moment.
QString BroadsheetDialog::academicYear() const
{
    return DatabaseManager::instance().currentAcademicYear();
}

// Puts a caption and its box in one widget, so the flow row wraps them together and never parts a
// box from its label. The layout makes the box a child of the new row.
QWidget *BroadsheetDialog::captioned(const QString &caption, QComboBox *combo)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new QLabel(caption, row));
    layout->addWidget(combo);
    return row;
}

// Builds one tile and returns it with its value label stored in the caller's pointer. The tile
// owns both labels; the caller keeps plain pointers that are valid as long as the tile lives.
// captionOut may be null when the caption never changes.
QWidget *BroadsheetDialog::makeKpiTile(const QString &caption, QLabel *&valueLabel, const QString &background,
    const QString &border, const QString &textColour, QLabel **captionOut)
{
    auto *tile = new QFrame(this);
    tile->setObjectName(QStringLiteral("kpiTile"));
    tile->setMinimumWidth(180);
    // Scoped to the frame, so the labels inside draw no box of their own.
    tile->setStyleSheet(QStringLiteral(
        "QFrame#kpiTile { background:%1; border:1.5px solid %2; border-radius:8px; padding:8px 12px; }")
                            .arg(background, border));
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *captionLabel = new QLabel(caption, tile);
    captionLabel->setStyleSheet(
        QStringLiteral("font-size:10px; font-weight:700; color:%1; text-transform:uppercase; "
                       "background:transparent; border:none; padding:0;")
            .arg(textColour));
    // The dashes stand until populate writes the first value.
    valueLabel = new QLabel(QStringLiteral("---"), tile);
    // Names of learners and subjects are shown as the text they are.
    valueLabel->setTextFormat(Qt::PlainText);
    valueLabel->setStyleSheet(QStringLiteral(
        "font-size:15px; font-weight:800; color:%1; background:transparent; border:none; padding:0;")
                                  .arg(textColour));
    layout->addWidget(captionLabel);
    layout->addWidget(valueLabel);
    if (captionOut)
        *captionOut = captionLabel;
    return tile;
}

// Loads the results for the chosen filters, then redraws the tiles and rebuilds the table from
// nothing. Rows are shown in the order they arrive, without sorting here, and the first one is
// taken as the best.
void BroadsheetDialog::populate()
{
    results = DatabaseManager::instance().classResults(gradeCombo->currentText(), streamCombo->currentText(),
        termCombo->currentText(), academicYear(), examTypeCombo->currentText(), QString());

    // Counts the whole class, not the rows shown: a teacher who sees 12 of 40 learners still reads
    // "40 Learners".
    totalCandidatesValue->setText(QStringLiteral("%1 Learners").arg(results.learnerCount));
    classMeanValue->setText(QStringLiteral("%1% (%2)").arg(oneDecimal(results.classMean), results.classBand));
    // A teacher's broadsheet keeps only the rows of the teacher's learners,
    // ranked in the whole class: its first row is the best of those, not the
    // class's top candidate, and the tile says so with the row's place.
    const bool partOfClass = results.rows.size() < results.learnerCount;
    topCandidateCaption->setText(
        partOfClass ? QStringLiteral("Top of Your Learners") : QStringLiteral("Top Candidate"));
    // Tested before either branch calls first(), which needs a list that is not empty.
    if (results.rows.isEmpty())
        topCandidateValue->setText(QStringLiteral("---"));
    else if (partOfClass)
        topCandidateValue->setText(
            QStringLiteral("%1 \u2014 %2% (Pos %3 of %4)")
                .arg(results.rows.first().student.fullName, oneDecimal(results.rows.first().meanScore),
                    QString::number(results.rows.first().classPosition),
                    QString::number(results.learnerCount)));
    else
        topCandidateValue->setText(
            QStringLiteral("%1 \u2014 %2%")
                .arg(results.rows.first().student.fullName, oneDecimal(results.rows.first().meanScore)));
    QString bestSubject;
    // Starts below any real mean, so the first subject is always taken. The strict comparison lets
    // the first of two equal means stand. With means of 61.5, 70.2 and 70.2 the second subject
    // wins; when the best is 0 the tile shows dashes.
    double best = -1.0;
    for (auto it = results.subjectMeans.constBegin(); it != results.subjectMeans.constEnd(); ++it) {
        if (it.value() > best) {
            best = it.value();
            bestSubject = it.key();
        }
    }
    bestAreaValue->setText(!bestSubject.isEmpty() && best > 0.0
            ? QStringLiteral("%1 (%2%)").arg(bestSubject, oneDecimal(best))
            : QStringLiteral("---"));

    // The last class's rows go before the columns change: a column sized to
    // its contents measures every row again at each heading set.
    resultsTable->clear();
    resultsTable->setRowCount(0);
    QStringList headers{QStringLiteral("Pos"), QStringLiteral("Adm No"), QStringLiteral("Learner Full Name"),
        QStringLiteral("Stream")};
    headers += results.subjects;
    headers << QStringLiteral("Total") << QStringLiteral("Mean %") << QStringLiteral("Overall Grade / Band");
    resultsTable->setColumnCount(int(headers.size()));
    resultsTable->setHorizontalHeaderLabels(headers);
    const int rowCount = int(results.rows.size());
    // One row more than there are learners, for the subject means. A class without results
    // therefore still shows that single row.
    resultsTable->setRowCount(rowCount + 1);

    // Number of fixed columns before the subjects; it must match the headings listed above. With 9
    // subjects the total stands in column 13, the mean in 14 and the band in 15, which makes 16
    // columns.
    const int firstSubject = 4;
    const int totalColumn = firstSubject + int(results.subjects.size());
    for (int r = 0; r < rowCount; ++r) {
        const ClassResultRow &row = results.rows.at(r);
        resultsTable->setItem(r, 0, broadsheetCell(QString::number(row.classPosition)));
        resultsTable->setItem(r, 1, broadsheetCell(row.student.admissionNo));
        resultsTable->setItem(r, 2, broadsheetCell(row.student.fullName, Qt::AlignLeft | Qt::AlignVCenter));
        resultsTable->setItem(r, 3, broadsheetCell(row.student.stream));
        for (int s = 0; s < results.subjects.size(); ++s) {
            const QString &subject = results.subjects.at(s);
            // Looked up with constFind so that a missing mark and a zero stay apart: no entry
            // gives "-", while a stored 0 is shown as 0 with its band.
            const auto score = row.subjectScores.constFind(subject);
            if (score == row.subjectScores.constEnd()) {
                resultsTable->setItem(r, firstSubject + s, broadsheetCell(QStringLiteral("-")));
                continue;
            }
            QTableWidgetItem *item = broadsheetCell(QStringLiteral("%1 (%2)").arg(
                QString::number(std::round(*score), 'f', 0), row.subjectBands.value(subject)));
            // The colour follows the exact score, not the rounded one in the cell: 64.6 reads 65
            // and is coloured amber.
            const ScoreBand band = bandFor(*score);
            item->setBackground(QColor(QLatin1String(band.background)));
            item->setForeground(QColor(QLatin1String(band.text)));
            resultsTable->setItem(r, firstSubject + s, item);
        }
        resultsTable->setItem(
            r, totalColumn, broadsheetCell(QString::number(std::round(row.totalScore), 'f', 0)));
        resultsTable->setItem(
            r, totalColumn + 1, broadsheetCell(QStringLiteral("%1%").arg(oneDecimal(row.meanScore))));
        // The band's name comes with the results, while its colour comes from the grid's own
        // limits applied to the mean, so a curriculum may name its bands freely without touching
        // the colours.
        QTableWidgetItem *bandItem = broadsheetCell(row.meanBand);
        bandItem->setFont(boldFont(10));
        bandItem->setForeground(QColor(QLatin1String(bandFor(row.meanScore).text)));
        resultsTable->setItem(r, totalColumn + 2, bandItem);
    }

    // Index of the last row, just past the learners. Its position, admission number, stream and
    // total cells get no item, so code that reads this row must expect null there.
    const int means = rowCount;
    QTableWidgetItem *caption
        = broadsheetCell(QStringLiteral("SUBJECT MEANS & RUBRIC:"), Qt::AlignRight | Qt::AlignVCenter);
    caption->setFont(boldFont(10));
    resultsTable->setItem(means, 2, caption);
    for (int s = 0; s < results.subjects.size(); ++s) {
        const QString &subject = results.subjects.at(s);
        // A subject without a mean counts as 0 here and shows dashes instead of a percentage.
        const double mean = results.subjectMeans.value(subject, 0.0);
        QTableWidgetItem *item = broadsheetCell(mean > 0.0
                ? QStringLiteral("%1% (%2)")
                      .arg(oneDecimal(mean), results.subjectBands.value(subject, QStringLiteral("---")))
                : QStringLiteral("---"));
        item->setFont(boldFont(9));
        item->setBackground(QColor(QStringLiteral("#f1f5f9")));
        item->setForeground(QColor(QStringLiteral("#0f172a")));
        resultsTable->setItem(means, firstSubject + s, item);
    }
    QTableWidgetItem *classMean = broadsheetCell(QStringLiteral("%1%").arg(oneDecimal(results.classMean)));
    QTableWidgetItem *classBand = broadsheetCell(results.classBand);
    for (QTableWidgetItem *item : {classMean, classBand}) {
        item->setFont(boldFont(10));
        item->setBackground(QColor(QStringLiteral("#dbeafe")));
        item->setForeground(QColor(QStringLiteral("#1e40af")));
    }
    // Placed under "Mean %" and the overall band, in line with the learners' own values in those
    // columns.
    resultsTable->setItem(means, totalColumn + 1, classMean);
    resultsTable->setItem(means, totalColumn + 2, classBand);
}

// Page size and orientation are set before the preview receives the printer. The lambda draws on
// whichever printer it is handed, not on the local one.
void BroadsheetDialog::printPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    Prompt::printPreview(this,
        QStringLiteral("Official Broadsheet Print Preview \u2014 %1 %2")
            .arg(gradeCombo->currentText(), termCombo->currentText()),
        &printer, QSize(1100, 800), [this](QPrinter *target) { broadsheetHtml(target); });
}

// Draws the sheet on the given printer and returns no text. It uses the results loaded by the last
// populate; the heading is read from the filter boxes, which match those results because each
// change of a box reloads them.
void BroadsheetDialog::broadsheetHtml(QPrinter *printer) const
{
    assessmentfiles::BroadsheetHeading heading;
    heading.schoolName
        = DatabaseManager::instance().setting(QStringLiteral("school_name"), QStringLiteral("Your School"));
    heading.gradeLevel = gradeCombo->currentText();
    heading.stream = streamCombo->currentText();
    heading.term = termCombo->currentText();
    heading.academicYear = academicYear();
    DocumentRenderer::printRichText(assessmentfiles::broadsheetHtml(results, heading), printer);
}

void BroadsheetDialog::exportCsv()
{
    const QString suggested = assessmentfiles::broadsheetFileName(
        gradeCombo->currentText(), termCombo->currentText(), academicYear());
    const QString path = Prompt::saveFileName(
        this, QStringLiteral("Export Broadsheet to CSV"), suggested, QStringLiteral("CSV Files (*.csv)"));
    // An empty path means that no file was chosen, so the export ends without a message.
    if (path.isEmpty())
        return;
    QString error;
    // The CSV is made from the results, not from the table's cells, so the rounding and colours on
    // screen play no part in it. A failed write is reported with its reason and skips the success
    // message.
    if (!GeneratedFiles::writeSpreadsheetCsv(path, assessmentfiles::broadsheetCsv(results), &error)) {
        Prompt::warning(
            this, QStringLiteral("Export Failed"), QStringLiteral("Could not write to file: %1").arg(error));
        return;
    }
    Prompt::information(this, QStringLiteral("Broadsheet Exported"),
        QStringLiteral(
            "Successfully exported broadsheet to:\n%1\n\nCompatible natively with Microsoft Excel and "
            "LibreOffice Calc.")
            .arg(path));
}

} // namespace orvanta
