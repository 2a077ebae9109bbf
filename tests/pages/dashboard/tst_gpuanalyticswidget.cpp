/*
 * Checks what the dashboard widget shows by painting it off screen, without opening a window.
 * Wording, order and point counts come from a recording paint device that keeps text items and
 * ellipses; colours and empty space come from a rendered image whose pixels are counted. The data
 * slots build DashboardMetrics snapshots, and the matching test slot hands each one to a fresh
 * widget through setMetrics before painting it. The theme is state shared by the whole process, so
 * it is put back to light around each test. Pixel checks assume a widget 1200 wide and 500 high,
 * laid out as three columns by two rows.
 */
#include "app/pages/dashboard/GpuAnalyticsWidget.h"
#include "core/ui/AppTheme.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QtTest>

// Lets a DashboardMetrics travel through a QVariant, which addColumn and QFETCH need. The macro
// has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(orvanta::DashboardMetrics)

using namespace orvanta;
using namespace orvanta::test;

namespace {

// A paint device that keeps the text of every text item painted on it and
// draws nothing, so a test can read what a panel wrote.
class TextRecordingEngine : public QPaintEngine
{
public:
    // Claiming all features keeps QPainter from emulating missing ones. Emulation could turn an
    // ellipse into a path, and drawPath drops those, so the point counts would fall short.
    TextRecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    { }

    QStringList texts;
    QList<QRectF> ellipses;

    // QPainter refuses to start on an engine whose begin() returns false, and nothing would then
    // be recorded.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override { }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override { }
    void drawPath(const QPainterPath &) override { }
    void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
    void drawEllipse(const QRectF &rect) override { ellipses << rect; }
    Type type() const override { return QPaintEngine::User; }
};

// Owns the engine and gives QPainter a size and resolution to work with. Recordings pile up over
// the device's lifetime, so a fresh device is used for each reading.
class TextRecordingDevice : public QPaintDevice
{
public:
    explicit TextRecordingDevice(const QSize &size)
        : m_size(size)
    { }

    QPaintEngine *paintEngine() const override { return &m_engine; }
    QStringList texts() const { return m_engine.texts; }
    QList<QRectF> ellipses() const { return m_engine.ellipses; }

protected:
    // 96 dpi and a pixel ratio of 1 are fixed here, so text layout does not follow the resolution
    // of the screen the tests run on.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt reads this metric as a fixed-point ratio and divides it by the same scale, so
            // returning the scale itself means exactly 1.0.
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const yet must hand out a pointer that QPainter can change.
    mutable TextRecordingEngine m_engine;
};

// Every text the widget paints, in painting order, joined by "|" (a text
// that the painter splits over fonts comes back joined).
QString paintedTexts(GpuAnalyticsWidget &widget)
{
    // The device takes the widget's current size, so any resize has to come before this call. The
    // "|" between items lets a test check neighbours and order, as "52|Recs" does.
    TextRecordingDevice device(widget.size());
    widget.render(&device);
    return device.texts().join(QLatin1Char('|'));
}

// Compares each channel on its own and ignores alpha: with tolerance 2, a red of 253 matches 255
// but 252 does not.
bool near(QRgb a, const QColor &b, int tolerance)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Pixels of the region within `tolerance` of the colour.
int pixelsNear(const QImage &image, const QRect &region, const QColor &colour, int tolerance = 24)
{
    int count = 0;
    // Clipping keeps image.pixel() within bounds. A region wholly outside the image becomes empty,
    // the loops do not run and the count is 0.
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            count += near(image.pixel(x, y), colour, tolerance) ? 1 : 0;
    }
    return count;
}

QImage grabbed(GpuAnalyticsWidget &widget)
{
    // grab() includes the window background, unlike the render call in
    // onlyTinyWidgetPaintsNothing. RGB32 gives opaque pixels that compare directly with a QColor.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

SubjectAverageRow subject(const QString &name, double average)
{
    SubjectAverageRow row;
    row.subject = name;
    row.averageScore = average;
    return row;
}

} // namespace

