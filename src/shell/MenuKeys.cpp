#include "shell/MenuKeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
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

}  // namespace

void GiveMenuKeysPriority(QWidget* window) {
    if (window && qApp) new MenuKeyPriority(window);
}
