/*
 * Builds the search form and turns its state into a qv::SearchCriteria; the search itself is
 * started through RunSearch. One table of row definitions drives both the building of the text
 * rows and Criteria, so an index means the same field in kRowDefs and in rows_. The gender row has
 * no entry in that table and is slotted in while the rows are laid out from top to bottom. The
 * Enter chain comes from the OkCancelDialog base, with EnterInField as this form's own step.
 */
#include "search/frmSuchen.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "search/Search.h"
#include "search/SearchWindows.h"
#include "shell/AddressFields.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "shell/Twips.h"
#include "storage/BookSchema.h"

namespace {

// One text row. The column goes into the criteria, the field is the object name of the text box,
// and the letter builds the names of the check boxes: row 0 gives lblZuname, txtZuname, chkZN,
// chkZE and chkZG.
struct RowDef {
    const char* label;
    const char* column;
    const char* field;
    const char* letter;  // the row's letter in chkXN, chkXE, chkXG
};

// Top to bottom; the gender row stands between Vorname and Titel.
constexpr RowDef kRowDefs[frmSuchen::kRows] = {
    {"Feld Zuname", "Zuname", "txtZuname", "Z"},
    {"Feld Vorname", "Vorname", "txtVorname", "V"},
    {"Feld Titel", "Titel", "txtTitel", "T"},
    {"Feld Firma", "Firma", "txtFirma", "F"},
    {"Feld Straße / Nr.", "Straße", "txtStrasse", "S"},
    {"Feld Int.PLZ", "PLZ", "txtPLZ", "P"},
    {"Feld Ort", "Ort", "txtOrt", "O"},
    {"Feld Land", "Land", "txtLand", "L"},
    {"Feld Kennung", "Kennung", "txtKennung", "K"},
    {"Feld Hinweis", "Hinweis", "txtHinweis", "H"},
};
// Stops the build when the table and the searchable columns of the schema drift apart: equal
// counts and distinct names together mean one row per searchable column.
static_assert(std::size(kRowDefs) == qv::kSearchableCount &&
              qv::NamesDistinctColumns(kRowDefs, &RowDef::column,
                                       [](const qv::ColumnDef& c) { return c.searchable; }));

// Columns of a row, in twips.
constexpr int kLeft = 120;
// The parts of a row leave gaps between them: the label ends at 120 + 1800 = 1920 and "nicht"
// starts at 2040. The text box ends at 5160 + 4920 = 10080, which leaves the left margin's 120 on
// the right as well.
constexpr int kLabelWidth = 1800;
constexpr int kNichtLeft = 2040;
constexpr int kEnthaeltLeft = 3000;
constexpr int kGleichLeft = 4140;
constexpr int kTextLeft = 5160;
constexpr int kTextWidth = 4920;
constexpr int kWidth = 10200;
// Controls are 288 high, so a step of 360 leaves 72 between rows.
constexpr int kRowStep = 360;
constexpr int kFirstRowTop = 600;
constexpr int kGenderRowHeight = 540;

const char* const kNichtStyle = "QCheckBox { color: #800080; }";     // purple
const char* const kEnthaeltStyle = "QCheckBox { color: #0000FF; }";  // blue
const char* const kGleichStyle = "QCheckBox { color: #800000; }";    // dark red

QCheckBox* MakeCheck(QWidget* parent, const QString& name, const QString& caption,
                     const char* style, const QRect& place) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setStyleSheet(QLatin1String(style));
    box->setGeometry(place);
    return box;
}

}  // namespace

