#include "shell/WindowRules.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTextEdit>
#include <algorithm>

namespace {

// A plain widget that is a window of its own (the entry and change windows, the help viewer,
// the wait window)
// is read as a window, not as the "filler" Qt makes of any other plain widget.
QAccessibleInterface* WindowFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // Only for the object's own class: a Qt class further up keeps its own interface.
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    const Qt::WindowType type = widget->windowType();
    if ((type != Qt::Window && type != Qt::Tool) || widget->inherits("QMainWindow")) return nullptr;
    if (widget->inherits("QDialog")) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

bool IsTextInput(const QObject* object) {
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QPlainTextEdit*>(object) ||
           qobject_cast<const QTextEdit*>(object);
}

// Alt with a letter is an access key. One that no enabled control owns (the access key of a
// disabled button, a mistyped one) reaches the focused field as a plain key press and would be
// typed there, unseen in a password field. AltGr is no Alt here, so "@" and "€" still type.
class AltKeysNeverType : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !IsTextInput(watched)) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers();
        if (!(mods & Qt::AltModifier) || (mods & (Qt::ControlModifier | Qt::MetaModifier)))
            return false;
        const QString text = key->text();
        return !text.isEmpty() && text.at(0).isPrint();
    }
};

// Option buttons as the users know them: Tab reaches only the selected option of the group,
// and an arrow key moves to the next option and selects it.
class OptionKeys : public QObject {
public:
    OptionKeys(std::vector<QRadioButton*> options, QObject* parent)
        : QObject(parent), options_(std::move(options)) {
        for (QRadioButton* option : options_) {
            option->installEventFilter(this);
            connect(option, &QRadioButton::toggled, this, [this] { UpdateTabStop(); });
        }
        UpdateTabStop();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        int step = 0;
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Right) step = 1;
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Left) step = -1;
        if (step == 0) return false;
        const auto here = std::find(options_.begin(), options_.end(), watched);
        if (here == options_.end()) return false;
        const int count = static_cast<int>(options_.size());
        int index = static_cast<int>(here - options_.begin());
        for (int tries = 0; tries < count; ++tries) {
            index = (index + step + count) % count;
            QRadioButton* next = options_[index];
            if (!next->isVisibleTo(next->window()) || !next->isEnabled()) continue;
            next->setChecked(true);
            next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            break;
        }
        return true;
    }

private:
    void UpdateTabStop() {
        const bool anyChecked = std::any_of(options_.begin(), options_.end(),
                                            [](QRadioButton* o) { return o->isChecked(); });
        for (std::size_t i = 0; i < options_.size(); ++i) {
            const bool stop = anyChecked ? options_[i]->isChecked() : i == 0;
            options_[i]->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
        }
    }

    std::vector<QRadioButton*> options_;
};

}  // namespace

void InstallWindowRules() {
    static bool done = false;
    if (done || !qApp) return;
    done = true;
    QAccessible::installFactory(WindowFactory);
    auto* altKeys = new AltKeysNeverType;
    altKeys->setParent(qApp);
    qApp->installEventFilter(altKeys);
}

void InstallOptionKeys(std::vector<QRadioButton*> options, QObject* owner) {
    new OptionKeys(std::move(options), owner);
}

void WidenToCaption(QWidget* control, int roomRight) {
    QRect place = control->geometry();
    int needed = control->sizeHint().width();
    if (auto* button = qobject_cast<QAbstractButton*>(control);
        button && (qobject_cast<QRadioButton*>(button) || qobject_cast<QCheckBox*>(button))) {
        // The indicator, the gap after it and the caption; no more, so that a caption that
        // fits keeps its designed place.
        const bool radio = qobject_cast<QRadioButton*>(button);
        const QStyle* style = button->style();
        needed = style->pixelMetric(
                     radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                     nullptr, button) +
                 style->pixelMetric(
                     radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                     nullptr, button) +
                 button->fontMetrics().horizontalAdvance(button->text().remove('&'));
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->wordWrap()) return;
        const QMargins margins = label->contentsMargins();
        needed = label->fontMetrics().horizontalAdvance(label->text()) + margins.left() +
                 margins.right() + 2 * label->margin();
        if (label->alignment() & Qt::AlignRight) {
            if (needed > place.width()) place.setLeft(std::max(0, place.right() + 1 - needed));
            control->setGeometry(place);
            return;
        }
    }
    if (needed > place.width())
        place.setWidth(std::max(place.width(), std::min(needed, roomRight - place.x())));
    control->setGeometry(place);
}
