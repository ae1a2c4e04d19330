/*
 * Carries out the program's desktop requests with Qt: it translates each message or file request
 * into a Qt dialog and the user's answer back into the program's own values. Printing runs through
 * one lazily created QPrinter, which is shared with the jobs started on it. The chosen printer is
 * held in memory and in a small settings file; PrinterName() brings the stored choice back, and
 * StartPrint() calls it before it configures the printer. File dialogs share the last accepted
 * file name, and links go first to an external launcher, then to Qt's own service.
 */
#include "shell/QtDesktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include "shell/AppState.h"
#include "shell/HelpViewer.h"
#include "shell/PrinterSetupForm.h"
#include "storage/file/FileCheck.h"

namespace {

// An open modal dialog comes first, so that a further dialog belongs to it and not to a window it
// blocks. The result is null when no window of the program is active; the new dialog then has no
// parent.
QWidget* DialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

QMessageBox::StandardButton ToQt(MsgAnswer answer) {
    switch (answer) {
        case MsgAnswer::Ok:
            return QMessageBox::Ok;
        case MsgAnswer::Yes:
            return QMessageBox::Yes;
        case MsgAnswer::No:
            return QMessageBox::No;
        case MsgAnswer::Retry:
            return QMessageBox::Retry;
        case MsgAnswer::Cancel:
            return QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// A print job that fills pages from top to bottom. y_ is the next free position in printer pixels,
// and Begin() must succeed before anything is drawn. The shared pointer keeps the printer alive
// until the destructor has ended the document, even if the desktop object is gone by then.
class QPrinterJob : public PrintJob {
public:
    explicit QPrinterJob(std::shared_ptr<QPrinter> printer) : printer_(std::move(printer)) {}
    ~QPrinterJob() override { EndDoc(); }

    bool Begin() { return painter_.begin(printer_.get()); }

    void PrintLine(const QString& line) override {
        if (!painter_.isActive()) return;
        // Measured for the printer and not for the screen, since a line's height in pixels depends
        // on the device's resolution.
        const QFontMetrics metrics(painter_.font(), printer_.get());
        const int height = metrics.lineSpacing();
        // On a page 1000 high with lines of 300, three lines fit; the fourth would end at 1200 and
        // starts a new page. The test for y_ > 0 avoids an empty page before a line taller than
        // the page.
        if (y_ > 0 && y_ + height > PageHeight()) NewPage();
        // drawText() takes the baseline, so the ascent is added to place the top of the line at
        // y_.
        painter_.drawText(0, y_ + metrics.ascent(), line);
        y_ += height;
    }

    void PrintPicture(const QImage& picture) override {
        if (!painter_.isActive() || picture.isNull()) return;
        // Natural size: the picture's own resolution, screen resolution when it has none.
        auto dpi = [](int dotsPerMeter) { return dotsPerMeter > 0 ? dotsPerMeter * 0.0254 : 96.0; };
        // 11811 dots per metre are about 300 dpi, so a picture 600 pixels wide becomes 600 * 1200
        // / 300 = 2400 pixels on a 1200 dpi printer: 2 inches in both cases.
        QSizeF size(picture.width() * printer_->logicalDpiX() / dpi(picture.dotsPerMeterX()),
                    picture.height() * printer_->logicalDpiY() / dpi(picture.dotsPerMeterY()));
        const QSizeF page(painter_.viewport().width(), PageHeight());
        // Pictures are only ever shrunk, to the largest size that fits a whole page; one that fits
        // the page but not the space left on it moves to the next page at full size.
        if (size.width() > page.width() || size.height() > page.height())
            size.scale(page, Qt::KeepAspectRatio);
        if (y_ > 0 && y_ + size.height() > PageHeight()) NewPage();
        painter_.drawImage(QRectF(QPointF(0, y_), size), picture);
        // Adding 0.5 before the cast rounds to the nearest pixel: 99.6 advances by 100.
        y_ += static_cast<int>(size.height() + 0.5);
    }

    // May be called more than once, as the destructor calls it again. Afterwards the painter is
    // inactive and the print methods do nothing.
    void EndDoc() override {
        if (painter_.isActive()) painter_.end();
    }

private:
    int PageHeight() const { return painter_.viewport().height(); }
    void NewPage() {
        printer_->newPage();
        y_ = 0;
    }

    std::shared_ptr<QPrinter> printer_;
    QPainter painter_;
    int y_ = 0;
};

}  // namespace

// The text alternates description and patterns, so the loop takes two parts at a time and drops an
// unpaired last one. "Bilder|*.Bmp;*.jpg" gives "Bilder (*.Bmp *.BMP *.bmp *.jpg *.JPG)". The
// results keep the order of the pairs, which FileDialog needs to report the chosen type by its
// index.
QStringList QtNameFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const int paren = description.lastIndexOf(QLatin1Char('('));
        // A pattern list already in the description is cut off, because the full list is appended
        // below. A description that consists of nothing but the bracket is kept.
        if (paren > 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(paren).trimmed();
        QStringList patterns;
        for (const QString& raw : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = raw.trimmed();
            for (const QString& form : {pattern, pattern.toUpper(), pattern.toLower()})
                if (!form.isEmpty() && !patterns.contains(form)) patterns << form;
        }
        result << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                      QLatin1Char(')');
    }
    if (result.isEmpty()) result << QStringLiteral("Alle Dateien (*)");
    return result;
}

// The path is tried as given and then with its backslashes turned into slashes, so "\srv\daten"
// can be found as "/srv/daten". Relative paths are refused, as they would depend on the current
// directory.
QString StartDirectoryFor(const QString& dir) {
    if (!dir.trimmed().isEmpty()) {
        for (const QString& candidate : {dir, QString(dir).replace(QLatin1Char('\\'), '/')}) {
            const QFileInfo info(candidate);
            if (info.isAbsolute() && info.isDir()) return info.absoluteFilePath();
        }
    }
    return QDir::homePath();
}

std::unique_ptr<PrintJob> StartPrinterJob(std::shared_ptr<QPrinter> printer) {
    auto job = std::make_unique<QPrinterJob>(std::move(printer));
    // The job is destroyed on this path; its destructor finds the painter inactive and ends
    // nothing.
    if (!job->Begin()) return nullptr;
    return job;
}

QtDesktop::QtDesktop() = default;
QtDesktop::~QtDesktop() = default;

MsgAnswer QtDesktop::Message(const MessageRequest& request) {
    QMessageBox box(DialogParent());
    box.setWindowTitle(request.title);
    box.setText(request.text);
    // Without this Qt guesses the format, and a text that looks like HTML would be shown as rich
    // text instead of literally.
    box.setTextFormat(Qt::PlainText);
    switch (request.icon) {
        case MsgIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MsgIcon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case MsgIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MsgIcon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
    }
    switch (request.buttons) {
        case MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Ok);
            break;
        case MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setEscapeButton(QMessageBox::No);
            break;
        case MsgButtons::RetryCancel:
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case MsgButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
    }
    // button() returns null when the requested default is not among the buttons set above; the
    // choice is then left to Qt.
    if (QAbstractButton* button = box.button(ToQt(request.defaultButton)))
        box.setDefaultButton(qobject_cast<QPushButton*>(button));
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Yes:
            return MsgAnswer::Yes;
        case QMessageBox::No:
            return MsgAnswer::No;
        case QMessageBox::Retry:
            return MsgAnswer::Retry;
        case QMessageBox::Cancel:
            return MsgAnswer::Cancel;
        case QMessageBox::Ok:
            return MsgAnswer::Ok;
        default:
            break;
    }
    // Closed by the window system: the escape answer.
    if (request.buttons == MsgButtons::YesNo) return MsgAnswer::No;
    if (request.buttons == MsgButtons::RetryCancel) return MsgAnswer::Cancel;
    return MsgAnswer::Ok;
}

