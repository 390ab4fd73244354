#pragma once
// Crash recovery for the windows: every few seconds, the state of each window with unsaved
// changes goes to the recovery folder when it differs from what is there; a save or a closed
// window takes its file away, and a clean exit takes them all. At start the work a run left
// behind is offered once; the windows the user takes back open as modified windows, and what the
// user declines is moved aside to a folder the question names. A stop request while the question
// is up answers nothing: the work is offered again at the next start.
//
// Runs on the user-interface thread only (the documents are written from there, never from the
// audio thread). The player without windows has none of this.

#include "app/RecoveryFolder.h"

#include <QObject>

#include <map>
#include <string>
#include <vector>

class CMainFrame;
class CStandaloneApp;
class QTimer;

class RecoveryKeeper final : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMilliseconds = 2000;

    explicit RecoveryKeeper(CStandaloneApp& app, std::string folder = RecoveryFolder::defaultFolder());
    ~RecoveryKeeper() override;

    // Offers what earlier runs left (once, naming the documents), then starts keeping this run's
    // windows.
    void start();
    // Writes every modified window whose state changed since it was last written.
    void keepNow();
    // The window's work is saved, or the window is gone.
    void forget(const CMainFrame* window);
    // A clean exit: the files go, except those of `stillOpen` (windows the user did not let go),
    // whose latest state is kept for the next start.
    void finish(const std::vector<CMainFrame*>& stillOpen);

    const RecoveryFolder& folder() const { return folder_; }

private:
    int numberOf(const CMainFrame* window);
    void offer(const std::vector<RecoveryFolder::Left>& left);

    CStandaloneApp& app_;
    RecoveryFolder folder_;
    QTimer* timer_;
    int nextNumber_ = 0;
    std::map<const CMainFrame*, int> numbers_;
    std::map<const CMainFrame*, std::string> written_;
};
