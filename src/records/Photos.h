// Photos: choosing the photo file of an address and the photo window frmFoto.
#pragma once

#include <QWidget>

class QLabel;
class QPixmap;

class frmFoto : public QWidget {
    Q_OBJECT
public:
    frmFoto();
    // New caption and picture; size and place follow the picture (see ShowPhoto).
    void ShowPicture(const QString& caption, const QPixmap& picture);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // Title bar and frame that the window system adds around the client area, in pixels.
    QSize DecorationPixels() const;
    QLabel* picFoto_ = nullptr;
};

// The photo window's size in twips for a picture of the given size in twips.
QSize PhotoWindowTwips(QSize pictureTwips);
// Its top-left corner in twips: centred on a screen of the given size, never above or left
// of the screen's edge.
QPoint PhotoWindowPlaceTwips(QSize windowTwips, QSize screenTwips);
