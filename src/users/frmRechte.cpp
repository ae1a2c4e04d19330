/*
 * Builds a dialog of three coloured rights options, each explained by a box in the same colour,
 * and lets a caller narrow the choice to the levels he may give. Offer prepares the options, and
 * SelectedLevel reads the result after Finish(1). The check state of the option buttons is the
 * only record of the choice, so UpdateOk rereads it whenever an option toggles and keeps the OK
 * button in step.
 */
#include "users/frmRechte.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>

#include "shell/AppState.h"
#include "shell/Twips.h"
#include "shell/WindowRules.h"

namespace {

const QColor kRed(0xFF, 0x00, 0x00);
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kDarkGreen(0x00, 0x80, 0x00);

// Sets both text roles because widgets differ in which one they draw with. Changing a copy of the
// present palette keeps its other colours.
void Colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// The frame is the parent, so the geometry counts from the frame's corner, and the options exclude
// one another because they are siblings.
QRadioButton* MakeOption(QGroupBox* frame, const char* name, const QString& text, QRect geometry,
                         const QColor& colour) {
    auto* option = new QRadioButton(text, frame);
    option->setObjectName(QLatin1String(name));
    option->setGeometry(geometry);
    Colour(option, colour);
    return option;
}

QLabel* MakeExplanation(QWidget* parent, const char* name, const QString& text, QRect geometry,
                        const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFrameShape(QFrame::Box);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(7.5);
    label->setFont(font);
    Colour(label, colour);
    return label;
}

}  // namespace

frmRechte::frmRechte(QWidget* parent) : OkCancelDialog(parent) {
    setObjectName(QStringLiteral("frmRechte"));
    setFixedSize(Tw(5292), Tw(4068));

    fraRechte = new QGroupBox(QStringLiteral("Neue Rechte auswählen!"), this);
    fraRechte->setObjectName(QStringLiteral("fraRechte"));
    fraRechte->setGeometry(TwRect(120, 60, 5052, 660));
    optRechte1 = MakeOption(fraRechte, "optRechte1", QStringLiteral("Superbenutzer"),
                            TwRect(120, 300, 1680, 288), kRed);
    optRechte2 = MakeOption(fraRechte, "optRechte2", QStringLiteral("Normalbenutzer"),
                            TwRect(1860, 300, 1920, 288), kBlue);
    optRechte3 = MakeOption(fraRechte, "optRechte3", QStringLiteral("Gast"),
                            TwRect(3840, 300, 1140, 288), kDarkGreen);

    lblRechte1 = MakeExplanation(
        this, "lblRechte1",
        QStringLiteral("Der Superbenutzer hat alle Rechte etwas zu ändern (außer die Rechte des "
                       "Benutzers admin). Die Benutzer, die alle Daten manipulieren dürfen, "
                       "können Superbenutzer sein und neue Benutzer vom Typ Normal oder Gast "
                       "anlegen ."),
        TwRect(120, 840, 1620, 2580), kRed);
    lblRechte2 = MakeExplanation(
        this, "lblRechte2",
        QStringLiteral("Der Normalbenutzer hat die Berechtigung, Daten zu manipulieren (löschen, "
                       "einfügen und ändern)  und kann neue Benutzer nur vom Typ Gast anlegen ."),
        TwRect(1836, 840, 1620, 2580), kBlue);
    lblRechte3 = MakeExplanation(
        this, "lblRechte3",
        QStringLiteral("Der Gast hat die Berechtigung, Daten anzusehen. Alle Arten von "
                       "Datenmanipulation sind nicht erlaubt . Der Gast kann keine neuen "
                       "Benutzer anlegen ."),
        TwRect(3552, 840, 1620, 2580), kDarkGreen);

    cmdAbbrechen =
        AddButton("cmdAbbrechen", QStringLiteral("&Abbrechen"), TwRect(120, 3540, 1800, 396));
    cmdOK = AddButton("cmdOK", QStringLiteral("&O K"), TwRect(3372, 3540, 1800, 396));
    QFont buttonFont(QStringLiteral("Times New Roman"));
    buttonFont.setPointSizeF(10.2);
    buttonFont.setBold(true);
    cmdAbbrechen->setFont(buttonFont);
    cmdOK->setFont(buttonFont);

    // Runs after the geometry is set, because the limits come from it: one pixel left of the next
    // option, or the frame's last column for the third.
    WidenToCaption(optRechte1, optRechte2->x() - 1);
    WidenToCaption(optRechte2, optRechte3->x() - 1);
    WidenToCaption(optRechte3, fraRechte->width() - 1);
    // toggled also fires for the button that loses its check, so one click can run UpdateOk twice;
    // it only recomputes.
    for (QRadioButton* option : {optRechte1, optRechte2, optRechte3}) {
        connect(option, &QRadioButton::toggled, this, [this] { UpdateOk(); });
    }
    connect(cmdOK, &QPushButton::clicked, this, [this] { Finish(1); });
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] { Finish(2); });
    SetChain({}, cmdAbbrechen, cmdOK);
    UpdateOk();
}

// Works through levels 1 to 3, where a larger number means fewer rights. With callerLevel 1 and
// currentLevel 3, option 1 is hidden, 2 and 3 are shown and 3 is checked; with callerLevel 3
// nothing is offered.
void frmRechte::Offer(int callerLevel, std::optional<int> currentLevel) {
    QRadioButton* const options[] = {optRechte1, optRechte2, optRechte3};
    for (int level = 1; level <= 3; ++level) {
        QRadioButton* option = options[level - 1];
        const bool offered = level > callerLevel;
        option->setVisible(offered);
        // Clearing one button of an exclusive group needs the group switched off for a moment.
        option->setAutoExclusive(false);
        // An empty currentLevel equals no level, so nothing gets checked. A hidden option is
        // unchecked too, which keeps SelectedLevel from returning a level the caller may not
        // grant.
        option->setChecked(offered && currentLevel == level);
        option->setAutoExclusive(true);
    }
    // Needed besides the toggled connections: no signal comes when the check states did not
    // change.
    UpdateOk();
}

int frmRechte::SelectedLevel() const {
    if (optRechte1->isChecked()) return 1;
    if (optRechte2->isChecked()) return 2;
    if (optRechte3->isChecked()) return 3;
    return 0;
}

void frmRechte::UpdateOk() { cmdOK->setEnabled(SelectedLevel() != 0); }
