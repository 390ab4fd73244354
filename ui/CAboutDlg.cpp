/*
 * Builds a modal about box entirely in its constructor: a picture on the left, the bold name and
 * version above the wrapped credits beside it, and an OK button at the lower right. The stretches
 * hold the text at the top and the button at the right when there is spare room.
 */
#include "ui/CAboutDlg.h"

#include "ui/PanicIcon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The template's size, 387 x 195 dialog units, in pixels of the dialog's font.
QSize templateSize(const QFontMetrics& metrics) {
    // Four horizontal units make one average character width and eight vertical units one font
    // height. Multiplying before dividing keeps the precision: a width of 7 and a height of 16
    // give 677 by 390 pixels.
    return {387 * metrics.averageCharWidth() / 4, 195 * metrics.height() / 8};
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CAboutDlg"));
    setWindowTitle(tr("About Tarvessa"));
    setModal(true);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("control100"));
    const QIcon appIcon = QApplication::windowIcon();
    icon->setPixmap(appIcon.isNull() ? ui::applicationImage(48) : appIcon.pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* name = new QLabel(tr("Tarvessa Standalone, version %1").arg(QStringLiteral(TARVESSA_VERSION)), this);
    name->setObjectName(QStringLiteral("productName"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* credits = new QLabel(tr("Plays a VST 2.x instrument on its own, with JACK or ALSA audio and MIDI.\n"
                                  "VST is a trademark of Steinberg Media Technologies GmbH."),
                               this);
    credits->setObjectName(QStringLiteral("credits"));
    credits->setWordWrap(true);

    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(credits);
    text->addStretch(1);

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("control1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(text, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    // Done last, when sizeHint covers the finished layout: a wide font or long translation can
    // make the box larger than the template, never smaller.
    resize(templateSize(fontMetrics()).expandedTo(sizeHint()));
}