// CustomizeWindowHint with just the title hint gives a title bar without a close button, in
// keeping with closeEvent below.
frmSuchen::frmSuchen(QWidget* parent)
    : OkCancelDialog(parent,
                     Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint,
                     false) {
    setObjectName("frmSuchen");
    setWindowTitle("Zuerst Suchkriterien eingeben und danach die Taste Suchen drücken!");

    auto* heading =
        new QLabel("Soll der gesuchte Text in diesem Feld enthalten oder genau gleich sein?", this);
    heading->setObjectName("lblUeberschrift");
    heading->setGeometry(TwRect(kLeft, 180, kWidth - 2 * kLeft, 288));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    // Kept in twips and converted at each placement, so that rounding to pixels does not add up
    // from row to row.
    int top = kFirstRowTop;
    for (int i = 0; i < kRows; ++i) {
        // Rows 0 and 1 stand at 600 and 960, the gender row at 1320, and row 2 follows at 1320 +
        // 540 = 1860.
        if (i == 2) {
            BuildGenderRow(top);
            top += kGenderRowHeight;
        }
        BuildRow(i, top);
        top += kRowStep;
    }

    top += 120;
    chkDel_ = new QCheckBox(
        "Suchergebnis soll früher erstellte Suchergebnisse überschreiben (löschen)", this);
    chkDel_->setObjectName("chkDel");
    chkDel_->setGeometry(TwRect(kLeft, top, kWidth - 2 * kLeft, 288));
    top += 330;
    chkOder_ = new QCheckBox(
        "Verknüpfung unter den ausgewählten Feldern soll mit dem Operator (ODER) statt (UND) "
        "durchgefühtrt werden!",
        this);
    chkOder_->setObjectName("chkOder");
    // The long caption decides the width where the desktop's font is wider than designed.
    const int width = std::max(Tw(kWidth), chkOder_->sizeHint().width() + 2 * Tw(kLeft));
    // width is already in pixels and must not go through Tw again, hence the separate conversions
    // instead of TwRect.
    chkOder_->setGeometry(Tw(kLeft), Tw(top), width - 2 * Tw(kLeft), Tw(288));
    top += 480;

    cmdAbbrechen_ = AddButton("cmdAbbrechen", "&Abbrechen", TwRect(kLeft, top, 1560, 372));
    // Measured from the real width, so the button keeps its right margin when the long caption has
    // widened the window.
    cmdSuchen_ = AddButton("cmdSuchen", "&Suchen",
                           QRect(width - Tw(kLeft + 1560), Tw(top), Tw(1560), Tw(372)));
    // Enter walks the text fields and stops on "Suchen"; Tab keeps the order of the rows.
    QList<QWidget*> chain;
    for (const Row& row : rows_) chain.append(row.text);
    SetChain(chain, cmdAbbrechen_, cmdSuchen_, ChainEnd::FocusOk, TabOrder::AsCreated);

    connect(cmdSuchen_, &QPushButton::clicked, this, [] { RunSearch(); });
    // DestroySearchForm comes last because it ends the form whose button is being handled; nothing
    // after it may touch the form.
    connect(cmdAbbrechen_, &QPushButton::clicked, this, [] {
        if (QWidget* self = SearchForm()) self->hide();
        if (QWidget* main = MainForm()) main->show();
        DestroySearchForm();
    });

    // The width is in pixels, the height in twips: button top, button height 372 and a bottom
    // margin of 180.
    setFixedSize(width, Tw(top + 372 + 180));

    // Initial state: only the boxes that start ticked are set; everything else is clear.
    chkNG_->setChecked(true);
    // setChecked does not emit clicked, so the handler in BuildGenderRow has not run and the frame
    // must be hidden here by hand.
    fraGeschlecht_->setVisible(false);
    optGeschlecht_[0]->setChecked(true);
    chkDel_->setChecked(true);
    chkOder_->setChecked(false);
}

void frmSuchen::BuildRow(int index, int top) {
    const RowDef& def = kRowDefs[index];
    const QString letter = QLatin1String(def.letter);
    const QString caption = QString::fromUtf8(def.label);
    auto* label = new QLabel(caption, this);
    // Cuts the "txt" prefix: "txtStrasse" gives "lblStrasse".
    label->setObjectName(QString("lbl%1").arg(QString::fromUtf8(def.field).mid(3)));
    label->setGeometry(TwRect(kLeft, top, kLabelWidth, 288));

    Row& row = rows_[index];
    row.nicht = MakeCheck(this, "chk" + letter + "N", "nicht", kNichtStyle,
                          TwRect(kNichtLeft, top, 900, 288));
    row.enthaelt = MakeCheck(this, "chk" + letter + "E", "enthält", kEnthaeltStyle,
                             TwRect(kEnthaeltLeft, top, 1080, 288));
    row.gleich = MakeCheck(this, "chk" + letter + "G", "gleich", kGleichStyle,
                           TwRect(kGleichLeft, top, 960, 288));
    row.text = new QLineEdit(this);
    row.text->setObjectName(QLatin1String(def.field));
    row.text->setGeometry(TwRect(kTextLeft, top, kTextWidth, 288));
    label->setBuddy(row.text);
    // The boxes' captions repeat in every row; a screen reader also needs the row's field.
    const QString field = caption.mid(caption.indexOf(' ') + 1);  // "Feld Zuname" -> "Zuname"
    for (QCheckBox* box : {row.nicht, row.enthaelt, row.gleich})
        box->setAccessibleName(field + ' ' + box->text());

    // At most one of "enthält" and "gleich" is ticked in a row.
    QCheckBox* enthaelt = row.enthaelt;
    QCheckBox* gleich = row.gleich;
    // clicked reports the user's action and not setChecked, so the two handlers do not set each
    // other off. Both boxes may be clear, and "nicht" is independent of them.
    connect(enthaelt, &QCheckBox::clicked, this, [enthaelt, gleich] {
        if (enthaelt->isChecked() && gleich->isChecked()) gleich->setChecked(false);
    });
    connect(gleich, &QCheckBox::clicked, this, [enthaelt, gleich] {
        if (gleich->isChecked() && enthaelt->isChecked()) enthaelt->setChecked(false);
    });
}