// Shows one dialog object again and again until the choice passes the checks or the user cancels,
// so the folder and filter he reached survive a refusal. An empty optional means cancelled or no
// file selected.
std::optional<QString> QtDesktop::FileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(DialogParent(), request.title, StartDirectoryFor(request.startDir));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The open dialogs accept a typed name of a file that does not exist; the command that
    // reads the file reports it.
    dialog.setFileMode(QFileDialog::AnyFile);
    // The option is the negative of the request: Qt asks before overwriting unless told not to.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    dialog.setNameFilters(QtNameFilters(request.filter));
    if (!request.defaultExt.isEmpty()) dialog.setDefaultSuffix(request.defaultExt);
    // With keepLastName the preset name is ignored, even when no name has been accepted yet and
    // the field therefore starts empty.
    const QString preset = request.keepLastName ? lastName_ : request.presetName.trimmed();
    if (!preset.isEmpty()) dialog.selectFile(preset);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QString path = dialog.selectedFiles().value(0);
        if (path.isEmpty()) return std::nullopt;
        // The index counts from 0, so the second filter gives 1; a filter that is not found counts
        // as 0. It is written before the checks below, so it can change even if the user then
        // cancels.
        if (request.chosenType)
            *request.chosenType = static_cast<int>(
                std::max<qsizetype>(0, dialog.nameFilters().indexOf(dialog.selectedNameFilter())));
        const QFileInfo info(path);
        // Only the folder is checked here; the file itself may be missing.
        if (request.pathMustExist && !info.absoluteDir().exists()) {
            QMessageBox::warning(&dialog, request.title,
                                 QStringLiteral("Der Ordner %1 existiert nicht. Bitte wählen Sie "
                                                "einen vorhandenen Ordner.")
                                     .arg(QDir::toNativeSeparators(info.absolutePath())));
            continue;
        }
        // Names what this user may not do with the file, and whose it is.
        const auto refused =
            request.noReadOnlyReturn ? qv::AccessProblem(path.toStdString(), true) : std::nullopt;
        if (refused) {
            QMessageBox::warning(&dialog, request.title,
                                 QString::fromStdString(*refused) +
                                     QStringLiteral(" Bitte wählen Sie eine andere Datei."));
            continue;
        }
        // Reached only by an accepted choice, so refused names do not become the next preset. The
        // folder is not remembered.
        lastName_ = info.fileName();
        return QDir::toNativeSeparators(path);
    }
}

