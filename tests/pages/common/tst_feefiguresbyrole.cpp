// Fee figures (what was collected, what is owed, a learner's balance) show
// only to the roles that may open the fee desk, on every page, document,
// message and portal answer that carries one: a Teacher read the school's
// collections on the academic summary while the overview showed the same
// teacher no money, and sent each learner's balance to the parents in the
// result slips and the end-of-term circular.
#include "app/pages/academicsummary/AcademicDiagnosticsPage.h"
#include "app/pages/assessments/ResultSlipsDialog.h"
#include "app/pages/reportstudio/ReportStudioPage.h"
#include "app/pages/students/StudentProfileDialog.h"
#include "app/pages/students/StudentsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/VectorDocumentCanvas.h"
#include "core/gateways/ResultSlips.h"
#include "core/lan/SchoolLanServer.h"
#include "support/DocumentTools.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace fee_figures_test {

const QString kPassword = QStringLiteral("Figures#2026");

// Every text a person or a screen reader can get from the widget: labels
// (hidden ones too) and every cell and heading of every table.
QStringList textsOf(QWidget &root)
{
    QStringList texts;
    for (const QLabel *label : root.findChildren<QLabel *>())
        texts << label->text() << label->toolTip();
    for (const QAbstractItemView *view : root.findChildren<QAbstractItemView *>()) {
        const QAbstractItemModel *model = view->model();
        if (!model)
            continue;
        for (int column = 0; column < model->columnCount(); ++column)
            texts << model->headerData(column, Qt::Horizontal).toString();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                texts << index.data(Qt::DisplayRole).toString() << index.data(Qt::ToolTipRole).toString();
            }
        }
    }
    return texts;
}

bool holdsFigure(const QString &text)
{
    // 15,000 collected and 25,000 owed, in any of the forms the program
    // writes money.
    for (const char *figure : {"15,000", "25,000", "15000", "25000"}) {
        if (text.contains(QLatin1String(figure)))
            return true;
    }
    return false;
}

} // namespace fee_figures_test

using namespace fee_figures_test;

class TestFeeFiguresByRole : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void feeFiguresAreTheFeeDesks_data();
    void feeFiguresAreTheFeeDesks();

private:
    // Signs the role in at the desk and makes its portal account.
    void signIn(const QString &role);
    // The learner's results as a slip shows them: the learner's class kept
    // by the school, the fee lock lifted (as the program's own work) so that
    // a slip is not held back, and a teacher made the learner's class
    // teacher, whose slips they are.
    void slipsOpenTo(const QString &role);

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
    int learner = 0;
};

void TestFeeFiguresByRole::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    prompts = std::make_unique<PromptScript>();
    DatabaseManager &db = DatabaseManager::instance();
    // KES 40,000 billed, 15,000 paid: 25,000 owed, past the fee lock.
    learner = insertLearner(
        QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"), QStringLiteral("Grade 7"));
    QVERIFY(learner > 0);
    for (const auto &[type, amount] : {std::pair{"INVOICE", 40000.0}, std::pair{"PAYMENT", 15000.0}}) {
        FeeTransactionRecord tx;
        tx.studentId = learner;
        tx.txType = QLatin1String(type);
        tx.amount = amount;
        tx.votehead = QStringLiteral("Tuition");
        tx.paymentMethod = QStringLiteral("Cash");
        tx.term = QStringLiteral("Term 1");
        tx.academicYear = QStringLiteral("2026");
        QVERIFY(db.recordFeeTransaction(tx));
    }
    QVERIFY(db.setFeeLockPolicy(true, 5000.0));
}

void TestFeeFiguresByRole::cleanup()
{
    prompts.reset();
    env.reset();
}

void TestFeeFiguresByRole::signIn(const QString &role)
{
    if (role == QLatin1String("Teacher")) {
        // Mary Otieno teaches Science in Grade 7: the learner is hers.
        signInScopedTeacher(QStringLiteral("Grade 7"), QStringLiteral("Science"));
        QVERIFY(addAccount(QStringLiteral("motieno"), kPassword, role, QStringLiteral("Mary Otieno")));
        return;
    }
    signInAs(role, QStringLiteral("Grace Wanjiku"), 7, QStringLiteral("staff"));
    QVERIFY(addAccount(QStringLiteral("staff"), kPassword, role, QStringLiteral("Grace Wanjiku")));
}

void TestFeeFiguresByRole::slipsOpenTo(const QString &role)
{
    {
        const ActingUserScope program{UserAccount()};
        QVERIFY(DatabaseManager::instance().setFeeLockPolicy(false, 5000.0));
    }
    // The school's class of the learner, which the slips' grade list offers.
    execOrFail(QStringLiteral("INSERT INTO classes_and_streams (grade_level, stream_name, created_at) VALUES "
                              "('Grade 7', 'East', '2026-01-05T08:00:00')"));
    if (role == QLatin1String("Teacher"))
        execOrFail(QStringLiteral("UPDATE staff SET assigned_class = 'Grade 7' WHERE staff_no = 'STF-T1'"));
}