// Qt Test runs the private slots as tests and feeds each from the slot of the same name ending in
// _data. init and cleanup run around every data row, not just once per function.
class TestGpuAnalyticsWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void responsiveHeight_data();
    void responsiveHeight();
    void responsiveHeightRestoresAChangedHeight();
    void onlyTinyWidgetPaintsNothing_data();
    void onlyTinyWidgetPaintsNothing();
    void emptySnapshot_data();
    void emptySnapshot();
    void panelTexts_data();
    void panelTexts();
    void weekPlotsOnlyRecordedDays_data();
    void weekPlotsOnlyRecordedDays();
    void subjectBarColours_data();
    void subjectBarColours();

private:
    // Held as a member so that it outlives the widget, which is local to a test function and gone
    // before cleanup resets this.
    std::unique_ptr<TestEnvironment> env;
};

void TestGpuAnalyticsWidget::init()
{
    env = std::make_unique<TestEnvironment>();
    AppTheme::setDarkMode(false);
}

void TestGpuAnalyticsWidget::cleanup()
{
    // Runs even when a check has failed and left the test early, so a failed dark row cannot pass
    // its theme on to the next test.
    AppTheme::setDarkMode(false);
    env.reset();
}

void TestGpuAnalyticsWidget::responsiveHeight_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The widths sit on both sides of each switch: 559 and 560 for the second column, 1059 and
    // 1060 for the third.
    QTest::newRow("559: one column") << 559 << 1380;
    QTest::newRow("560: two columns") << 560 << 720;
    QTest::newRow("1059: two columns") << 1059 << 720;
    QTest::newRow("1060: three columns") << 1060 << 500;
}

void TestGpuAnalyticsWidget::responsiveHeight()
{
    QFETCH(int, width);
    QFETCH(int, height);
    GpuAnalyticsWidget widget;
    QCOMPARE(widget.minimumHeight(), 740);
    widget.updateResponsiveHeight(width);
    QCOMPARE(widget.height(), height);
    // Equal minimum and maximum mean the height is fixed, not merely set once, so a layout cannot
    // stretch the widget.
    QCOMPARE(widget.minimumHeight(), height);
    QCOMPARE(widget.maximumHeight(), height);
    // A repeated call with the same width must leave the height as it is.
    widget.updateResponsiveHeight(width);
    QCOMPARE(widget.height(), height);
}

void TestGpuAnalyticsWidget::responsiveHeightRestoresAChangedHeight()
{
    GpuAnalyticsWidget widget;
    widget.updateResponsiveHeight(1100);
    widget.setFixedHeight(300);
    // The width is the same as before, so an implementation that returned early on an unchanged
    // width would leave 300 here and fail.
    widget.updateResponsiveHeight(1100);
    QCOMPARE(widget.height(), 500);
}

void TestGpuAnalyticsWidget::onlyTinyWidgetPaintsNothing_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("painted");
    // Either side below 100 is enough to suppress painting; 100 by 100 is the smallest size that
    // paints.
    QTest::newRow("99 wide") << QSize(99, 400) << false;
    QTest::newRow("99 high") << QSize(1200, 99) << false;
    QTest::newRow("100 by 100") << QSize(100, 100) << true;
}

void TestGpuAnalyticsWidget::onlyTinyWidgetPaintsNothing()
{
    QFETCH(QSize, size);
    QFETCH(bool, painted);
    GpuAnalyticsWidget widget;
    // The constructor's minimum height of 740 would otherwise hold the widget above the small
    // heights tested, and the size check below would fail.
    widget.setMinimumHeight(0);
    widget.resize(size);
    QCOMPARE(widget.size(), size);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    // Without the window background, so only the widget's own painting shows.
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // The image starts all magenta, so one changed pixel is enough to count as painted. With
    // tolerance 0, an untouched 99 by 400 image gives 39600 matches, which is not less than its
    // area.
    QCOMPARE(pixelsNear(image, image.rect(), Qt::magenta, 0) < size.width() * size.height(), painted);
}

void TestGpuAnalyticsWidget::emptySnapshot_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("muted");
    QTest::newRow("light") << false << QColor("#ffffff") << QColor("#f1f5f9") << QColor("#64748b");
    QTest::newRow("dark") << true << QColor("#111827") << QColor("#0b0f19") << QColor("#94a3b8");
}

