/*
 * Lists the installed instruments and lets the user pick one, or runs a separate scan program that
 * looks for more. The scan runs beside the event loop: its standard output brings results and its
 * standard error brings progress, both as tab-separated lines that are buffered until complete.
 * When the process ends, the rest of its output is read and the list is built anew from the
 * catalogue stores.
 */
#include "ui/NewInstrumentDialog.h"

#include "instrument/InstrumentCatalogue.h"
#include "platform/RegistryStore.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Complete lines taken from the front of `pending`.
QList<QByteArray> takeLines(QByteArray& pending, const QByteArray& more) {
    pending += more;
    QList<QByteArray> lines;
    // A read can end in the middle of a line, so whatever follows the last newline stays in
    // `pending` for the next call. With "ad" pending, "ded\tA\tB\nal" yields the line
    // "added\tA\tB" and leaves "al".
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
        lines.append(pending.left(end));
        pending.remove(0, end + 1);
    }
    return lines;
}

}  // namespace

CNewInstrumentDialog::CNewInstrumentDialog(QString scanProgram, QWidget* parent)
    : QDialog(parent), scanProgram_(std::move(scanProgram)) {
    setWindowTitle(tr("New Instrument"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Installed instruments:"), this));
    list_ = new QTreeWidget(this);
    list_->setHeaderLabels({tr("Name"), tr("Folder"), tr("Vendor"), tr("Product")});
    list_->setRootIsDecorated(false);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list_, 1);

    auto* scanRow = new QHBoxLayout;
    find_ = new QPushButton(tr("Find Instruments"), this);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    scanRow->addWidget(find_);
    scanRow->addWidget(progress_, 1);
    layout->addLayout(scanRow);
    results_ = new QListWidget(this);
    layout->addWidget(results_);

    auto* buttons = new QDialogButtonBox(this);
    open_ = buttons->addButton(tr("Open"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    connect(find_, &QPushButton::clicked, this, &CNewInstrumentDialog::findInstruments);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(list_, &QTreeWidget::currentItemChanged, this,
            [this] { open_->setEnabled(list_->currentItem() != nullptr); });
    connect(&scan_, &QProcess::readyReadStandardOutput, this, &CNewInstrumentDialog::readScanOutput);
    connect(&scan_, &QProcess::readyReadStandardError, this, &CNewInstrumentDialog::readScanProgress);
    connect(&scan_, &QProcess::finished, this, &CNewInstrumentDialog::scanEnded);
    fillList();
    resize(640, 480);
}

CNewInstrumentDialog::~CNewInstrumentDialog() {
    // A scan still running when the dialog goes is ended with it.
    if (scanning()) {
        scan_.kill();
        // The wait can deliver `finished`, and so run scanEnded, which is why it happens here
        // while the widgets still exist.
        scan_.waitForFinished();
    }
}

void CNewInstrumentDialog::fillList() {
    list_->clear();
    const auto machine = platform::openInstrumentCatalogueStore();
    const auto user = platform::openUserInstrumentCatalogueStore();
    InstrumentCatalogue::build(*machine, *user);
    // The machine's store is asked first and the user's only for a value missing there; a value in
    // neither gives an empty cell.
    auto described = [&](const std::string& name, const char* value) {
        auto text = machine->readText(name, value);
        if (!text) text = user->readText(name, value);
        return fromUtf8(text.value_or(""));
    };
    for (const InstrumentEntry& entry : InstrumentCatalogue::entries()) {
        new QTreeWidgetItem(list_, {fromUtf8(entry.name), fromUtf8(entry.installDir), described(entry.name, "vendor"),
                                    described(entry.name, "product")});
    }
    // Rebuilding drops the earlier selection, so the first row becomes current. With no rows, Open
    // stays disabled.
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    open_->setEnabled(list_->currentItem() != nullptr);
}

std::string CNewInstrumentDialog::chosenInstrument() const {
    // A cancelled dialog gives an empty string even though a row is still current.
    if (result() != QDialog::Accepted || list_->currentItem() == nullptr) return {};
    return list_->currentItem()->text(0).toStdString();
}

void CNewInstrumentDialog::findInstruments() {
    if (scanning()) return;
    results_->clear();
    // An unfinished line from an earlier scan would otherwise be joined to the first line of this
    // one.
    pendingOut_.clear();
    pendingErr_.clear();
    progress_->setRange(0, 0);  // busy until the scan knows how many files it has
    find_->setEnabled(false);
    scan_.start(scanProgram_, {QStringLiteral("--scan"), QStringLiteral("--progress")});
}

void CNewInstrumentDialog::readScanOutput() {
    for (const QByteArray& line : takeLines(pendingOut_, scan_.readAllStandardOutput())) {
        const QStringList fields = QString::fromUtf8(line).split(u'\t');
        // A result needs a status and two texts; shorter lines are ignored. Any status other than
        // the two tested below counts as skipped.
        if (fields.size() < 3) continue;
        QString text;
        if (fields[0] == QLatin1String("added")) {
            text = tr("Added: %1 (%2)").arg(fields[1], fields[2]);
        } else if (fields[0] == QLatin1String("already there")) {
            text = tr("Already there: %1 (%2)").arg(fields[1], fields[2]);
        } else {
            text = tr("Skipped: %1 (%2)").arg(fields[1], fields[2]);
        }
        results_->addItem(text);
    }
}

void CNewInstrumentDialog::readScanProgress() {
    for (const QByteArray& line : takeLines(pendingErr_, scan_.readAllStandardError())) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 3 || fields[0] != "progress") continue;
        // A total of 0 would give the range 0 to 0, which Qt shows as a busy bar, hence at least
        // 1. "progress\t3\t12" sets the range 0 to 12 and the value 3.
        progress_->setRange(0, std::max(1, fields[2].toInt()));
        progress_->setValue(fields[1].toInt());
    }
}

void CNewInstrumentDialog::scanEnded(int exitCode, QProcess::ExitStatus status) {
    // Both pipes are emptied before the bar is set to full, since a late progress line would move
    // it back.
    readScanOutput();
    readScanProgress();
    progress_->setRange(0, 1);
    progress_->setValue(1);
    if (status != QProcess::NormalExit || exitCode != 0) results_->addItem(tr("The search for instruments failed."));
    find_->setEnabled(true);
    // Runs after a failed scan too, and before the signal, so receivers find the list up to date.
    fillList();
    emit scanFinished();
}
