#include "app/MainWindow.h"

namespace orvanta {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Orvanta"));
    resize(1280, 800);
}

} // namespace orvanta
