// Runs queued steps on our modal dialogs as they open: a Show of a modal window marks it
// fresh, and a polling timer hands the next step to the fresh active modal widget.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <deque>

#include "TestSupport.h"

namespace {

// Pairs queued steps with modal windows, one step for each time a window is shown. The pointers in
// fresh_ are only compared with the active modal widget and never followed, so an entry may
// outlive its window.
class Driver : public QObject {
public:
    // Needs a running QApplication: the filter on qApp sees the events of all widgets, so the
    // dialogs themselves need no hook for tests.
    Driver() {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        qApp->installEventFilter(this);
        timer_.start();
    }

    std::deque<std::function<void(QWidget*)>> steps;

    void ClearFresh() { fresh_.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->isModal()) fresh_.insert(widget);
        }
        // The event is only watched; false lets it go on to its widget.
        return false;
    }

private:
    // The timer keeps firing inside a dialog's own event loop, which is how a step gets to run
    // while the code that called exec() is still waiting.
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !fresh_.contains(modal)) return;
        // Removed at once, or the next poll 10 ms later would give the same dialog a second step.
        fresh_.remove(modal);
        // With no step queued the test is marked failed, and the dialog is closed with result 0
        // (rejected) so that its caller returns instead of waiting for ever.
        if (steps.empty()) {
            QTest::qFail(qPrintable("unexpected modal dialog " + modal->objectName() + " \"" +
                                    modal->windowTitle() + "\""),
                         __FILE__, __LINE__);
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(0);
            else
                modal->hide();
            return;
        }
        auto step = std::move(steps.front());
        // Taken off before it runs, so PendingModalSteps no longer counts it and a dialog opened
        // by the step finds its own step in front.
        steps.pop_front();
        // Run outside this timer's slot, so that a dialog the step opens gets its own step.
        QPointer<QWidget> target(modal);
        // If the dialog is destroyed before this fires, the step is lost with it and does not move
        // on to another dialog.
        QTimer::singleShot(0, modal, [step = std::move(step), target] {
            if (target) step(target.data());
        });
    }

    QTimer timer_;
    QSet<QWidget*> fresh_;
};

Driver& TheDriver() {
    static Driver* driver = new Driver;  // lives as long as the application
    return *driver;
}

}  // namespace

// Forgets the windows as well as the steps, so that nothing shown in one test can use up a step of
// the next.
void ClearModalSteps() {
    TheDriver().steps.clear();
    TheDriver().ClearFresh();
}

// The first call creates the driver and so starts its timer; later calls change nothing.
void StartModalDriver() { TheDriver(); }

void OnNextModal(std::function<void(QWidget* dialog)> step) {
    TheDriver().steps.push_back(std::move(step));
}

int PendingModalSteps() { return static_cast<int>(TheDriver().steps.size()); }

// Looks for a single-line field first, then for a multi-line one. If neither has the name the test
// is marked failed, but the calling step runs on.
void SetText(QWidget* dialog, const char* name, const QString& text) {
    const QString objectName = QLatin1String(name);
    if (auto* edit = dialog->findChild<QLineEdit*>(objectName)) {
        edit->setText(text);
        return;
    }
    if (auto* plain = dialog->findChild<QPlainTextEdit*>(objectName)) {
        plain->setPlainText(text);
        return;
    }
    QTest::qFail(qPrintable("no text field " + objectName + " in " + dialog->objectName()),
                 __FILE__, __LINE__);
}

void Click(QWidget* dialog, const char* name) {
    const QString objectName = QLatin1String(name);
    auto* button = dialog->findChild<QAbstractButton*>(objectName);
    if (!button) {
        QTest::qFail(qPrintable("no button " + objectName + " in " + dialog->objectName()),
                     __FILE__, __LINE__);
        return;
    }
    // Qt ignores click() on a disabled button, so a step that seems to do nothing may have met
    // one.
    button->click();
}