void frmSuchen::BuildGenderRow(int top) {
    // The check box sits in the gap the blanks leave inside the parenthesis.
    const QString before = "Feld Geschlecht / Firma (ignorieren";
    auto* label = new QLabel(before + "     )", this);
    label->setObjectName("lblGeschlecht");
    const QFontMetrics metrics(label->font());
    label->setGeometry(Tw(kLeft), Tw(top + 120), metrics.horizontalAdvance(label->text()) + 4,
                       Tw(288));
    chkNG_ = new QCheckBox(this);
    chkNG_->setObjectName("chkNG");
    chkNG_->setAccessibleName("Geschlecht / Firma ignorieren");
    label->setBuddy(chkNG_);
    // Five blanks separate the text from the closing parenthesis: the box starts after the first
    // and is about three wide. Measuring with the label's font keeps it inside the gap at any font
    // size.
    const int gapLeft = Tw(kLeft) + metrics.horizontalAdvance(before + " ");
    chkNG_->setGeometry(gapLeft, Tw(top + 120), metrics.horizontalAdvance("   ") + 8, Tw(288));

    fraGeschlecht_ = new QGroupBox(this);
    fraGeschlecht_->setObjectName("fraGeschlecht");
    fraGeschlecht_->setGeometry(TwRect(kTextLeft, top, kTextWidth, kGenderRowHeight - 60));
    fraGeschlecht_->setAccessibleName(kGenderFrameName);
    const char* captions[3] = {"Männlich", "Weiblich", "Firma"};
    for (int i = 0; i < 3; ++i) {
        // Radio buttons with the same parent exclude one another, so the group box is their
        // parent.
        auto* option = new QRadioButton(QString::fromUtf8(captions[i]), fraGeschlecht_);
        option->setObjectName(QString("optGeschlecht%1").arg(i));
        // Positions are relative to the frame: 120, 1680 and 3240. The last button ends at 4740,
        // inside the frame's 4920.
        option->setGeometry(TwRect(120 + i * 1560, 120, 1500, 264));
        optGeschlecht_[i] = option;
    }
    connect(chkNG_, &QCheckBox::clicked, this,
            [this] { fraGeschlecht_->setVisible(!chkNG_->isChecked()); });
}

// Copies all the text rows in table order, empty ones and those without a tick included; sorting
// those out is left to the user of the criteria.
qv::SearchCriteria frmSuchen::Criteria() const {
    qv::SearchCriteria criteria;
    for (int i = 0; i < kRows; ++i) {
        const Row& row = rows_[i];
        qv::SearchRow r;
        r.column = kRowDefs[i].column;
        r.text = S(row.text->text());
        r.nicht = row.nicht->isChecked();
        r.enthaelt = row.enthaelt->isChecked();
        r.gleich = row.gleich->isChecked();
        criteria.rows.push_back(std::move(r));
    }
    criteria.ignoreGender = chkNG_->isChecked();
    // The button's index is the value: "Weiblich" gives 1. It is filled in even when ignoreGender
    // is set, so that flag has to be looked at first.
    criteria.gender = 0;
    for (int i = 0; i < 3; ++i) {
        if (optGeschlecht_[i]->isChecked()) criteria.gender = i;
    }
    criteria.useOr = chkOder_->isChecked();
    return criteria;
}

bool frmSuchen::Overwrite() const { return chkDel_->isChecked(); }

// "nicht" is not asked about: text with "nicht" alone also gets "enthält", and so becomes "does
// not contain". A widget that is none of the text boxes changes nothing.
void frmSuchen::EnterInField(QWidget* field) {
    // Text and neither box ticked: Enter takes it as "enthält".
    for (const Row& row : rows_) {
        if (row.text != field) continue;
        if (!row.enthaelt->isChecked() && !row.gleich->isChecked() && !row.text->text().isEmpty())
            row.enthaelt->setChecked(true);
    }
}

bool frmSuchen::event(QEvent* event) {
    // Every activation starts in the first row, wherever the focus was left.
    if (event->type() == QEvent::WindowActivate)
        rows_[0].text->setFocus(Qt::ActiveWindowFocusReason);
    return OkCancelDialog::event(event);
}

void frmSuchen::showEvent(QShowEvent* event) {
    OkCancelDialog::showEvent(event);
    // Gives the first row the focus at show time already, without waiting for the window to be
    // activated.
    rows_[0].text->setFocus(Qt::OtherFocusReason);
}

// "Abbrechen" is not stopped by this, since it hides and destroys the form instead of closing it.
void frmSuchen::closeEvent(QCloseEvent* event) {
    // Left only through its two buttons.
    event->ignore();
}
