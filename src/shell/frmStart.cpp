/*
 * Shows the welcome picture with one button and ends itself after ten seconds. Button and timer
 * both finish the dialog through done(), with result 1 or 0, while close requests and Escape are
 * swallowed so that no other key or window command ends it early.
 */
#include "shell/frmStart.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "shell/Art.h"
#include "shell/Fonts.h"
#include "shell/Twips.h"
#include "shell/WindowRules.h"

frmStart::frmStart(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    InitArt();
    InstallWindowRules();
    setObjectName(QStringLiteral("frmStart"));
    setWindowTitle(QStringLiteral("Herzlich willkommen im Quorvane"));
    setFixedSize(Tw(7380), Tw(4800));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    // Created before the button: later siblings are stacked on top, so the button stays visible
    // over the picture. Scaling makes the picture fill the window at any resolution.
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgStart"));
    picture->setGeometry(rect());
    picture->setPixmap(QPixmap(QStringLiteral(":/art/start.png")));
    picture->setScaledContents(true);
    // The picture shows the program's name; the spaced caption would be read letter by letter.
    picture->setAccessibleName(QStringLiteral("Quorvane"));

    auto* start = new QPushButton(QStringLiteral("S t a r t"), this);
    start->setObjectName(QStringLiteral("cmdOK"));
    start->setGeometry(TwRect(4200, 3600, 1452, 372));
    start->setFont(SerifFont(10.8));
    start->setDefault(true);
    start->setAccessibleName(QStringLiteral("Start"));
    // done() ends exec() without sending a close event, so the refusal in closeEvent() does not
    // block it.
    connect(start, &QPushButton::clicked, this, [this] { done(1); });

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("tmrStart"));
    timer_->setInterval(10000);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { done(0); });
    timer_->start();  // runs from creation, not from showing
}

void frmStart::closeEvent(QCloseEvent* event) { event->ignore(); }

void frmStart::keyPressEvent(QKeyEvent* event) {
    // Escape does not dismiss the window: only the button and the timer do.
    if (event->key() == Qt::Key_Escape) return;
    // Other keys need the base class: it lets Enter press the default button.
    QDialog::keyPressEvent(event);
}
