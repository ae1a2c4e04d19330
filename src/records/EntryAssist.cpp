#include "records/EntryAssist.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>

#include "exchange/ContactMapping.h"
#include "records/EntryForm.h"
#include "shell/AddressFields.h"
#include "shell/Shell.h"
#include "shell/WindowRules.h"

namespace {

bool IsEnter(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

class EntryAssist : public QObject {
public:
    EntryAssist(EntryForm* window, QCheckBox* nameCheck)
        : QObject(window), window_(window), nameCheck_(nameCheck) {
        for (std::size_t i = 0; i < kAddressFieldCount; ++i)
            window->Fields().At(i)->installEventFilter(this);
        for (QPushButton* b : window->findChildren<QPushButton*>()) b->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!IsEnter(key)) return false;
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                // Enter on a focused button presses it, as on the desktop the users know.
                if (key->modifiers() & ~Qt::KeypadModifier) return false;
                button->click();
                return true;
            }
            // Shift+Enter and Ctrl+Enter break a line in the note (the field itself would
            // ignore Ctrl+Enter).
            if (auto* note = qobject_cast<QPlainTextEdit*>(widget);
                note && (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
                if (!note->isReadOnly()) note->insertPlainText(QStringLiteral("\n"));
                return true;
            }
            MoveOn(widget);
            return true;
        }
        if (event->type() == QEvent::FocusOut) LeaveField(widget);
        return false;
    }

private:
    void MoveOn(QWidget* from) {
        const AddressFieldSet& fields = window_->Fields();
        const std::size_t i = fields.IndexOf(from);
        if (i == kAddressFieldCount) return;
        // Enter moves along the address fields; the last step goes to "Beenden".
        QWidget* next = i + 1 < kAddressFieldCount ? fields.At(i + 1) : window_->FertigButton();
        FocusByKeyboard(next);
        // A field hidden or disabled cannot take the focus: apply the leave rules anyway.
        if (!next->hasFocus()) LeaveField(from);
    }

    void LeaveField(QWidget* field) {
        const AddressFieldSet& fields = window_->Fields();
        if (field == fields.txtPLZ()) {
            ApplyCountryLookup(fields);
        } else if (nameCheck_ && nameCheck_->isChecked()) {
            if (field == fields.txtZuname()) {
                SetIfChanged(fields.txtZuname(), GermanUpper(fields.txtZuname()->text()));
            } else if (field == fields.txtVorname()) {
                SetIfChanged(fields.txtVorname(), CapitalInitial(fields.txtVorname()->text()));
            }
        }
    }

    static void SetIfChanged(QLineEdit* edit, const QString& text) {
        if (edit->text() != text) edit->setText(text);
    }

    EntryForm* window_;
    QCheckBox* nameCheck_;
};

}  // namespace

QString CountryFromPostcode(const QString& postcode) {
    return QString::fromStdString(
        qv::FindPostcodePrefix(GermanUpper(postcode).toStdString()).country);
}

QString GermanUpper(const QString& text) {
    // "ß" has no capital in the desktop's rules and stays as it is ("weiß" -> "WEIß"), so a
    // name can still be found by the spelling that was typed.
    const QLocale german(QLocale::German);
    const QChar sharpS(0x00DF);
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype sharp = text.indexOf(sharpS); sharp >= 0; sharp = text.indexOf(sharpS, start)) {
        result += german.toUpper(text.mid(start, sharp - start)) + sharpS;
        start = sharp + 1;
    }
    return result + german.toUpper(text.mid(start));
}

QString CapitalInitial(const QString& text) {
    if (text.isEmpty()) return text;
    // A character outside the basic plane is two code units: keep them together.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return GermanUpper(text.left(first)) + text.mid(first);
}

void ApplyCountryLookup(const AddressFieldSet& fields) {
    QLineEdit* plz = fields.txtPLZ();
    QLineEdit* land = fields.txtLand();
    const QString country = CountryFromPostcode(plz->text());
    if (country.isEmpty()) return;
    const QString upper = GermanUpper(plz->text());
    if (plz->text() != upper) plz->setText(upper);
    land->setText(country);
}

void InstallEntryAssist(EntryForm* window, QCheckBox* nameCheck) {
    window->SetAssist(new EntryAssist(window, nameCheck));
}
