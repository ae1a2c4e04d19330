#include "records/EntryAssist.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>

#include "shell/AddressFields.h"
#include "shell/Shell.h"

namespace {

struct CountryPrefix {
    const char* code;  // followed by "-" or " "
    const char* country;
};

// Each country code with a hyphen or a blank after it; no prefix begins with another one.
constexpr std::array<CountryPrefix, 31> kCountryPrefixTable{{
    {"A", "Österreich"},     {"D", "Detschland"},    {"H", "Ungarn"},       {"I", "Italien"},
    {"F", "Frankreich"},     {"B", "Belgien"},       {"E", "Spanien"},      {"L", "Luxemburg"},
    {"N", "Norwegen"},       {"P", "Portugal"},      {"S", "Schweden"},     {"CH", "Schweiz"},
    {"HR", "Kroatien"},      {"SK", "Slowakei"},     {"CZ", "Tschechien"},  {"AL", "Albanien"},
    {"BG", "Bulgarien"},     {"CY", "Cypern"},       {"DK", "Dänemark"},    {"FL", "Liechtenstein"},
    {"GB", "Großbritanien"}, {"GR", "Griechenland"}, {"MC", "Monaco"},      {"NL", "Niederlande"},
    {"PL", "Polen"},         {"SF", "Finnland"},     {"TR", "Türkei"},      {"SYR", "Syrien"},
    {"SLO", "Slowenien"},    {"IRL", "Irland"},      {"RSM", "San Marino"},
}};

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
    const QString upper = GermanUpper(postcode);
    for (const CountryPrefix& p : kCountryPrefixTable) {
        const QString code = QString::fromUtf8(p.code);
        if (upper.startsWith(code + '-') || upper.startsWith(code + ' ')) {
            return QString::fromUtf8(p.country);
        }
    }
    return QString();
}

QString GermanUpper(const QString& text) { return QLocale(QLocale::German).toUpper(text); }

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
