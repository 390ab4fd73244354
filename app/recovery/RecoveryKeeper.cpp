/*
 * Decides when each window's unsaved state goes to the recovery folder, and offers the work of
 * earlier runs at start. After start, a timer leads through keepWhenDue to keep, which passes over
 * windows that are unmodified, busy or recently taken and writes the rest if their bytes changed.
 * Three maps keyed by window pointer hold its file number, the bytes last kept and the time of the
 * last taking. A window must be forgotten before it is destroyed, or a new one at the same address
 * would inherit its entries.
 */
#include "app/recovery/RecoveryKeeper.h"

#include "app/document/DocumentFile.h"
#include "app/window/MainFrame.h"
#include "app/window/QtMessageBoxService.h"
#include "app/window/StandaloneApp.h"
#include "engine/Application.h"
#include "platform/MillisecondClock.h"
#include "resources/StringTable.h"

#include <QFile>
#include <QTimer>

RecoveryKeeper::RecoveryKeeper(CStandaloneApp& app, std::string folder)
    : app_(app), folder_(std::move(folder)), timer_(new QTimer(this)) {
    // The timer is only set up here; start sets it going after the offer is dealt with.
    timer_->setInterval(kIntervalMilliseconds);
    connect(timer_, &QTimer::timeout, this, &RecoveryKeeper::keepWhenDue);
}

RecoveryKeeper::~RecoveryKeeper() = default;

void RecoveryKeeper::start() {
    const std::vector<RecoveryFolder::Left> left = folder_.leftBehind();
    // Claimed before anything is reopened: an adopted window's files become this run's at once.
    const bool usable = folder_.claim();
    if (!left.empty()) offer(left);
    // The old locks are held until the question is answered, so a second program starting
    // meanwhile does not offer the same work.
    folder_.releaseLeftBehind();
    if (usable) timer_->start();
}

void RecoveryKeeper::offer(const std::vector<RecoveryFolder::Left>& left) {
    QString names;
    for (const RecoveryFolder::Left& item : left) {
        const QString name =
            item.documentPath.empty()
                ? strings::load(strings::RecoveryUntitled).arg(QString::fromStdString(item.instrumentName))
                : QFile::decodeName(QByteArray::fromStdString(item.documentPath));
        names += QStringLiteral("  ") + name + QLatin1Char('\n');
    }
    // Chosen before the question because its text names the folder; declined work and work that
    // could not be reopened both go there.
    const std::string aside = folder_.newAsideFolder();
    const auto answer = showAppMessage(
        strings::load(strings::RecoveryOffer).arg(names, QFile::decodeName(QByteArray::fromStdString(aside))),
        platform::MessageBoxButtons::YesNo, platform::MessageBoxIcon::Question);
    // A stop requested while the question was up answers nothing: the work stays where it is,
    // to be offered at the next start.
    if (app_.quitRequested()) return;
    if (answer != platform::MessageBoxAnswer::Yes) {
        folder_.setAside(left, aside);
        return;
    }
    std::vector<RecoveryFolder::Left> notReopened;
    for (const RecoveryFolder::Left& item : left) {
        const auto bytes = readDocumentFile(item.documentFile);
        CMainFrame* window = bytes ? app_.openRecoveredWindow(*bytes, item.documentPath) : nullptr;
        // A window that opened but whose files could not be adopted counts as not reopened too, so
        // its old files are set aside instead of staying to be offered again.
        if (window == nullptr || !folder_.adopt(item, numberOf(window))) {
            notReopened.push_back(item);
            continue;
        }
        // The adopted file already holds these bytes, so keep writes again only once the window's
        // document differs.
        written_[window] = *bytes;
    }
    if (!notReopened.empty()) folder_.setAside(notReopened, aside);
}

// Numbers are not reused within a run: after windows 0 and 1, forgetting 0 gives the next window
// 2.
int RecoveryKeeper::numberOf(const CMainFrame* window) {
    const auto found = numbers_.find(window);
    if (found != numbers_.end()) return found->second;
    numbers_[window] = nextNumber_;
    return nextNumber_++;
}

void RecoveryKeeper::keepNow() { keep(false); }

void RecoveryKeeper::keepWhenDue() { keep(true); }

void RecoveryKeeper::keep(bool onlyWhenDue) {
    if (!folder_.claimed()) return;
    Application& engine = app_.engine();
    const std::uint32_t now = platform::millisecondClock();
    for (CMainFrame* window : app_.windows) {
        // An instrument whose process died gives no state: what was kept before is what Reload
        // brings back, and must not be overwritten with nothing.
        if (window->slot < 0 || engine.instanceFailure(window->slot).failed) continue;
        if (!engine.isModified(window->slot)) {
            // Saved since it was last kept.
            if (written_.count(window) != 0) forget(window);
            continue;
        }
        if (onlyWhenDue) {
            if (engine.millisecondsSinceStateChange(window->slot) < kQuietMilliseconds) continue;
            const auto taken = taken_.find(window);
            // Unsigned subtraction stays right when the clock wraps: taken at 4294967290 and now
            // 9994 gives 10000, so the window is due.
            if (taken != taken_.end() && now - taken->second < kSpacingMilliseconds) continue;
        }
        // Noted before the bytes are compared or written: the taking itself is costly, so an
        // unchanged state or a failed write also waits out the spacing.
        taken_[window] = now;
        std::string bytes = window->writeDocument();
        const auto previous = written_.find(window);
        if (previous != written_.end() && previous->second == bytes) continue;
        // written_ changes only after a successful write, so a state that could not be written is
        // tried again at a later taking.
        if (folder_.write(numberOf(window), window->documentPath, window->instrumentName, bytes)) {
            written_[window] = std::move(bytes);
        }
    }
}

// The pointer refers to the stored string itself: a later keep may change the text, and forget
// ends its life.
const std::string* RecoveryKeeper::keptState(const CMainFrame* window) const {
    const auto kept = written_.find(window);
    return kept != written_.end() ? &kept->second : nullptr;
}

void RecoveryKeeper::forget(const CMainFrame* window) {
    taken_.erase(window);
    const auto number = numbers_.find(window);
    // A window without a number has had nothing written or adopted, so there is no file to remove.
    if (number == numbers_.end()) return;
    folder_.remove(number->second);
    written_.erase(window);
    numbers_.erase(number);
}

void RecoveryKeeper::finish(const std::vector<CMainFrame*>& stillOpen) {
    timer_->stop();
    std::vector<int> kept;
    for (CMainFrame* window : stillOpen) {
        if (window->slot >= 0 && app_.engine().isModified(window->slot)) kept.push_back(numberOf(window));
    }
    // Skips the quiet and spacing checks, since no later look will come. It goes over every open
    // window; files of those not in kept are removed right after.
    if (!kept.empty()) keepNow();
    folder_.removeAllBut(kept);
}