void TestGpuAnalyticsWidget::emptySnapshot()
{
    QFETCH(bool, dark);
    QFETCH(QColor, fill);
    QFETCH(QColor, background);
    QFETCH(QColor, muted);
    AppTheme::setDarkMode(dark);
    GpuAnalyticsWidget widget;
    widget.resize(1200, 500);
    // A width of 1200 fixes the height at 500: two rows of 244 with a gap of 12, hence the row
    // tops 0 and 256 below. No metrics are set, so the widget shows its initial state.
    widget.updateResponsiveHeight(1200);

    const QString texts = paintedTexts(widget);
    for (const char *text : {"Weekly Attendance Trend", "Monday - Friday Student & Staff Presence",
             "Students", "--- Staff", "No attendance marked this week yet", "Assessment Grade Spread",
             "No assessments recorded yet", "Fee Revenue by Payment Method", "No fee payments recorded yet",
             "Monthly Fee Collection Trend", "Collected: 0%", "No fee collections recorded yet",
             "Enrollment by Grade / Class", "No students enrolled yet", "Subject Performance Averages",
             "No subject assessments recorded yet"})
        QVERIFY2(texts.contains(QLatin1String(text)), text);

    // Three panels a row: the cards in the panel colour, the gaps in the
    // page colour, and each empty sentence in the muted colour at the
    // middle of its card.
    const QImage image = grabbed(widget);
    // Two gaps of 12 leave 392 per card, so the columns start at 0, 404 and 808.
    const int cell = (1200 - 24) / 3;
    for (int column = 0; column < 3; ++column) {
        const int left = column * (cell + 12);
        // The fill is sampled near the left edge, away from the centred sentence. The wider
        // tolerance of 40 for the muted colour allows for the blended edges of antialiased
        // letters.
        for (const int top : {0, 256}) {
            QVERIFY(near(image.pixel(left + 8, top + 200), fill, 2));
            QVERIFY(pixelsNear(image, QRect(left + 40, top + 100, cell - 80, 80), muted, 40) > 20);
        }
        // Six pixels left of a card is the middle of the gap, x = 398 and 802; the first column
        // has no gap before it.
        if (column > 0)
            QVERIFY(near(image.pixel(left - 6, 120), background, 2));
    }
}

