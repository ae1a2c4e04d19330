#include "records/EntryForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <algorithm>

#include "records/Records.h"
#include "shell/AddressFields.h"
#include "shell/Fonts.h"
#include "shell/MenuKeys.h"
#include "shell/Twips.h"
#include "shell/WindowRules.h"

namespace {

constexpr int kFieldHeight = 288;
constexpr int kLabelGap = 60;  // between a label's right edge and its field

QFont FieldFont() { return SansFont(7.8); }

}  // namespace

EntryForm::EntryForm(const QString& name, const QString& caption, const Layout& layout)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      layout_(layout) {
    InstallWindowRules();
    setObjectName(name);
    setWindowTitle(caption);
    setFixedSize(Tw(7308), Tw(layout.height));
    setFont(SerifFont(9, true));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    // Navy text; disabled buttons keep the style's grey, so they look disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::WindowText, QColor(0, 0, 128));
        pal.setColor(group, QPalette::ButtonText, QColor(0, 0, 128));
    }
    setPalette(pal);
    setAutoFillBackground(true);

    const int s = layout.shift;
    // Created in the order of the Enter chain, so Tab walks the same way; the fields stand
    // 120 twips higher than in the main window, "Foto auswählen" between Land and the phones.
    for (std::size_t i = 0; i < kAddressFieldCount; ++i) {
        const AddressField& f = kAddressFields[i];
        const int top = f.top - 120 + s;
        if (QLatin1String(f.control) == QLatin1String("txtTelPrivat")) {
            auto* foto = new QPushButton(QStringLiteral("Foto auswählen"), this);
            foto->setObjectName("cmdFotoAuswaehlen");
            foto->setFont(FieldFont());
            foto->setGeometry(TwRect(3600, 1800 + s, 3612, kFieldHeight));
            connect(foto, &QPushButton::clicked, this, [] { ChoosePhoto(); });
        }
        if (QLatin1String(f.control) == QLatin1String(kHinweisControl)) {
            hinweis_ = new QPlainTextEdit(this);
            hinweis_->setObjectName(QLatin1String(f.control));
            hinweis_->setFont(FieldFont());
            hinweis_->setTabChangesFocus(true);
            hinweis_->setGeometry(TwRect(f.left, top, f.width, f.height));
            AddLabel(f.label, hinweis_);
            connect(hinweis_, &QPlainTextEdit::textChanged, this, &EntryForm::LimitNote);
            fields_.Set(i, hinweis_);
        } else {
            fields_.Set(i, AddField(f.label, f.control, f.left, top, f.width));
        }
    }

    auto* frame = new QGroupBox(this);
    frame->setObjectName("fraGeschlecht");
    frame->setGeometry(TwRect(6240, layout.frameTop, 972, layout.frameHeight));
    frame->setAccessibleName(kGenderFrameName);
    const char* genderText[3] = {"Männlich", "Weiblich", "Firma"};
    for (int i = 0; i < 3; ++i) {
        gender_[i] = new QRadioButton(QString::fromUtf8(genderText[i]), frame);
        gender_[i]->setObjectName(QStringLiteral("optGeschlecht%1").arg(i));
        gender_[i]->setFont(SerifFont(7.8, true));
        gender_[i]->setGeometry(TwRect(60, 240 + 240 * i, i == 2 ? 732 : 864, 192));
    }
    // A compact indicator, so the bold captions fit the narrow frame.
    MakeOptionsCompact(frame);
    for (QRadioButton* option : gender_) {
        // Never lower than the caption needs, as long as the rows do not overlap.
        const int height =
            std::max(option->height(), std::min(option->sizeHint().height(), Tw(240)));
        option->resize(option->width(), height);
    }
    gender_[0]->setChecked(true);
    InstallOptionKeys({gender_[0], gender_[1], gender_[2]}, this);
    // Tab reaches the frame, which stands top right, after the first row's fields.
    QWidget::setTabOrder(fields_.txtVorname(), gender_[0]);
    QWidget::setTabOrder(gender_[0], gender_[1]);
    QWidget::setTabOrder(gender_[1], gender_[2]);
    QWidget::setTabOrder(gender_[2], fields_.At(FieldIndex("txtTitel")));

    auto makeButton = [this](const char* text, const char* objName, int left, int top) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(objName);
        b->setGeometry(TwRect(left, top, 1500, 252));
        return b;
    };
    abbrechen_ = makeButton("Abbrechen", "cmdAbbrechen", 120, layout.buttonTop);
    weiter_ = makeButton("Weiter", "cmdNaechster", 4200, layout.buttonTop);
    fertig_ = makeButton("Beenden", "cmdFertig", 5760, layout.fertigTop);

    // Escape is "Abbrechen", as in every dialog, from whichever control has the focus.
    auto* escape = new QAction(this);
    escape->setObjectName("actEscape");
    escape->setShortcut(Qt::Key_Escape);
    escape->setShortcutContext(Qt::WindowShortcut);
    connect(escape, &QAction::triggered, this, [this] {
        if (abbrechen_->isEnabled()) abbrechen_->click();
    });
    addAction(escape);
    GiveMenuKeysPriority(this);
}

QLineEdit* EntryForm::AddField(const char* label, const char* name, int left, int top, int width) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setFont(FieldFont());
    edit->setGeometry(TwRect(left, top, width, kFieldHeight));
    AddLabel(label, edit);
    return edit;
}

void EntryForm::AddLabel(const char* text, QWidget* field) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setObjectName(QStringLiteral("lbl") + field->objectName().mid(3));
    label->setBuddy(field);  // names the field for screen readers
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int right = field->x() - Tw(kLabelGap);
    const int width = label->sizeHint().width();
    label->setGeometry(right - width, field->y(), width, Tw(kFieldHeight));
}

void EntryForm::LimitNote() {
    const QString text = hinweis_->toPlainText();
    if (text.size() <= kHinweisMaxLength) return;
    // Typed or pasted beyond the column's size: keep the first 255 characters.
    const QSignalBlocker block(hinweis_);
    hinweis_->setPlainText(text.left(kHinweisMaxLength));
    hinweis_->moveCursor(QTextCursor::End);
}

void EntryForm::ClearFields() {
    fields_.Clear();
    SetGender(0);
}

int EntryForm::Gender() const {
    for (int i = 0; i < 3; ++i) {
        if (gender_[i]->isChecked()) return i;
    }
    return 0;
}

void EntryForm::SetGender(int value) {
    if (value >= 0 && value < 3) gender_[value]->setChecked(true);
}

void EntryForm::FocusSurname() { fields_.txtZuname()->setFocus(); }

bool EntryForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) FocusSurname();
    return QWidget::event(e);
}

void EntryForm::closeEvent(QCloseEvent* e) {
    // Left only through its buttons.
    e->ignore();
}
