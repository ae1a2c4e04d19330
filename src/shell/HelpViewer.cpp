/*
 * Shows the help file in a single window that is reused as long as it has the right parent.
 * ShowHelpViewer compares that parent with the active modal dialog and has MakeViewer build a new
 * window when they differ. The window deletes itself on closing, and the shared guarded pointer
 * then becomes null, so the next call starts afresh.
 */
#include "shell/HelpViewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/MenuKeys.h"
#include "shell/Twips.h"
#include "shell/WindowRules.h"

namespace {

QPointer<QWidget>& Viewer() {
    static QPointer<QWidget> viewer;
    return viewer;
}

QWidget* MakeViewer(QWidget* owner, const QString& helpFile) {
    InstallWindowRules();
    auto* window = new QWidget(owner, Qt::Window);
    window->setObjectName(QStringLiteral("frmHilfe"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Quorvane - Hilfe"));
    auto* layout = new QVBoxLayout(window);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("txtHilfe"));
    browser->setAccessibleName(QStringLiteral("Hilfe"));
    browser->setOpenLinks(true);
    // Links are followed inside the browser; none is handed to the desktop.
    browser->setOpenExternalLinks(false);
    layout->addWidget(browser);
    auto* back = new QPushButton(QStringLiteral("&Inhalt"), window);
    back->setObjectName(QStringLiteral("cmdInhalt"));
    QObject::connect(back, &QPushButton::clicked, browser, &QTextBrowser::home);
    // A close button and Escape of its own: the window may have no close box to click.
    auto* close = new QPushButton(QStringLiteral("&Schließen"), window);
    close->setObjectName(QStringLiteral("cmdSchliessen"));
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    auto* escape = new QAction(window);
    escape->setObjectName(QStringLiteral("actEscape"));
    escape->setShortcut(Qt::Key_Escape);
    // Window scope lets Escape work whichever child has the focus.
    escape->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(escape, &QAction::triggered, window, &QWidget::close);
    window->addAction(escape);
    GiveMenuKeysPriority(window);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    QFile file(helpFile);
    // Opening is only a probe for readability; the browser loads the file itself through the URL.
    if (file.open(QIODevice::ReadOnly)) {
        // Lets relative links and pictures be found beside the help file.
        browser->setSearchPaths({QFileInfo(helpFile).absolutePath()});
        browser->setSource(QUrl::fromLocalFile(QFileInfo(helpFile).absoluteFilePath()),
                           QTextDocument::HtmlResource);
    } else {
        browser->setPlainText(QStringLiteral("Die Hilfedatei %1 wurde nicht gefunden.")
                                  .arg(QDir::toNativeSeparators(helpFile)));
    }
    window->resize(Tw(10200), Tw(8400));
    return window;
}

}  // namespace

void ShowHelpViewer(const QString& helpFile) {
    QWidget* modal = QApplication::activeModalWidget();
    QPointer<QWidget>& viewer = Viewer();
    // A modal dialog blocks input to windows outside it. If the viewer was opened without a parent
    // and F1 is then pressed in a dialog, null differs from the dialog, so the viewer is closed
    // and rebuilt as its child.
    if (viewer && viewer->parentWidget() != modal) {
        viewer->close();
        // Delete-on-close only schedules the deletion, so the pointer is still set here and has to
        // be cleared for the next test to build a window.
        viewer = nullptr;
    }
    // The file name counts only when a window is built; a reused viewer stays on its current page.
    if (!viewer) viewer = MakeViewer(modal, helpFile);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

QWidget* HelpViewerWindow() { return Viewer().data(); }
