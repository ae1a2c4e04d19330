#include "shell/HelpViewer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QPointer<QWidget>& Viewer() {
    static QPointer<QWidget> viewer;
    return viewer;
}

QWidget* MakeViewer(QWidget* owner, const QString& helpFile) {
    auto* window = new QWidget(owner, Qt::Window);
    window->setObjectName(QStringLiteral("frmHilfe"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Quorvane - Hilfe"));
    auto* layout = new QVBoxLayout(window);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("txtHilfe"));
    browser->setOpenLinks(true);
    browser->setOpenExternalLinks(false);
    layout->addWidget(browser);
    auto* back = new QPushButton(QStringLiteral("&Inhalt"), window);
    back->setObjectName(QStringLiteral("cmdInhalt"));
    QObject::connect(back, &QPushButton::clicked, browser, &QTextBrowser::home);
    layout->addWidget(back, 0, Qt::AlignLeft);

    QFile file(helpFile);
    if (file.open(QIODevice::ReadOnly)) {
        browser->setSearchPaths({QFileInfo(helpFile).absolutePath()});
        browser->setSource(QUrl::fromLocalFile(QFileInfo(helpFile).absoluteFilePath()),
                           QTextDocument::HtmlResource);
    } else {
        browser->setPlainText(QStringLiteral("Die Hilfedatei %1 wurde nicht gefunden.")
                                  .arg(QDir::toNativeSeparators(helpFile)));
    }
    window->resize(680, 560);
    return window;
}

}  // namespace

void ShowHelpViewer(const QString& helpFile) {
    QWidget* modal = QApplication::activeModalWidget();
    QPointer<QWidget>& viewer = Viewer();
    if (viewer && viewer->parentWidget() != modal) {
        viewer->close();
        viewer = nullptr;
    }
    if (!viewer) viewer = MakeViewer(modal, helpFile);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

QWidget* HelpViewerWindow() { return Viewer().data(); }
