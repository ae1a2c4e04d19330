// Help, the about box and the Internet links.
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QUrl>

#include "shell/AddressFields.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Links.h"
#include "shell/Locations.h"
#include "shell/Shell.h"
#include "shell/Twips.h"
#include "shell/frmStart.h"

namespace {

QString& HelpFilePath() {
    static QString path;
    return path;
}

// Installed on the application, so it sees events before their receivers do. Qt delivers a key
// press to the native window object as well as to the widget; the isWidgetType test leaves out the
// former. Returning true ends the delivery, so F1 does not travel on to parent widgets.
class HelpKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
                ShowHelp();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QString HelpFile() {
    // Until a path is set, the location is worked out anew on each call.
    if (HelpFilePath().isEmpty()) return HelpFileLocation();
    return HelpFilePath();
}

void SetHelpFile(const QString& path) { HelpFilePath() = path; }

void InstallHelpKey() {
    static HelpKeyFilter* filter = nullptr;
    // Without an application object nothing is remembered, so a later call can still install the
    // filter.
    if (filter || !qApp) return;
    filter = new HelpKeyFilter(qApp);
    qApp->installEventFilter(filter);
}

void ShowHelp() { TheDesktop().OpenHelp(HelpFile()); }

void ShowAbout() {
    frmStart about(MainForm());
    about.move(Tw(912), Tw(1416));
    about.exec();
}

// Makes room for the button by shortening the field. For txtEMail, text shrinks the width from
// 3012 to 2052 twips, which frees 960; an empty field gets 3012 back and the button is hidden.
// While InternetOn is false, neither is touched.
void UpdateLinkButton(QLineEdit* field, QPushButton* button, int fullWidth, int shortWidth) {
    if (!App().InternetOn || !field) return;
    const bool hasText = !field->text().isEmpty();
    field->resize(Tw(hasText ? shortWidth : fullWidth), field->height());
    if (button) button->setVisible(hasText);
}

// For example, "a?b" becomes "mailto:a%3Fb". The encoded bytes are pure ASCII, so fromLatin1 loses
// nothing.
QString MailtoUrl(const QString& address) {
    // Only unreserved characters and "@" stay as they are: "," ";" "?" "&" "%" "#" and
    // blanks are encoded, so nothing can add a recipient, a header or a body.
    return QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(address, "@"));
}

void OpenLink(const QString& address) { TheDesktop().OpenLink(address); }

void SendMailClicked(QLineEdit* emailField) {
    // The database handle decides here, not the BookOpen flag.
    if (!App().BookDb || !emailField) return;
    OpenLink(MailtoUrl(emailField->text()));
}

void ShowUrlClicked(QLineEdit* urlField) {
    if (!App().BookDb || !urlField) return;
    OpenLink(urlField->text());
}