void TestFeeFiguresByRole::feeFiguresAreTheFeeDesks_data()
{
    QTest::addColumn<QString>("surface");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("accountActive");
    const QStringList surfaces{"academic summary", "learner list", "learner export", "report card lock",
        "fee receipt document", "fee notices document", "portal learner list", "portal learner detail",
        "learner form fee lock", "result slips", "result slip text", "circular document",
        "scanned learner card", "scanned receipt"};
    // The fee desk's roles, and roles that open these pages without it (a
    // store keeper's finance page is its store tab).
    const QList<QPair<QString, bool>> roles{{"Bursar", true}, {"Principal", true}, {"Teacher", false},
        {"Secretary", false}, {"Storekeeper", false}};
    for (const QString &surface : surfaces) {
        for (const auto &[role, shown] : roles) {
            // The academic summary opens for the head and teacher roles only;
            // the head's report card is never locked.
            if (surface == QLatin1String("academic summary") && role != QLatin1String("Principal")
                && role != QLatin1String("Teacher"))
                continue;
            if (surface == QLatin1String("report card lock") && role == QLatin1String("Principal"))
                continue;
            // The learner's form opens for the roles that enrol.
            if (surface == QLatin1String("learner form fee lock") && role != QLatin1String("Principal")
                && role != QLatin1String("Secretary"))
                continue;
            // The result slips dialog is the assessments page's.
            if (surface == QLatin1String("result slips") && role != QLatin1String("Principal")
                && role != QLatin1String("Teacher"))
                continue;
            QTest::addRow("%s, %s", qPrintable(surface), qPrintable(role))
                << surface << role << shown << true;
        }
    }
    // The role as a school types it (any case, spaces around it, a title
    // before it) reads as the rules read it; and a fee desk account switched
    // off while its holder is still at the desk reads no figure any more.
    const QStringList anyRole{"result slip text", "circular document", "scanned learner card",
        "scanned receipt", "portal learner detail"};
    const QList<QPair<QString, bool>> typedRoles{
        {"  BURSAR ", true}, {"chief accountant", true}, {"SECRETARY", false}, {"store keeper", false}};
    for (const QString &surface : anyRole) {
        for (const auto &[role, shown] : typedRoles)
            QTest::addRow("%s, typed '%s'", qPrintable(surface), qPrintable(role))
                << surface << role << shown << true;
        if (!surface.startsWith(QLatin1String("portal ")))
            QTest::addRow("%s, Bursar switched off", qPrintable(surface))
                << surface << "Bursar" << false << false;
    }
}

