#include "records/frmAdd.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "records/EntryAssist.h"
#include "records/EntryCommands.h"
#include "shell/Fonts.h"
#include "shell/Twips.h"

namespace {

// The name bracket above the surname and first-name fields, in twips.
constexpr int kBracketY = 180;
constexpr int kBracketLeft = 2390;   // middle of txtZuname
constexpr int kBracketRight = 5166;  // middle of txtVorname
constexpr int kFieldTop = 360;

QLabel* BracketLabel(QWidget* parent, const char* text, const char* name, int centre) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    label->setFont(SansFont(6.6, true));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    // Opaque, so the bracket line stops at the text.
    label->setAutoFillBackground(true);
    label->setContentsMargins(2, 0, 2, 0);
    label->setAlignment(Qt::AlignCenter);
    const QSize size = label->sizeHint();
    label->setGeometry(Tw(centre) - size.width() / 2, Tw(kBracketY) - size.height() / 2,
                       size.width(), size.height());
    return label;
}

}  // namespace

frmAdd::frmAdd()
    : EntryForm(QStringLiteral("frmAdd"), QStringLiteral("Quorvane (Neue Eingabe)"),
                Layout{4992, 0, 240, 1116, 4704, 4704}) {
    chkName_ = new QCheckBox(this);
    chkName_->setObjectName("chkName");
    chkName_->setChecked(true);
    // No caption: the bracket and its "ABC" and "Abc" say it to the eye only.
    chkName_->setAccessibleName(
        QString::fromUtf8("Zuname in Großbuchstaben, Vorname mit großem "
                          "Anfangsbuchstaben"));
    const QSize box = chkName_->sizeHint();
    const int middle = (kBracketLeft + kBracketRight) / 2;
    chkName_->setGeometry(Tw(middle) - box.width() / 2, Tw(kBracketY) - box.height() / 2,
                          box.width(), box.height());
    BracketLabel(this, "ABC", "lblABC", (kBracketLeft + middle) / 2);
    BracketLabel(this, "Abc", "lblAbc", (middle + kBracketRight) / 2);

    // The box stands between the two name fields, and so does its place in the Tab order.
    setTabOrder(Fields().txtZuname(), chkName_);
    setTabOrder(chkName_, Fields().txtVorname());

    InstallEntryAssist(this, chkName_);
    connect(AbbrechenButton(), &QPushButton::clicked, this, [] { AddAbbrechen(); });
    connect(WeiterButton(), &QPushButton::clicked, this, [] { AddWeiter(); });
    connect(FertigButton(), &QPushButton::clicked, this, [] { AddBeenden(); });
}

void frmAdd::paintEvent(QPaintEvent* e) {
    EntryForm::paintEvent(e);
    QPainter p(this);
    p.setPen(QPen(Qt::white, 1));
    const int y = Tw(kBracketY);
    const int bottom = Tw(kFieldTop) - 1;
    const int left = Tw(kBracketLeft);
    const int right = Tw(kBracketRight);
    p.drawLine(left, bottom, left, y);
    p.drawLine(left, y, right, y);
    p.drawLine(right, y, right, bottom);
}
