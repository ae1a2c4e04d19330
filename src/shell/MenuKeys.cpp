#include "shell/MenuKeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

namespace {

// Qt first offers a key to the focused control as a shortcut override; a text field takes
// its editing keys there, and the menu's shortcut then never fires. This filter answers the
// offer for the window's own menu keys, so the shortcut map gets them.
class MenuKeyPriority : public QObject {
public:
    explicit MenuKeyPriority(QWidget* window) : QObject(window), window_(window) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) return false;
        if (static_cast<QWidget*>(watched)->window() != window_) return false;
        if (!IsMenuKey(*static_cast<QKeyEvent*>(event))) return false;
        event->ignore();  // not the control's: the menu item's shortcut fires
        return true;
    }

private:
    bool IsMenuKey(const QKeyEvent& key) const {
        const QKeySequence pressed(
            QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
        for (const QAction* action : window_->findChildren<QAction*>()) {
            if (!action->isEnabled()) continue;
            for (const QKeySequence& shortcut : action->shortcuts())
                if (shortcut.matches(pressed) == QKeySequence::ExactMatch) return true;
        }
        return false;
    }

    QWidget* window_;
};

// An access letter in an open menu counts only the items that can be chosen: Qt's own rule
// also counts disabled ones, so that the list of users, which shares its L with the disabled
// "Benutzer löschen" of a guest, could not be reached at all. One enabled item with the letter
// runs; several take turns, Enter running the one reached.
class EnabledAccessLetters : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~(Qt::ShiftModifier | Qt::AltModifier)) return false;
        const QString text = key->text();
        if (text.size() != 1 || !text.at(0).isLetterOrNumber()) return false;
        QList<QAction*> matches;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible() || !action->isEnabled()) continue;
            const QString letter = QKeySequence::mnemonic(action->text()).toString();
            if (!letter.isEmpty() && letter.back().toLower() == text.at(0).toLower())
                matches << action;
        }
        if (matches.isEmpty()) return false;
        const qsizetype here = matches.indexOf(menu->activeAction());
        menu->setActiveAction(matches[(here + 1) % matches.size()]);
        if (matches.size() == 1) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &enter);
        }
        return true;
    }
};

}  // namespace

void GiveMenuKeysPriority(QWidget* window) {
    if (!window || !qApp) return;
    new MenuKeyPriority(window);
    auto* letters = new EnabledAccessLetters(window);
    for (QMenu* menu : window->findChildren<QMenu*>()) menu->installEventFilter(letters);
}
