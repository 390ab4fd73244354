#include "app/window/ProgramMenu.h"

#include "app/window/MainFrame.h"
#include "engine/Application.h"
#include "engine/SlotParameters.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <utility>

namespace {

QString programLabel(int index, const std::string& name) {
    QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // A plug-in's "&" is a character, not the menu's shortcut mark.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("%1: %2").arg(index + 1).arg(text);
}

}  // namespace

ProgramMenu::ProgramMenu(CMainFrame& window) : QObject(&window), window_(window) {
    menu_ = window.menuBar()->addMenu(tr("&Program"));
    menu_->setObjectName(QStringLiteral("programMenu"));
    connect(menu_, &QMenu::aboutToShow, this, &ProgramMenu::rebuild);
}

void ProgramMenu::rebuild() {
    menu_->clear();
    // Submenus are widgets of their own, which clearing the actions leaves alive. None is open
    // while their menu is about to open.
    for (QMenu* bank : std::as_const(banks_)) delete bank;
    banks_.clear();
    const ParameterModel model = parameterModelOf(window_.engine(), window_.slot);
    const int count = window_.slot >= 0 ? model.programCount() : 0;
    if (count == 0) {
        menu_->addAction(tr("No Programs"))->setEnabled(false);
        return;
    }
    const int current = model.currentProgram();
    if (count <= kProgramsPerMenu) {
        fill(*menu_, model, 0, count, current);
        return;
    }
    for (int first = 0; first < count; first += kProgramsPerMenu) {
        const int end = std::min(count, first + kProgramsPerMenu);
        QMenu* bank = menu_->addMenu(QStringLiteral("%1-%2").arg(first + 1).arg(end));
        bank->setObjectName(QStringLiteral("programs%1").arg(first));
        banks_.append(bank);
        bank->menuAction()->setCheckable(true);
        bank->menuAction()->setChecked(current >= first && current < end);
        connect(bank, &QMenu::aboutToShow, this, [this, bank, first, end] {
            bank->clear();
            const ParameterModel now = parameterModelOf(window_.engine(), window_.slot);
            fill(*bank, now, first, std::min(end, now.programCount()), now.currentProgram());
        });
    }
}

void ProgramMenu::fill(QMenu& menu, const ParameterModel& model, int first, int end, int current) {
    for (int i = first; i < end; ++i) {
        std::string name = model.programName(i);
        // Plug-ins that name no program but the current one still say what that one is called.
        if (name.empty() && i == current) name = model.currentProgramName();
        QAction* action = menu.addAction(name.empty() ? tr("Program %1").arg(i + 1) : programLabel(i, name));
        action->setObjectName(QStringLiteral("program%1").arg(i));
        action->setData(i);
        action->setCheckable(true);
        action->setChecked(i == current);
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
}

void ProgramMenu::choose(int index) {
    if (window_.slot < 0) return;
    parameterModelOf(window_.engine(), window_.slot).setProgram(index);
    // The program is part of the state a document keeps.
    window_.engine().setModified(window_.slot, true);
}
