#pragma once
// The about box: the program's image, its name and version and the credits, with an OK button.

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
