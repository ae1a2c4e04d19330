// Draws the program's pictures (toolbar, start window, wait window, window icon) into PNG files.
// Not part of the build; run it after changing a picture:
//   g++ -std=c++20 -fPIC make_art.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_art
//   QT_QPA_PLATFORM=offscreen /tmp/make_art resources/art
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

namespace {

// Set by main before the first picture is drawn, since every Save builds its path from it.
QString outDir;

// QImage chooses the file format by the suffix of the name, so callers pass the name with .png.
void Save(const QImage& image, const QString& name) { image.save(outDir + "/" + name); }

// Toolbar pictures: drawn on a 16-unit grid, stored at 32 x 32 pixels.
void Icon(const QString& name, const std::function<void(QPainter&)>& draw) {
    QImage image(32, 32, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; without this fill the parts left undrawn would hold
    // random values instead of being see-through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Doubles everything drawn after it, pen widths and font sizes included: the point (16, 16)
    // lands on pixel position (32, 32), and a pen of 0.8 becomes 1.6 pixels wide.
    p.scale(2, 2);
    draw(p);
    p.end();
    Save(image, name);
}

const QColor kInk(30, 30, 60);
const QColor kBlue(30, 80, 200);
const QColor kPaper(255, 255, 245);
const QColor kFolder(235, 190, 70);

// The width is in the painter's units, so it counts double inside Icon.
QPen Ink(double width = 1.0) {
    return QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Leaves its own pen and brush set in the painter, as the other helpers here do; whatever is drawn
// next must set its own.
void Page(QPainter& p, QRectF r) {
    p.setPen(Ink(0.8));
    p.setBrush(kPaper);
    p.drawRect(r);
}

void Plus(QPainter& p, QPointF c, QColor color) {
    // Flat caps end each arm exactly 3 units from the centre. Around (12, 12) the plus spans 9 to
    // 15 and stays inside the 16-unit grid; square or round caps would add 1.1 units at each end.
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(c + QPointF(-3, 0), c + QPointF(3, 0));
    p.drawLine(c + QPointF(0, -3), c + QPointF(0, 3));
}

// The point c lies in the gap between head and shoulders. With c at (6.5, 8) the head reaches from
// y 1.9 to 7.1, and the body from about 8.9 down to 13.
void Person(QPainter& p, QPointF c) {
    p.setPen(Ink(0.8));
    p.setBrush(QColor(240, 200, 160));
    p.drawEllipse(c + QPointF(0, -3.5), 2.6, 2.6);
    p.setBrush(kBlue);
    QPainterPath body;
    body.moveTo(c + QPointF(-4.5, 5));
    // The control points only pull the curve upwards: its top is at 0.875 below c, not at their
    // height of 0.5 above it. Closing the path adds the straight lower edge.
    body.cubicTo(c + QPointF(-4.5, -0.5), c + QPointF(4.5, -0.5), c + QPointF(4.5, 5));
    body.closeSubpath();
    p.drawPath(body);
}

// The bar stands at the tip, for a jump to the very end. Both directions mirror each other about x
// = 8: the left tip at 4.5 faces a bar from 2 to 4, the right tip at 11.5 one from 12 to 14, each
// with a gap of half a unit.
void Arrow(QPainter& p, bool left, bool bar) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    QPolygonF tri;
    if (left)
        tri << QPointF(4.5, 8) << QPointF(12, 3) << QPointF(12, 13);
    else
        tri << QPointF(11.5, 8) << QPointF(4, 3) << QPointF(4, 13);
    p.drawPolygon(tri);
    if (bar) p.drawRect(left ? QRectF(2, 3, 2, 10) : QRectF(12, 3, 2, 10));
}

void Toolbar() {
    Icon("i1.png", [](QPainter& p) {  // open a book: folder
        p.setPen(Ink(0.8));
        // The back of the folder and its tab come first in a darker shade, so that the slanted
        // front drawn last covers their lower part.
        p.setBrush(kFolder.darker(115));
        p.drawRect(QRectF(1.5, 3.5, 6, 2));
        p.drawRect(QRectF(1.5, 4.5, 12, 9));
        p.setBrush(kFolder);
        QPolygonF front;
        front << QPointF(3.5, 7) << QPointF(15, 7) << QPointF(13.5, 13.5) << QPointF(1.5, 13.5);
        p.drawPolygon(front);
    });
    Icon("i2.png", [](QPainter& p) {  // new book: book with a plus
        p.setPen(Ink(0.8));
        p.setBrush(QColor(170, 40, 40));
        p.drawRect(QRectF(2.5, 1.5, 9, 13));
        p.setBrush(kPaper);
        p.drawRect(QRectF(4.5, 3.5, 5, 3));
        Plus(p, QPointF(12, 12), QColor(20, 140, 20));
    });
    Icon("i3.png", [](QPainter& p) {  // new address: person with a plus
        Person(p, QPointF(6.5, 8));
        Plus(p, QPointF(12.5, 4), QColor(20, 140, 20));
    });
    Icon("i4.png", [](QPainter& p) {  // change: card with a pencil
        Page(p, QRectF(1.5, 2.5, 10, 11));
        p.setPen(QPen(QColor(150, 150, 170), 0.8));
        // Gives four lines, at 5.5, 7.5, 9.5 and 11.5, all inside the card that ends at 13.5.
        for (double y = 5.5; y < 12; y += 2) p.drawLine(QPointF(3, y), QPointF(10, y));
        p.setPen(Ink(0.7));
        p.setBrush(QColor(250, 200, 40));
        QPolygonF pencil;
        pencil << QPointF(14.5, 4) << QPointF(16, 5.5) << QPointF(8.5, 13) << QPointF(7, 11.5);
        p.drawPolygon(pencil);
        p.setBrush(kInk);
        QPolygonF tip;
        tip << QPointF(7, 11.5) << QPointF(8.5, 13) << QPointF(6.3, 13.7);
        p.drawPolygon(tip);
    });
    Icon("i5.png", [](QPainter& p) {  // delete: card with a red cross
        Page(p, QRectF(1.5, 2.5, 10, 11));
        p.setPen(QPen(QColor(210, 30, 30), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7.5, 7.5), QPointF(14, 14));
        p.drawLine(QPointF(14, 7.5), QPointF(7.5, 14));
    });
    Icon("i6.png", [](QPainter& p) {  // print: printer
        Page(p, QRectF(4.5, 1.5, 7, 5));
        p.setPen(Ink(0.8));
        p.setBrush(QColor(190, 190, 200));
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
        // The lower sheet is drawn after the printer's body, so it seems to come out in front; the
        // upper one was drawn before it and looks tucked in behind.
        Page(p, QRectF(4.5, 10.5, 7, 4));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 180, 40));
        p.drawEllipse(QPointF(12.5, 8.5), 0.8, 0.8);
    });
    Icon("i7.png", [](QPainter& p) {  // search: magnifier
        p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
        // The handle goes first because its round start must vanish under the rim: (10, 10) is
        // about 4.95 units from the lens centre, and the rim covers 3.8 to 5.2.
        p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
        p.setPen(Ink(1.4));
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    });
    Icon("i8.png", [](QPainter& p) { Arrow(p, true, true); });
    Icon("i9.png", [](QPainter& p) { Arrow(p, true, false); });
    Icon("i10.png", [](QPainter& p) { Arrow(p, false, false); });
    Icon("i11.png", [](QPainter& p) { Arrow(p, false, true); });
    Icon("i12.png", [](QPainter& p) {  // help: question mark in a blue circle
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(8, 8), 7, 7);
        QFont font("Liberation Serif");
        // Measured in grid units, so the painter's scale makes the letter 24 pixels high.
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, "?");
    });
}