// Created on first use and then kept, so a printer name set on it also holds for later jobs.
QPrinter& QtDesktop::Printer() {
    if (!printer_) printer_ = std::make_shared<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

namespace {

// The printer chosen with "Standar&ddrucker auswählen" stays the program's printer across
// starts without touching the desktop's own default: it is kept in a small file beside
// SYSTEM.ADM (the program's folder, or the user's own folder for an installed program).
QString ChosenPrinterFile() {
    return QFileInfo(SystemDbFile()).dir().filePath(QStringLiteral("Drucker.ini"));
}
// QSettings takes the part before the slash as the section of the INI file and the rest as the
// key.
const QString kPrinterKey = QStringLiteral("Drucken/Drucker");

}  // namespace

void QtDesktop::PrinterSetup() {
    const QStringList names =
        printerNames_ ? *printerNames_ : QPrinterInfo::availablePrinterNames();
    // PrinterName() already falls back to the name of the QPrinter; the system's default is asked
    // for only when that is empty too.
    QString current = PrinterName();
    if (current.isEmpty()) current = QPrinterInfo::defaultPrinterName();
    PrinterSetupForm form(names, current, DialogParent());
    if (form.exec() != QDialog::Accepted) return;  // cancelled: nothing changes
    const QString chosen = form.ChosenPrinter();
    // Empty when no printer is installed: OK then leaves the stored choice as it was.
    if (chosen.isEmpty()) return;
    chosenPrinter_ = chosen;
    Printer().setPrinterName(chosen);
    QSettings kept(ChosenPrinterFile(), QSettings::IniFormat);
    kept.setValue(kPrinterKey, chosen);
}

// Besides answering, this fills chosenPrinter_ from the settings file, and StartPrint() calls it
// for that effect. A stored printer that is not installed is passed over but stays in the file, so
// it counts again once it is back. After a name has been taken over, the list is not consulted
// again in this run.
QString QtDesktop::PrinterName() {
    if (chosenPrinter_.isEmpty()) {
        // Chosen at an earlier start, and still installed.
        const QString kept =
            QSettings(ChosenPrinterFile(), QSettings::IniFormat).value(kPrinterKey).toString();
        const QStringList names =
            printerNames_ ? *printerNames_ : QPrinterInfo::availablePrinterNames();
        if (!kept.isEmpty() && names.contains(kept)) chosenPrinter_ = kept;
    }
    return chosenPrinter_.isEmpty() ? Printer().printerName() : chosenPrinter_;
}

std::unique_ptr<PrintJob> QtDesktop::StartPrint() {
    QPrinter& printer = Printer();
    PrinterName();  // a printer chosen at an earlier start
    if (!chosenPrinter_.isEmpty() && printer.printerName() != chosenPrinter_)
        printer.setPrinterName(chosenPrinter_);
    // The validity test applies to real printers; PDF output is judged by its file name instead.
    if (printer.outputFormat() == QPrinter::NativeFormat && !printer.isValid()) return nullptr;
    // Qt switches to PDF output when it finds no printer, and without a file name there is nowhere
    // to write.
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty())
        return nullptr;  // no printer installed and none chosen
    return StartPrinterJob(printer_);
}

QString LinkForDesktop(const QString& address) {
    // A scheme is letters, digits, "+", "-" and "." before a colon, not a host's port
    // ("www.example.de:8080/x" has none).
    static const QRegularExpression scheme(
        QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:(?!\\d+(/|$))"));
    if (scheme.match(address).hasMatch()) return address;
    const QUrl url(QStringLiteral("http://") + address, QUrl::TolerantMode);
    if (!url.isValid()) return QString();
    // The encoded form is pure ASCII, so Latin-1 loses nothing; a space in the path, for instance,
    // has become %20.
    return QString::fromLatin1(url.toEncoded());
}

// Tries the launcher program first and Qt's own service when the launcher is not found or does not
// start. An address that cannot be made into a link is dropped without a message.
void QtDesktop::OpenLink(const QString& address) {
    const QString link = LinkForDesktop(address);
    if (link.isEmpty()) return;
    // One argument to the desktop's open program, no command interpreter in between. A link
    // never begins with "-": without a scheme it begins with "http://".
    const QString launcher = QStandardPaths::findExecutable(linkLauncher_);
    // The result tells only whether the launcher started; if it later fails to open the link, the
    // second way is not tried.
    if (!launcher.isEmpty() && QProcess::startDetached(launcher, {link})) return;
    // Failures are the desktop's to report, not ours.
    QDesktopServices::openUrl(QUrl::fromEncoded(link.toUtf8(), QUrl::TolerantMode));
}

void QtDesktop::OpenHelp(const QString& helpFile) { ShowHelpViewer(helpFile); }

void QtDesktop::Beep() { QApplication::beep(); }
