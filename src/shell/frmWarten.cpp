/*
 * Builds a small fixed-size tool window that one scaled picture fills, and ignores close events,
 * so the code that shows it must hide or destroy it.
 */
#include "shell/frmWarten.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPixmap>

#include "shell/Art.h"
#include "shell/Twips.h"

frmWarten::frmWarten(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    InitArt();
    setObjectName(QStringLiteral("frmWarten"));
    setWindowTitle(QStringLiteral("Quorvane"));
    setFixedSize(Tw(3756), Tw(852));
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgWarten"));
    // rect() already has its final size here because setFixedSize ran first.
    picture->setGeometry(rect());
    picture->setPixmap(QPixmap(QStringLiteral(":/art/wait.png")));
    picture->setScaledContents(true);
    picture->setAccessibleName(QStringLiteral("Bitte warten"));
}

void frmWarten::closeEvent(QCloseEvent* event) { event->ignore(); }
