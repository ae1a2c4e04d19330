#include "records/Photos.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <cmath>
#include <exception>

#include "records/RecordWindows.h"
#include "records/Records.h"
#include "shell/AddressFields.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Fonts.h"
#include "shell/Locations.h"
#include "shell/Shell.h"
#include "shell/Twips.h"

namespace {

constexpr int kExtraWidth = 342;   // twips around the picture
constexpr int kExtraHeight = 919;  // the button above the picture and the frame

QSize PixelsToTwips(QSize px) {
    return QSize(static_cast<int>(ToTwips(px.width())), static_cast<int>(ToTwips(px.height())));
}

QPixmap LoadPicture(const QString& path) {
    if (path.isEmpty()) return QPixmap();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

// Shows the photo of the current record of a cursor, captioned with the names shown in the
// window that asked for it. Nothing happens when there is no photo or it cannot be loaded.
void ShowPhotoOf(qv::TableCursor* set, const AddressFieldSet& names) {
    if (!App().BookOpen || !set) return;
    QString stored;
    try {
        const qv::Value v = set->GetField("FotoFile");
        if (v.IsNull()) return;
        stored = Q(v.ToText());
    } catch (const std::exception&) {
        return;
    }
    if (stored.isEmpty()) return;
    const QPixmap picture = LoadPicture(ResolvePhotoPath(stored));
    if (picture.isNull()) return;
    const QString caption = names.txtVorname()->text() + ' ' + names.txtZuname()->text();
    FotoForm()->ShowPicture(caption, picture);
}

}  // namespace

QSize PhotoWindowTwips(QSize pictureTwips) {
    return QSize(pictureTwips.width() + kExtraWidth, pictureTwips.height() + kExtraHeight);
}

QPoint PhotoWindowPlaceTwips(QSize windowTwips, QSize screenTwips) {
    auto place = [](int screen, int window) {
        const long v = std::lround((screen - window) / 2.0);
        return static_cast<int>(v < 0 ? 0 : v);
    };
    return QPoint(place(screenTwips.width(), windowTwips.width()),
                  place(screenTwips.height(), windowTwips.height()));
}

frmFoto::frmFoto() : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmFoto");
    setFont(SerifFont(10.2, true));

    auto* ok = new QPushButton(QStringLiteral("O K"), this);
    ok->setObjectName("cmdOKFoto");
    ok->setGeometry(TwRect(120, 96, 972, 300));
    connect(ok, &QPushButton::clicked, this, &QWidget::hide);

    picFoto_ = new QLabel(this);
    picFoto_->setObjectName("picFoto");
    picFoto_->move(Tw(120), Tw(480));
}

void frmFoto::ShowPicture(const QString& caption, const QPixmap& picture) {
    picFoto_->setPixmap(picture);
    picFoto_->resize(picture.size());
    setWindowTitle(caption);

    const QSize windowTwips = PhotoWindowTwips(PixelsToTwips(picture.size()));
    QSize screenTwips(0, 0);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screenTwips = PixelsToTwips(screen->geometry().size());
    }
    const QPoint placeTwips = PhotoWindowPlaceTwips(windowTwips, screenTwips);
    // The designed size is the whole window, title bar and frame included.
    const QSize whole(Tw(windowTwips.width()), Tw(windowTwips.height()));
    resize(whole - DecorationPixels());
    move(Tw(placeTwips.x()), Tw(placeTwips.y()));
    show();
    // The window system may tell its frame only once the window is shown.
    if (const QSize fitted = whole - DecorationPixels(); fitted != size()) resize(fitted);
    raise();
    activateWindow();
}

QSize frmFoto::DecorationPixels() const {
    const QSize framed = frameGeometry().size() - geometry().size();
    if (framed.width() > 0 || framed.height() > 0) return framed;
    // Not framed by the window system yet (or never): one title bar as the style draws it.
    return QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
}

void frmFoto::closeEvent(QCloseEvent* e) {
    // No close box: "O K" hides it; a close from outside hides it too.
    e->ignore();
    hide();
}

void ChoosePhoto() {
    AppState& app = App();
    if (!app.BookOpen) return;
    FileDialogRequest request;
    request.save = false;
    request.title = QStringLiteral("Foto-File auswählen");
    request.filter = QStringLiteral("Bitmap files (*.BMP)|*.BMP");
    request.startDir = app.LastDir.isEmpty() ? FileDialogStartDir() : app.LastDir;
    request.defaultExt = QStringLiteral("BMP");
    request.presetName = QString();
    request.hideReadOnly = true;
    try {
        const std::optional<QString> chosen = TheDesktop().FileDialog(request);
        // Cancelling is how a photo is taken away from an address.
        app.PhotoFile = chosen ? *chosen : QString();
    } catch (const std::exception&) {
        // A dialog that failed chose nothing: the photo stays as it was.
    }
}

void ShowPhoto() { ShowPhotoOf(App().AddressSet.get(), MainAddressBlock().fields); }

void ShowPhotoS(const AddressFieldSet& names) { ShowPhotoOf(App().ResultSet.get(), names); }