void TestFeeFiguresByRole::feeFiguresAreTheFeeDesks()
{
    QFETCH(QString, surface);
    QFETCH(QString, role);
    QFETCH(bool, shown);
    QFETCH(bool, accountActive);
    signIn(role);
    if (!accountActive) {
        UserAccount account = DatabaseManager::instance().currentUser();
        account.active = false;
        orvanta::test::signInAccount(account);
    }
    QStringList texts;
    bool figureRead = true;
    if (surface == QLatin1String("academic summary")) {
        AcademicDiagnosticsPage page;
        page.resize(1366, 768);
        page.refreshAll();
        texts = textsOf(page);
        QCOMPARE(child<QWidget>(page, "feeCard")->isVisibleTo(&page), shown);
    } else if (surface == QLatin1String("learner form fee lock")) {
        // Not a figure, but the fee desk's decision: offered only where the
        // store takes it.
        StudentProfileDialog form(DatabaseManager::instance().studentById(learner), QString(), nullptr);
        QCOMPARE(child<QCheckBox>(form, "feeLockCheck")->isEnabled(), shown);
        figureRead = false;
    } else if (surface == QLatin1String("result slips")) {
        slipsOpenTo(role);
        if (QTest::currentTestFailed())
            return;
        ResultSlipsDialog dialog(QStringLiteral("Grade 7"), QStringLiteral("Term 1"));
        QCOMPARE(child<QCheckBox>(dialog, "includeBalanceCheck")->isVisibleTo(&dialog), shown);
        texts = textsOf(dialog);
        QVERIFY2(texts.join(QLatin1Char('|')).contains(QLatin1String("Amina Wanjiru")), "the slip is listed");
    } else if (surface == QLatin1String("result slip text")) {
        // A caller that builds the slips itself and asks for the balance.
        slipsOpenTo(role);
        if (QTest::currentTestFailed())
            return;
        ResultSlipOptions options;
        options.gradeLevel = QStringLiteral("Grade 7");
        options.term = QStringLiteral("Term 1");
        options.academicYear = DatabaseManager::instance().currentAcademicYear();
        options.schoolName = QStringLiteral("Greenfield");
        options.includeFeeBalance = true;
        options.skipFeeLocked = false;
        const QList<ResultSlipRow> slips = resultslips::build(options);
        QCOMPARE(slips.size(), 1);
        texts << slips.first().message;
    } else if (surface == QLatin1String("circular document")) {
        // Painted by the renderer itself, whichever page asks for it, and
        // read back by an outside reader.
        ORVANTA_REQUIRE_TOOL("pdftotext");
        const QString path = env->path(QStringLiteral("circular.pdf"));
        QString error;
        QVERIFY2(DocumentRenderer::exportCircularPdf(DatabaseManager::instance().studentById(learner),
                     QStringLiteral("Term 1"), QStringLiteral("2026"), QString(), QString(), QString(),
                     QStringLiteral("KES 18,500 per term"), path, &error),
            qPrintable(error));
        const QString text = comparableText(pdfText(path));
        // The next term's fee is the school's published fee: every role prints it.
        QVERIFY2(text.contains(QLatin1String("Fees Estimate: KES 18,500 per term")), qPrintable(text));
        QCOMPARE(text.contains(QLatin1String("NOTICE")), shown);
        texts << text;
    } else if (surface.startsWith(QLatin1String("scanned "))) {
        const QString payload = surface == QLatin1String("scanned learner card")
            ? QStringLiteral("ADM-001")
            : DatabaseManager::instance().newestPayment(learner).receiptNo;
        texts << BarcodeScannerService::instance()->dispatchPayload(payload, false);
        QVERIFY2(texts.first().contains(QLatin1String("Amina Wanjiru")), qPrintable(texts.first()));
    } else if (surface == QLatin1String("learner list")) {
        StudentsPage page;
        texts = textsOf(page);
        QVERIFY2(texts.join(QLatin1Char('|')).contains(QLatin1String("Amina Wanjiru")),
            "the role lists the learner");
    } else if (surface == QLatin1String("learner export")) {
        StudentsPage page;
        const QString path = env->path(QStringLiteral("learners.csv"));
        prompts->choose(path).press(QMessageBox::Ok);
        click(page, "exportCsvButton");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        texts << QString::fromUtf8(file.readAll());
        QVERIFY(texts.first().contains(QLatin1String("Amina Wanjiru")));
    } else if (surface == QLatin1String("report card lock")) {
        StudentsPage page;
        prompts->press(QMessageBox::Ok);
        click(page, "reportCardButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Report Card Locked \u2014 Fee Policy"));
        texts << prompts->last().text;
    } else if (surface.endsWith(QLatin1String(" document"))) {
        // The report studio's fee receipt (3) and fee reminder notices (6):
        // not offered, and chosen all the same, not drawn.
        const int kind = surface == QLatin1String("fee receipt document") ? 3 : 6;
        ReportStudioPage page;
        page.refreshLearners();
        auto *kinds = child<QComboBox>(page, "documentKindCombo");
        QCOMPARE(qobject_cast<QStandardItemModel *>(kinds->model())->item(kind)->isEnabled(), shown);
        kinds->setCurrentIndex(kind);
        // The notices sheet is drawn only (its source pane holds no sheet of
        // its own): a role without the fee desk gets the refusal drawn.
        auto *canvas = page.findChild<VectorDocumentCanvas *>();
        QVERIFY(canvas);
        QCOMPARE(canvas->noticeTitle() == QLatin1String("Access Restricted"), !shown);
        if (kind == 3)
            texts << child<QPlainTextEdit>(page, "latexSourceEdit")->toPlainText();
        else
            figureRead = false;
        if (!shown) {
            prompts->press(QMessageBox::Ok);
            click(page, "printPreviewButton");
            QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));
        }
    } else {
        SchoolLanServer server;
        QVERIFY(server.start(0));
        const QString user
            = role == QLatin1String("Teacher") ? QStringLiteral("motieno") : QStringLiteral("staff");
        const LanAnswer login = lanPost(server.serverPort(), "/api/login", QString(),
            {{QStringLiteral("username"), user}, {QStringLiteral("password"), kPassword}});
        const QString token = login.json().value(QStringLiteral("token")).toString();
        QVERIFY2(!token.isEmpty(), login.body.constData());
        const QByteArray target = surface == QLatin1String("portal learner list")
            ? QByteArray("/api/students")
            : "/api/student-detail?id=" + QByteArray::number(learner);
        const LanAnswer answer = lanCall(server.serverPort(), "GET", target, token);
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.body.contains("ADM-001"));
        texts << QString::fromUtf8(answer.body);
        QCOMPARE(answer.body.contains("\"balance\""), shown);
    }
    if (!figureRead)
        return;
    const QString all = texts.join(QLatin1Char('|'));
    QVERIFY2(holdsFigure(all) == shown, qPrintable(all.left(2000)));
}

QTEST_MAIN(TestFeeFiguresByRole)
#include "tst_feefiguresbyrole.moc"
