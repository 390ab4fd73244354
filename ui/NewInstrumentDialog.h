#pragma once
// File > New Instrument...: the catalogued instruments (name, folder, and the plug-in's own
// vendor and product where a scan found them), one of which opens in a new window; "Find
// Instruments" runs the program's own scan in a child process, with a progress bar and the list
// of what it found, and then shows the catalogue anew.

#include <QDialog>
#include <QProcess>

#include <string>

class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class CNewInstrumentDialog final : public QDialog {
    Q_OBJECT
public:
    // `scanProgram` is the program that scans: this one, in the application.
    explicit CNewInstrumentDialog(QString scanProgram, QWidget* parent = nullptr);
    ~CNewInstrumentDialog() override;

    // The instrument chosen when the dialog was accepted; empty before.
    std::string chosenInstrument() const;
    void findInstruments();
    bool scanning() const { return scan_.state() != QProcess::NotRunning; }

    QTreeWidget* instrumentList() const { return list_; }
    QListWidget* scanResults() const { return results_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* findButton() const { return find_; }
    QPushButton* openButton() const { return open_; }

signals:
    void scanFinished();

private:
    void fillList();
    void readScanOutput();
    void readScanProgress();
    void scanEnded(int exitCode, QProcess::ExitStatus status);

    QString scanProgram_;
    QProcess scan_;
    QByteArray pendingOut_;
    QByteArray pendingErr_;
    QTreeWidget* list_ = nullptr;
    QListWidget* results_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* open_ = nullptr;
};
