#include "system/frmKonfig.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Twips.h"
#include "shell/WindowRules.h"

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(192, 0, 0);
const QColor kGreen(0, 128, 0);

// Labels, line edits and buttons take their text colour from different palette roles, so all three
// are set. Starting from the widget's own palette keeps its other colours.
void Colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QLabel* AddText(QWidget* parent, const char* name, const char* text, QRect rect,
                Qt::Alignment alignment, const QColor& colour, bool wrap = false) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setWordWrap(wrap);
    Colour(label, colour);
    return label;
}

void AddLine(QWidget* parent, const char* name, int topTwips) {
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setLineWidth(1);
    // Two pixels high and starting one above the converted position, so the line straddles it.
    line->setGeometry(0, Tw(topTwips) - 1, Tw(6000), 2);
}

constexpr int kButtonTop = 3720;  // below Label11, which ends at 3612

// The stand-in for a stored password: characters nobody types (private use), shown as "*".
const QChar kStandIn(0xE000);
// A fixed length, whatever the real password's length: the stored hash does not reveal it.
constexpr int kStandInLength = 8;

bool HoldsStandIn(const QString& text) { return text.contains(kStandIn); }

}  // namespace

frmKonfig::frmKonfig(QWidget* parent) : SystemDialog(parent) {
    setObjectName(QStringLiteral("frmKonfig"));
    setWindowTitle(QStringLiteral("Konfigurieren vom Quorvane"));
    // The height is the button top, the button height of 252 and a bottom margin of 120: 3720 +
    // 252 + 120 = 4092 twips.
    setFixedSize(Tw(6012), Tw(kButtonTop + 252 + 120));

    const auto right = Qt::AlignRight;
    QLabel* question = AddText(this, "Label5", "Haben Sie einen Internet-Zugang  (EMail und WWW)?",
                               TwRect(120, 120, 4332, 252), right, kBlue);
    ja_ = new QRadioButton(QStringLiteral("Ja"), this);
    ja_->setObjectName(QStringLiteral("optInternetJa"));
    ja_->setGeometry(TwRect(4560, 100, 492, 252));
    Colour(ja_, kBlue);
    nein_ = new QRadioButton(QStringLiteral("Nein"), this);
    nein_->setObjectName(QStringLiteral("optInternetNein"));
    nein_->setGeometry(TwRect(5160, 100, 732, 252));
    Colour(nein_, kBlue);
    nein_->setChecked(true);
    // Both second arguments are read from geometry set above, the left edge of "Nein" and the
    // dialog width, so these calls must follow setGeometry and setFixedSize.
    WidenToCaption(ja_, nein_->x() - 1);
    WidenToCaption(nein_, width() - 1);
    // Exactly one of the two is selected: each click sets the other to the opposite.
    connect(ja_, &QRadioButton::clicked, this, [this] { nein_->setChecked(!ja_->isChecked()); });
    // clicked comes from user action and not from setChecked, so the two handlers do not set each
    // other off.
    connect(nein_, &QRadioButton::clicked, this, [this] { ja_->setChecked(!nein_->isChecked()); });
    // Tab reaches the selected answer, the arrows change it; a screen reader hears the question.
    InstallOptionKeys({ja_, nein_}, this);
    for (QRadioButton* answer : {ja_, nein_}) answer->setAccessibleDescription(question->text());
    AddLine(this, "Line1", 480);

    AddText(this, "Label6",
            "Soll das Benutzen dieses Programms nur für berechtigte Personen erlaubt werden? "
            "Wenn ja, dann geben Sie bitte das Start-Paßwort ein!",
            TwRect(120, 600, 5772, 492), Qt::AlignLeft, kRed, true);
    QLabel* label4 = AddText(this, "Label4", "Paßwort zum Starten des Quorvanes",
                             TwRect(600, 1080, 3612, 252), right, kRed);
    start_ = AddPasswordField("txtStartPasswort", TwRect(4320, 1080, 1572, 288), label4);
    Colour(start_, kRed);
    QLabel* label3 =
        AddText(this, "Label3", "Bestätigung", TwRect(3240, 1440, 972, 252), right, kRed);
    startConfirm_ = AddPasswordField("txtStartBestaetigung", TwRect(4320, 1440, 1572, 288), label3);
    Colour(startConfirm_, kRed);
    AddText(this, "Label7",
            "ACHTUNG: Dieses Paßwort hat mit den Adreßbuch-Passwörtern nichts zu tun!",
            TwRect(120, 1800, 5772, 252), Qt::AlignHCenter, kRed);
    AddLine(this, "Line2", 2040);

    AddText(this, "Label10",
            "Soll das Konfigurieren dieses Programms nur für berechtigte Personen erlaubt "
            "werden? Wenn ja, dann geben Sie bitte das Konfigurations-Paßwort ein!",
            TwRect(120, 2160, 5772, 492), Qt::AlignLeft, kGreen, true);
    QLabel* label8 = AddText(this, "Label8", "Paßwort zum Konfigurieren des Quorvanes",
                             TwRect(480, 2640, 3732, 252), right, kGreen);
    config_ = AddPasswordField("txtKonfigPasswort", TwRect(4320, 2640, 1572, 288), label8);
    Colour(config_, kGreen);
    QLabel* label9 =
        AddText(this, "Label9", "Bestätigung", TwRect(3240, 3000, 972, 252), right, kGreen);
    configConfirm_ =
        AddPasswordField("txtKonfigBestaetigung", TwRect(4320, 3000, 1572, 288), label9);
    Colour(configConfirm_, kGreen);
    AddText(this, "Label11",
            "ACHTUNG: Dieses Paßwort hat mit den Adreßbuch-Passwörtern nichts zu tun!",
            TwRect(120, 3360, 5772, 252), Qt::AlignHCenter, kGreen);

    QPushButton* cancel =
        AddButton("cmdAbbrechen", QStringLiteral("&Abbrechen"), TwRect(120, kButtonTop, 1300, 252));
    QPushButton* ok =
        AddButton("cmdOK", QStringLiteral("&O K"), TwRect(1680, kButtonTop, 1230, 252));
    // Cancel skips the comparison of the pairs; "O K" reaches Finish(1) through OkClicked.
    connect(cancel, &QPushButton::clicked, this, [this] { Finish(2); });
    connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });

    // Enter moves through the four password fields and then to "O K".
    SetChain({start_, startConfirm_, config_, configConfirm_}, cancel, ok, ChainEnd::FocusOk);
    // Typing goes into the first field; the answer above is a Shift+Tab away.
    start_->setFocus();
}

