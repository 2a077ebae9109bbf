#include "app/MainWindow.h"

namespace orvanta {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Orvanta"));
    resize(1280, 800);
}

void MainWindow::handleExternalActivation(const QString &target)
{
    Q_UNUSED(target);
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

} // namespace orvanta
