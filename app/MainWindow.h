#pragma once

#include <QMainWindow>

namespace orvanta {

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace orvanta
