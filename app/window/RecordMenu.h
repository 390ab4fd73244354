#pragma once
// File > Record... and Stop Recording in one window, and the window's sign that the program
// records and for how long (in its status bar). The recording itself is the program's one
// RecordControl; every window follows it.

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QTimer;
class RecordControl;

class RecordMenu final : public QObject {
    Q_OBJECT
public:
    // Adds the two commands to `menu` and the sign to `window`'s status bar; lives as the window's
    // child. `suggestion` gives the path the Record dialog starts with.
    RecordMenu(QMainWindow& window, QMenu& menu, RecordControl& control, int recordId, int stopId,
               std::function<QString()> suggestion = {});

    void onRecord();
    void onStop();
    QLabel* sign() const { return sign_; }

private:
    void follow();
    void showTime();

    RecordControl& control_;
    std::function<QString()> suggestion_;
    QAction* record_ = nullptr;
    QAction* stop_ = nullptr;
    QLabel* sign_ = nullptr;
    QTimer* clock_ = nullptr;
};