void TestGpuAnalyticsWidget::panelTexts_data()
{
    QTest::addColumn<DashboardMetrics>("snapshot");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("absent");

    // Tuesday's 120 must keep its own label and not be cut to 100%.
    DashboardMetrics attendance;
    attendance.weekdayAttendance = {90.0, 120.0, 0.0, 0.0, 0.0};
    attendance.weekdayRegisterTaken = {true, true, false, false, false};
    QTest::newRow("attendance above 100 keeps its label")
        << attendance << QStringList{"90%", "120%", "Mon", "Fri", "100%"}
        << QStringList{"No attendance marked this week yet"};

    // The counts run from 10 down to 3 and total 52. The five largest stay, and F, G and H fold
    // into Other: 5 + 4 + 3 = 12, or 23%.
    DashboardMetrics eightLevels;
    int count = 10;
    for (const char *level : {"A", "B", "C", "D", "E", "F", "G", "H"})
        eightLevels.rubricCounts.insert(QLatin1String(level), count--);
    QTest::newRow("eight levels: five and Other")
        << eightLevels << QStringList{"52|Recs", "A: 10 (19%)", "E: 6 (12%)", "Other: 12 (23%)"}
        << QStringList{"F: 5", "G: 4", "H: 3"};

    // Six levels still fit without an Other entry. Z has a count of 0 and must be dropped before
    // levels are counted, or there would be seven. Each remaining share is 2 of 12, shown as 17%.
    DashboardMetrics sixLevels;
    for (const char *level : {"A", "B", "C", "D", "E", "F"})
        sixLevels.rubricCounts.insert(QLatin1String(level), 2);
    sixLevels.rubricCounts.insert(QStringLiteral("Z"), 0);
    QTest::newRow("six levels, equal counts in key order")
        << sixLevels << QStringList{"A: 2 (17%)|B: 2 (17%)|C: 2 (17%)|D: 2 (17%)|E: 2 (17%)|F: 2 (17%)"}
        << QStringList{"Other", "Z:"};

    DashboardMetrics channels;
    // Cash has taken nothing and is left out, while the method with an empty name appears as
    // Other. Amounts from a thousand up are shortened (1500 to 1.5K) and 600 stays whole; 4K and
    // 2K are the peak and its half.
    channels.collectionsByMethod = {{"Cash", 0.0}, {"M-Pesa", 4000.0}, {"", 1500.0}, {"Bank", 600.0}};
    QTest::newRow("channels in thousands")
        << channels << QStringList{"4K", "2K", "4.0K", "1.5K", "600", "M-Pesa", "Other", "Bank"}
        << QStringList{"Cash", "No fee payments recorded yet"};

    // With a peak of 800 nothing is shortened, so the scale reads 800 and 400 rather than 0.8K or
    // 0K.
    DashboardMetrics smallChannels;
    smallChannels.collectionsByMethod = {{"Cash", 800.0}};
    QTest::newRow("channels below a thousand")
        << smallChannels << QStringList{"800", "400", "Cash"} << QStringList{"0K", "0.8K"};

    // totalInvoiced is left unset, so there is no billed amount to divide by; money collected with
    // nothing owed counts as 100%.
    DashboardMetrics oneMonth;
    oneMonth.totalCollected = 4000.0;
    oneMonth.monthlyCollections = {{"2026-02", 4000.0}};
    QTest::newRow("one month, nothing billed or owed")
        << oneMonth << QStringList{"Collected: 100%", "Feb 2026", "4K", "2K", "100% ("}
        << QStringList{"No fee collections recorded yet"};

    // The rate is 400 of 1000, so 40%. With no monthly entries the total still appears, under the
    // single label Current, instead of the empty sentence.
    DashboardMetrics noMonths;
    noMonths.totalInvoiced = 1000.0;
    noMonths.totalCollected = 400.0;
    QTest::newRow("payments without months") << noMonths << QStringList{"Collected: 40%", "Current", "40% ("}
                                             << QStringList{"No fee collections recorded yet"};

    // Six grades are given and the sixth must not appear, even though its count equals that of
    // three shown before it.
    DashboardMetrics grades;
    grades.studentsByGrade
        = {{"Grade 1", 1}, {"Grade 2", 100}, {"Grade 3", 5}, {"Grade 4", 5}, {"Grade 5", 5}, {"Grade 6", 5}};
    QTest::newRow("enrolment shows five grades") << grades << QStringList{"Grade 1", "Grade 5", "100"}
                                                 << QStringList{"Grade 6", "No students enrolled yet"};

    // Averages are rounded to whole percents for display: 81.6 reads 82%.
    DashboardMetrics subjects;
    subjects.subjectAverages = {subject("Kiswahili", 81.6), subject("Mathematics", 5.0)};
    QTest::newRow("subject averages") << subjects << QStringList{"Kiswahili", "82%", "Mathematics", "5%"}
                                      << QStringList{"No subject assessments recorded yet"};
}

void TestGpuAnalyticsWidget::panelTexts()
{
    QFETCH(DashboardMetrics, snapshot);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    GpuAnalyticsWidget widget;
    widget.resize(1200, 500);
    widget.setMetrics(snapshot);
    const QString texts = paintedTexts(widget);
    // These are substring searches in one joined string, so "5%" would also be found inside "15%".
    // Absent texts therefore have to be distinctive.
    for (const QString &text : shown)
        QVERIFY2(texts.contains(text), qPrintable(text + QStringLiteral(" missing from ") + texts));
    for (const QString &text : absent)
        QVERIFY2(!texts.contains(text), qPrintable(text + QStringLiteral(" shown in ") + texts));
}

void TestGpuAnalyticsWidget::weekPlotsOnlyRecordedDays_data()
{
    QTest::addColumn<DashboardMetrics>("snapshot");
    QTest::addColumn<int>("learnerPoints");
    QTest::addColumn<int>("staffPoints");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("absent");

    // Staff flags are set for Monday, Wednesday and Friday, giving 3 points against 5 for
    // learners. The zeros on the other two days mean no record, not an absence of everyone.
    DashboardMetrics noStaffTueThu;
    noStaffTueThu.weekdayAttendance = {90.0, 80.0, 85.0, 70.0, 95.0};
    noStaffTueThu.weekdayRegisterTaken = {true, true, true, true, true};
    noStaffTueThu.weekdayStaffPresence = {50.0, 0.0, 75.0, 0.0, 100.0};
    noStaffTueThu.weekdayStaffRecorded = {true, false, true, false, true};
    QTest::newRow("no staff record on two days") << noStaffTueThu << 5 << 3 << QStringList{"90%", "95%"}
                                                 << QStringList{"No attendance marked this week yet"};

    // Wednesday's register was taken and nobody came, so its 0 is a real value with a point and a
    // label. The flag, not the percentage, decides whether a day is plotted.
    DashboardMetrics registersMonWed;
    registersMonWed.weekdayAttendance = {90.0, 0.0, 0.0, 0.0, 0.0};
    registersMonWed.weekdayRegisterTaken = {true, false, true, false, false};
    QTest::newRow("registers on two days, one all absent")
        << registersMonWed << 2 << 0 << QStringList{"90%", "0%"} << QStringList();

    // Presence values without a recorded flag must not count as data, so the empty sentence still
    // appears.
    DashboardMetrics nothing;
    nothing.weekdayStaffPresence = {0.0, 0.0, 0.0, 0.0, 0.0};
    QTest::newRow("nothing recorded")
        << nothing << 0 << 0 << QStringList{"No attendance marked this week yet"} << QStringList{"0%"};
}

