#pragma once

#include <QMainWindow>

namespace orvanta {

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);

public slots:
    // A target from the command line or from a second start: a link of the
    // program's scheme, a backup file, or "ACTIVATE". For now the window only
    // comes to the front.
    void handleExternalActivation(const QString &target);
};

} // namespace orvanta
