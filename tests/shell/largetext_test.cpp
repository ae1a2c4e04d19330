// Larger text without scaling the layout, as a desktop's larger font resolution gives it
// (QT_FONT_DPI=144, QT_ENABLE_HIGHDPI_SCALING=0): every window grows with its text, so no
// caption is cut.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QtTest>

#include "records/Records.h"
#include "shell/Twips.h"
#include "support/AllWindows.h"
#include "support/TestSupport.h"

namespace {

// Measures every caption in every window at a larger font resolution and reports those that do not
// fit their control. main sets the resolution through the environment before the application
// exists; init and cleanup give each row a TestEnv of its own. For each window name noCaptionIsCut
// builds the window and passes its child widgets to CutCaption, which compares the room a text
// needs with the room it has. Texts are measured as drawn, without the '&' that marks an access
// key.
QString Shown(QString caption) {
    // A doubled '&' is drawn as one, so pairs are set aside as character 1 before single ones are
    // removed: "A && &B" ends as "A & B".
    caption.replace("&&", QChar(0x1));
    caption.remove('&');
    caption.replace(QChar(0x1), '&');
    return caption;
}

// What of the control's caption does not fit it, or an empty string.
QString CutCaption(QWidget* control) {
    // Asks whether the control would show if its window did, so the window itself need not be on
    // screen.
    if (!control->isVisibleTo(control->window())) return QString();
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return QString();
        const QRect room = label->contentsRect();
        const QFontMetrics metrics(label->font());
        if (label->wordWrap()) {
            // Wrapped text takes the width it is given and grows downwards, so only the height can
            // fall short.
            const int needed = label->heightForWidth(room.width());
            return needed > room.height() ? QString("%1 needs %2 pixels high, has %3")
                                                .arg(label->text())
                                                .arg(needed)
                                                .arg(room.height())
                                          : QString();
        }
        const int wide = metrics.horizontalAdvance(Shown(label->text()));
        if (wide > room.width() || metrics.height() > room.height() + 2)
            return QString("%1 needs %2 x %3, has %4 x %5")
                .arg(label->text())
                .arg(wide)
                .arg(metrics.height())
                .arg(room.width())
                .arg(room.height());
        return QString();
    }
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (!button || button->text().isEmpty()) return QString();
    int needed = 0;
    const QString shown = Shown(button->text());
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
        // The indicator, the gap after it and the caption.
        const bool radio = qobject_cast<QRadioButton*>(button);
        QStyle* style = button->style();
        // With an indicator of 18 pixels, a gap of 6 and a caption of 80, say, the button must be
        // at least 104 wide. The style is asked, because these sizes differ between styles.
        needed = style->pixelMetric(
                     radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                     nullptr, button) +
                 style->pixelMetric(
                     radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                     nullptr, button) +
                 button->fontMetrics().horizontalAdvance(shown);
    } else {
        // A push button's caption with a little room on either side.
        needed = button->fontMetrics().horizontalAdvance(shown) + 6;
    }
    if (needed > button->width())
        return QString("%1 needs %2 pixels wide, has %3")
            .arg(button->text())
            .arg(needed)
            .arg(button->width());
    return QString();
}

}  // namespace

class LargeTextTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around every data row, so no window carries over to the next.
    void init() { env_ = std::make_unique<TestEnv>(); }
    void cleanup() {
        // Before the environment is released, so that the windows never outlive it.
        DestroyRecordWindows();
        env_.reset();
    }

    // 144 dpi: a pixel is 10 twips, and a 9-point face half as tall again as at 96 dpi.
    void twipsFollowTheFontResolution() {
        QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 144.0);
        // An inch has 1440 twips, so 1440 / 144 = 10 to a pixel; 7368 twips are 736.8 pixels,
        // rounded to 737.
        QCOMPARE(TwipsPerPixel(), 10.0);
        QCOMPARE(Tw(7368), 737);
    }

    void noCaptionIsCut_data() {
        QTest::addColumn<QString>("window");
        for (const QString& name : EveryWindowName()) QTest::newRow(qPrintable(name)) << name;
    }

    void noCaptionIsCut() {
        QFETCH(QString, window);
        QWidget* w = MakeWindow(window);
        QVERIFY(w);
        // Gathers all misfits of the window, so that one failure names every one of them.
        QStringList cut;
        for (QWidget* control : w->findChildren<QWidget*>()) {
            const QString what = CutCaption(control);
            if (!what.isEmpty()) cut << control->objectName() + ": " + what;
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

private:
    std::unique_ptr<TestEnv> env_;
};

// Written out in place of QTEST_MAIN, which would create the application before the variables
// could be set. A QT_FONT_DPI given from outside is kept, but twipsFollowTheFontResolution holds
// only at 144.
int main(int argc, char** argv) {
    // Before the application reads them.
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "144");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    LargeTextTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "largetext_test.moc"