// A day without a staff punch (or a register) was plotted at 0%, as if
// nobody had come: it has no point, and the line does not pass through it.
void TestGpuAnalyticsWidget::weekPlotsOnlyRecordedDays()
{
    QFETCH(DashboardMetrics, snapshot);
    QFETCH(int, learnerPoints);
    QFETCH(int, staffPoints);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    GpuAnalyticsWidget widget;
    widget.resize(1200, 500);
    widget.setMetrics(snapshot);
    // One rendering supplies both the ellipses and the texts checked below.
    TextRecordingDevice device(widget.size());
    widget.render(&device);
    // A learner's day is a ring 6 px across, a staff day a dot 5 px across.
    int learners = 0;
    int staff = 0;
    // Width alone tells the two series apart, so changing either marker size in the widget means
    // changing these numbers too.
    for (const QRectF &ellipse : device.ellipses()) {
        learners += qFuzzyCompare(ellipse.width(), 6.0) ? 1 : 0;
        staff += qFuzzyCompare(ellipse.width(), 5.0) ? 1 : 0;
    }
    QCOMPARE(learners, learnerPoints);
    QCOMPARE(staff, staffPoints);
    // Kept as a list, so contains() matches a whole text. "0%" is thus not found inside "90%" or
    // "100%", which a search in the joined string would do.
    const QStringList texts = device.texts();
    for (const QString &text : shown)
        QVERIFY2(texts.contains(text), qPrintable(text + QStringLiteral(" missing from ") + texts.join('|')));
    for (const QString &text : absent)
        QVERIFY2(!texts.contains(text), qPrintable(text + QStringLiteral(" shown in ") + texts.join('|')));
}

void TestGpuAnalyticsWidget::subjectBarColours_data()
{
    QTest::addColumn<QList<double>>("averages");
    QTest::addColumn<QList<bool>>("greenBlueAmber");
    // The colour follows the unrounded average: rounding first would turn 69.9 into 70 and make it
    // blue, and 79.9 into 80 and make it green. Each row also checks that the unused colour is
    // missing.
    QTest::newRow("80 is green, 69.9 amber") << QList<double>{80.0, 69.9} << QList<bool>{true, false, true};
    QTest::newRow("79.9 and 70 are blue") << QList<double>{79.9, 70.0} << QList<bool>{false, true, false};
}

void TestGpuAnalyticsWidget::subjectBarColours()
{
    QFETCH(QList<double>, averages);
    QFETCH(QList<bool>, greenBlueAmber);
    DashboardMetrics snapshot;
    for (const double average : averages)
        snapshot.subjectAverages.append(subject(QStringLiteral("S%1").arg(average), average));
    GpuAnalyticsWidget widget;
    widget.resize(1200, 500);
    widget.setMetrics(snapshot);
    const QImage image = grabbed(widget);
    // The subject panel is the last of the second row.
    const QRect panel(800, 256, 400, 244);
    // Same order as the greenBlueAmber flags, which are read by the same index. More than 30
    // matching pixels are required so that a few stray blended ones do not count as a bar.
    const QList<QColor> colours = {QColor("#059669"), QColor("#0284c7"), QColor("#d97706")};
    for (int i = 0; i < colours.size(); ++i)
        QCOMPARE(pixelsNear(image, panel, colours.at(i), 6) > 30, greenBlueAmber.at(i));
}

// Builds the application object that widgets need and then runs the slots. The .moc include
// supplies the meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TestGpuAnalyticsWidget)
#include "tst_gpuanalyticswidget.moc"