void frmKonfig::OkClicked() {
    if (startConfirm_->text() != start_->text()) {
        ShowMessage(QStringLiteral("Das Paßwort zum Starten und seine Bestätigung stimmen nicht "
                                   "überein!"),
                    QStringLiteral("Eingabefehler"), MsgButtons::Ok, MsgIcon::Critical);
        start_->clear();
        startConfirm_->clear();
        start_->setFocus();
        return;
    }
    if (configConfirm_->text() != config_->text()) {
        ShowMessage(QStringLiteral("Das Paßwort zum Konfigurieren und seine Bestätigung stimmen "
                                   "nicht überein!"),
                    QStringLiteral("Eingabefehler"), MsgButtons::Ok, MsgIcon::Critical);
        config_->clear();
        configConfirm_->clear();
        config_->setFocus();
        return;
    }
    Finish(1);
}

void frmKonfig::ShowStoredPassword(QLineEdit* field, QLineEdit* confirmation, bool isSet) {
    for (QLineEdit* f : {field, confirmation}) {
        f->setText(isSet ? QString(kStandInLength, kStandIn) : QString());
        // textEdited reports edits by the user and not setText, so neither the filling above nor
        // the setText inside the handler calls it again. With the field as context object, the
        // connection ends when the field is destroyed.
        connect(f, &QLineEdit::textEdited, f, [f](const QString& text) {
            if (!HoldsStandIn(text)) return;
            // The first edit: deleting leaves nothing, typing leaves what was typed.
            QString typed = text;
            typed.remove(kStandIn);
            f->setText(typed);
        });
    }
}

// nullopt and an empty string differ: the first means the stored password was not touched, the
// second that the field is empty.
std::optional<QString> frmKonfig::TypedPassword(const QLineEdit* field) {
    if (HoldsStandIn(field->text())) return std::nullopt;
    return field->text();
}