void WindowIcon() {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(20, 50, 130));
    p.drawRoundedRect(QRectF(10, 4, 46, 56), 4, 4);
    p.setBrush(kPaper);
    p.drawRect(QRectF(18, 12, 32, 40));
    p.setPen(QPen(QColor(190, 190, 190), 3));
    // No scale is set for this picture, so these are pixels. Six strokes at y 10, 19, 28, 37, 46
    // and 55 cross the cover's left edge at x = 10 and look like binding rings.
    for (int y = 10; y < 58; y += 9) p.drawLine(6, y, 14, y);
    QFont font("Liberation Serif");
    font.setPixelSize(30);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(20, 50, 130));
    p.drawText(QRectF(18, 12, 32, 40), Qt::AlignCenter, "Q");
    p.end();
    Save(image, "quorvane.png");
}

// The start window: an opened ring-bound address book carrying the name and version.
void StartPicture() {
    // Fifteen twips make one pixel here: 7380 / 15 = 492 and 4800 / 15 = 320.
    const int w = 492, h = 320;  // 7380 x 4800 twips
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // cover behind the pages
    p.setPen(Qt::NoPen);
    // The shadow is the cover's own shape moved by 8 pixels right and down, half transparent, and
    // has to be painted before the cover.
    p.setBrush(QColor(150, 150, 150, 90));
    p.drawRoundedRect(QRectF(28, 26, 444, 264), 10, 10);
    p.setBrush(QColor(25, 55, 130));
    p.drawRoundedRect(QRectF(20, 18, 444, 264), 10, 10);

    // two pages
    const QRectF left(34, 30, 204, 240), right(246, 30, 204, 240);
    for (const QRectF& page : {left, right}) {
        QLinearGradient shade(page.topLeft(), page.topRight());
        // The left page starts at x = 34 and the right one at 246, so 100 tells them apart. Both
        // are light at the outer edge and darken towards the rings, which turns the gradient round
        // for the right page.
        const bool isLeft = page.left() < 100;
        shade.setColorAt(isLeft ? 0.0 : 1.0, QColor(255, 255, 250));
        shade.setColorAt(isLeft ? 1.0 : 0.0, QColor(228, 226, 215));
        p.setPen(QPen(QColor(120, 120, 120), 1));
        p.setBrush(shade);
        p.drawRect(page);
    }

    // index tabs on the right edge
    const char* tabs[] = {"A", "D", "G", "K", "N", "R", "U", "Z"};
    QFont tabFont("Liberation Sans");
    tabFont.setPixelSize(10);
    tabFont.setBold(true);
    p.setFont(tabFont);
    // The bound must match the number of letters in tabs. Tabs are 25 high at a step of 29, which
    // leaves gaps of 4; the last runs from y 239 to 264, within the page's end at 270.
    for (int i = 0; i < 8; ++i) {
        const QRectF tab(450, 36 + i * 29, 16, 25);
        p.setPen(QPen(QColor(120, 120, 120), 1));
        p.setBrush(QColor::fromHsv((i * 40) % 360, 90, 245));
        p.drawRoundedRect(tab, 3, 3);
        p.setPen(kInk);
        p.drawText(tab, Qt::AlignCenter, tabs[i]);
    }

    // rings down the middle
    for (int i = 0; i < 6; ++i) {
        const double y = 50 + i * 40;
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(QColor(60, 60, 60));
        p.drawEllipse(QPointF(228, y), 2.5, 2.5);
        p.drawEllipse(QPointF(256, y), 2.5, 2.5);
        p.setPen(QPen(QColor(150, 150, 160), 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
        // 0 to 180 is the upper half of the ring. The highlight below covers only 30 to 150
        // degrees.
        p.drawArc(QRectF(226, y - 9, 32, 16), 0, 180 * 16);
        p.setPen(QPen(QColor(230, 230, 240), 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(227, y - 9, 30, 15), 30 * 16, 120 * 16);
    }

    // left page: name and version
    QFont title("Liberation Serif");
    title.setPixelSize(40);
    title.setBold(true);
    title.setItalic(true);
    p.setFont(title);
    p.setPen(QColor(160, 160, 170));
    // The grey copy lies 2 pixels right and down and comes first, so the blue name covers it and
    // leaves a shadow.
    p.drawText(QRectF(36, 72, 204, 60), Qt::AlignCenter, "Quorvane");
    p.setPen(QColor(25, 55, 130));
    p.drawText(QRectF(34, 70, 204, 60), Qt::AlignCenter, "Quorvane");
    QFont sub("Liberation Serif");
    sub.setPixelSize(14);
    p.setFont(sub);
    p.setPen(kInk);
    p.drawText(QRectF(34, 128, 204, 20), Qt::AlignCenter, "Das Adreßbuch");
    sub.setPixelSize(13);
    sub.setBold(true);
    // The painter keeps a copy of the font, so changes to sub take effect only once it is set
    // again.
    p.setFont(sub);
    p.drawText(QRectF(34, 156, 204, 20), Qt::AlignCenter, "Version 1.0");
    p.setPen(QPen(QColor(25, 55, 130), 1.5));
    p.drawLine(QPointF(70, 186), QPointF(202, 186));

    // right page: ruled address card with a few entries
    p.setPen(QPen(QColor(170, 190, 220), 1));
    // Eleven rules, from y 58 to 218. Their step of 16 must equal the step of the text below,
    // whose baselines start at 55 and so stay 3 pixels above a rule.
    for (double y = 58; y < 232; y += 16) p.drawLine(QPointF(262, y), QPointF(438, y));
    p.setPen(QPen(QColor(220, 120, 120), 1));
    p.drawLine(QPointF(282, 36), QPointF(282, 264));
    QFont hand("Liberation Serif");
    hand.setPixelSize(12);
    hand.setItalic(true);
    p.setFont(hand);
    p.setPen(QColor(40, 40, 90));
    // The empty entry still moves y on by one row and thus separates the two addresses.
    const char* lines[] = {"Müller, Anna",   "Hauptstraße 12", "80331 München", "",
                           "Schneider GmbH", "Am Markt 3",     "50667 Köln"};
    double y = 55;
    for (const char* line : lines) {
        p.drawText(QPointF(288, y), QString::fromUtf8(line));
        y += 16;
    }
    p.end();
    Save(image, "start.png");
}

// The wait window: "Bitte warten!" in large blue letters with a grey shadow on grey.
void WaitPicture() {
    // The sizes are rounded to whole pixels: 3756 / 15 = 250.4 gives 250, and 852 / 15 = 56.8
    // gives 57.
    const int w = 250, h = 57;  // 3756 x 852 twips
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font("Liberation Serif");
    font.setPixelSize(34);
    font.setBold(true);
    font.setItalic(true);
    p.setFont(font);
    p.setPen(QColor(110, 110, 110));
    p.drawText(QRectF(3, 3, w, h), Qt::AlignCenter, "Bitte warten!");
    p.setPen(QColor(0, 0, 255));
    p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, "Bitte warten!");
    p.end();
    Save(image, "wait.png");
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before any picture is drawn, because Qt needs it to load fonts for text.
    QGuiApplication app(argc, argv);
    // Without an argument the pictures go to the current directory.
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    Toolbar();
    WindowIcon();
    StartPicture();
    WaitPicture();
    return 0;
}
