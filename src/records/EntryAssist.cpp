#include "records/EntryAssist.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>

#include "search/core/ContactMapping.h"
#include "shell/AddressFields.h"
#include "shell/Shell.h"

namespace {

bool IsEnter(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

class EntryAssist : public QObject {
public:
    EntryAssist(QWidget* window, QCheckBox* nameCheck)
        : QObject(window), window_(window), nameCheck_(nameCheck) {
        for (const AddressField& field : kAddressFields) {
            if (QWidget* w = Ctl<QWidget>(window, field.control)) w->installEventFilter(this);
        }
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
            // Shift+Enter or Ctrl+Enter still breaks a line in the note.
            if (qobject_cast<QPlainTextEdit*>(widget) &&
                (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
                return false;
            }
            MoveOn(widget);
            return true;
        }
        if (event->type() == QEvent::FocusOut) LeaveField(widget);
        return false;
    }

private:
    void MoveOn(QWidget* from) {
        const QString name = from->objectName();
        // Enter moves along the address fields; the last step goes to "Beenden".
        const std::size_t count = std::size(kAddressFields);
        for (std::size_t i = 0; i < count; ++i) {
            if (name != QLatin1String(kAddressFields[i].control)) continue;
            QWidget* next = i + 1 < count ? Ctl<QWidget>(window_, kAddressFields[i + 1].control)
                                          : Ctl<QWidget>(window_, "cmdFertig");
            if (next) next->setFocus(Qt::TabFocusReason);
            // A field hidden or disabled cannot take the focus: apply the leave rules anyway.
            if (!next || !next->hasFocus()) LeaveField(from);
            return;
        }
    }

    void LeaveField(QWidget* field) {
        const QString name = field->objectName();
        auto* edit = qobject_cast<QLineEdit*>(field);
        if (!edit) return;
        if (name == QLatin1String("txtPLZ")) {
            ApplyCountryLookup(window_);
        } else if (nameCheck_ && nameCheck_->isChecked()) {
            if (name == QLatin1String("txtZuname")) {
                SetIfChanged(edit, GermanUpper(edit->text()));
            } else if (name == QLatin1String("txtVorname")) {
                SetIfChanged(edit, CapitalInitial(edit->text()));
            }
        }
    }

    static void SetIfChanged(QLineEdit* edit, const QString& text) {
        if (edit->text() != text) edit->setText(text);
    }

    QWidget* window_;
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

void ApplyCountryLookup(QWidget* window) {
    QLineEdit* plz = Ctl<QLineEdit>(window, "txtPLZ");
    QLineEdit* land = Ctl<QLineEdit>(window, "txtLand");
    if (!plz || !land) return;
    const QString country = CountryFromPostcode(plz->text());
    if (country.isEmpty()) return;
    const QString upper = GermanUpper(plz->text());
    if (plz->text() != upper) plz->setText(upper);
    land->setText(country);
}

void InstallEntryAssist(QWidget* window, QCheckBox* nameCheck) {
    new EntryAssist(window, nameCheck);
}
