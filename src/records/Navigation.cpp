// Moving the address cursor and filling the main window from its current record.
#include "records/Navigation.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>

#include "shell/AddressFields.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "shell/Twips.h"

namespace {

// The text of a column of the current record; "" without a record, for null or a failed read.
QString ReadText(qv::TableCursor* cursor, const char* column) {
    if (!cursor) return QString();
    try {
        const qv::Value value = cursor->GetField(column);
        return value.IsNull() ? QString() : Q(value.ToText());
    } catch (...) {
        return QString();
    }
}

void ShowGender(const AddressBlock& block, qv::TableCursor* cursor) {
    int element = 0;
    IgnoringFailure([&] {
        if (!cursor) return;
        const qv::Value value = cursor->GetField("Geschlecht");
        if (value.IsNull()) return;
        const std::int64_t v = value.ToInt(0);
        // A value outside the group counts as unreadable: shown as the first element.
        if (v >= 0 && v <= 2) element = static_cast<int>(v);
    });
    block.optGeschlecht_[static_cast<std::size_t>(element)]->setChecked(true);
}

// The logical resolution of the screen the preview is shown on.
double ScreenDpi(QWidget* widget, bool horizontal) {
    QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    const double dpi =
        screen ? (horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY()) : 0;
    return dpi > 0 ? dpi : 96.0;
}

// Moves the cursor; throws the engine's failure.
void Move(qv::TableCursor& cursor, int code) {
    switch (code) {
        case NavFirst:
            cursor.MoveFirst();
            break;
        case NavPrevious:
            cursor.MovePrevious();
            break;
        case NavNext:
            cursor.MoveNext();
            break;
        case NavLast:
            cursor.MoveLast();
            break;
    }
}

// Takes the counter afresh from the book, with the place of the address shown (the first
// when none is).
void Recount() {
    AppState& app = App();
    qv::TableCursor& cursor = *app.AddressSet;
    const auto count = static_cast<std::int32_t>(cursor.RecordCount());
    if (count > 0 && !cursor.HasCurrent()) cursor.MoveFirst();
    app.AddressPos = count > 0 ? static_cast<std::int32_t>(cursor.CurrentPlace()) : 0;
    app.AddressCount = count;
}

// Another program or computer stored a change (an import elsewhere): the counter is taken
// afresh before the step, so that it tells the book as it is now.
void FollowChangesElsewhere() {
    AppState& app = App();
    bool changed = false;
    IgnoringFailure([&] { changed = app.BookDb->ChangedElsewhere(); });
    if (changed && app.AddressSet) IgnoringFailure(Recount);
}

}  // namespace

QSizeF FitPhotoTwips(const QSizeF& natural) {
    const double w = natural.width();
    const double h = natural.height();
    if (w <= 0 || h <= 0) return QSizeF();
    const double f = std::max(h / kPreviewHeightTwips, w / kPreviewWidthTwips);
    return QSizeF(w / f, h / f);
}

void NavigateCommand(int code) {
    AppState& app = App();
    if (!app.BookDb) return;
    if (code >= NavFirst && code <= NavLast) FollowChangesElsewhere();
    std::int32_t pos = app.AddressPos;
    const std::int32_t count = app.AddressCount;
    switch (code) {
        case NavFirst:
        case NavPrevious:
            if (pos <= 1) return TheDesktop().Beep();
            pos = code == NavFirst ? 1 : pos - 1;
            break;
        case NavNext:
        case NavLast:
            if (pos >= count) return TheDesktop().Beep();
            pos = code == NavNext ? pos + 1 : count;
            break;
        default:
            // Reported by GotoRecord; nothing moves.
            GotoRecord(code);
            return;
    }
    if (!app.AddressSet) return;
    // A failed move is told in the engine's words, with Retry (a server that went away may
    // be back); the counter follows only a move that happened.
    if (RunStep(kIoErrorTitle, [&] { Move(*app.AddressSet, code); })) {
        app.AddressPos = pos;
        // Addresses deleted elsewhere unannounced: the step ran past the end.
        if (!app.AddressSet->HasCurrent())
            IgnoringFailure([&] {
                Move(*app.AddressSet, code == NavNext || code == NavLast ? NavLast : NavFirst);
                Recount();
            });
    }
    ShowRecord();
}

void GotoRecord(int code) {
    AppState& app = App();
    if (!app.BookDb) return;
    if (code < NavFirst || code > NavLast) {
        ShowMessage(QStringLiteral("Error in Module1(GotoRecord)"),
                    ErrorTitle(QStringLiteral("Bad Parameter: "), code), MsgButtons::Ok,
                    MsgIcon::Critical);
        return;
    }
    if (app.AddressSet) MoveCursor(*app.AddressSet, code);
}

void ShowAddress(const AddressBlock& block, qv::TableCursor* cursor) {
    for (std::size_t i = 0; i < kAddressFieldCount; ++i) {
        const QString text = ReadText(cursor, kAddressFields[i].column);
        IgnoringFailure([&] { block.fields.SetText(i, text); });
    }
    ShowGender(block, cursor);
    const QString stored = ReadText(cursor, "FotoFile");
    const QString photo = stored.isEmpty() ? QString() : ResolvePhotoPath(stored);
    ShowPhotoPreview(photo, block.imgFoto_, block.chkFoto_, block.cmdFotoZeigen_);
}

void ShowPlace(const AddressBlock& block, const QString& text, const QColor& color) {
    QLabel* info = block.lblInfo_;
    QPalette palette = info->palette();
    palette.setColor(QPalette::WindowText, color);
    info->setPalette(palette);
    info->setText(text);
}

void MoveCursor(qv::TableCursor& cursor, int code) {
    try {
        Move(cursor, code);
    } catch (...) {
        // A failed move leaves the cursor where the engine put it; the display shows that.
    }
}

void ShowRecord() {
    AppState& app = App();
    if (!app.BookDb || !app.AddressSet) return;
    const AddressBlock& block = MainAddressBlock();
    ShowAddress(block, app.AddressSet.get());
    ShowPlace(block,
              QStringLiteral("Adresse: ") + Num(app.AddressPos) + QStringLiteral(" aus ") +
                  Num(app.AddressCount),
              QColor(0, 0, 255));
}

QString ResolvePhotoPath(const QString& stored) {
    if (stored.startsWith(QLatin1Char('.'))) return App().LastDir + stored.mid(1);
    return stored;
}

void ShowPhotoPreview(const QString& path, QLabel* image, QCheckBox* check, QPushButton* button) {
    const auto hideImage = [image] {
        if (image) image->hide();
    };
    if (path.isEmpty()) {
        if (button) button->setEnabled(false);
        hideImage();
        return;
    }
    if (button) button->setEnabled(true);
    if (!check || !check->isChecked() || !image) return hideImage();

    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull()) return hideImage();

    // Natural size in twips at the screen's resolution, fitted, then placed in the window's
    // own twips grid.
    const QSizeF natural(picture.width() * 1440.0 / ScreenDpi(image, true),
                         picture.height() * 1440.0 / ScreenDpi(image, false));
    const QSizeF fitted = FitPhotoTwips(natural);
    image->setScaledContents(true);
    image->setPixmap(QPixmap::fromImage(picture));
    image->resize(std::max(1, Tw(fitted.width())), std::max(1, Tw(fitted.height())));
    image->show();
}
