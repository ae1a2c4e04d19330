#include "shell/AddressFields.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>

#include "shell/Fonts.h"
#include "shell/Links.h"
#include "shell/Shell.h"
#include "shell/Twips.h"

namespace {

template <typename W>
W* Make(QWidget* parent, const char* name, QRect rect) {
    auto* widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(rect);
    return widget;
}

// Keeps a multi-line field at its longest length, also while typing.
void LimitLength(QPlainTextEdit* edit, int maxLength) {
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, maxLength] {
        const QString text = edit->toPlainText();
        if (text.size() <= maxLength) return;
        QSignalBlocker block(edit);
        const int position = std::min<int>(edit->textCursor().position(), maxLength);
        edit->setPlainText(text.left(maxLength));
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(position);
        edit->setTextCursor(cursor);
        emit edit->textChanged();
    });
}

// A smaller indicator and gap than the style's, so the captions fit their designed width.
// A style, not a style sheet: a style sheet would put the application's black text back in
// place of the window's navy.
class CompactOptionStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_RadioButtonLabelSpacing) return 2;
        if (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight)
            return 11;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

void BuildAddressFields(QWidget* parent, int yOffsetTwips) {
    const int dy = yOffsetTwips;
    const QFont labelFont = SerifFont(9, true);
    const QFont fieldFont = SansFont(8);

    for (const AddressField& f : kAddressFields) {
        auto* label = Make<QLabel>(parent, f.labelName,
                                   TwRect(f.labelLeft, f.top + dy + 18, f.labelWidth, 252));
        label->setText(QString::fromUtf8(f.label));
        label->setFont(labelFont);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QRect rect = TwRect(f.left, f.top + dy, f.width, f.height);
        if (QLatin1String(f.control) == QLatin1String(kHinweisControl)) {
            auto* edit = Make<QPlainTextEdit>(parent, f.control, rect);
            edit->setFont(fieldFont);
            edit->setTabChangesFocus(true);
            LimitLength(edit, kHinweisMaxLength);
        } else {
            auto* edit = Make<QLineEdit>(parent, f.control, rect);
            edit->setFont(fieldFont);
        }
    }

    auto* frame = Make<QGroupBox>(parent, "fraGeschlecht", TwRect(6240, 380 + dy, 996, 1068));
    auto* style = new CompactOptionStyle;
    const char* optionNames[] = {"optGeschlecht0", "optGeschlecht1", "optGeschlecht2"};
    const char* optionCaptions[] = {"Männlich", "Weiblich", "Firma"};
    for (int i = 0; i < 3; ++i) {
        auto* option = Make<QRadioButton>(frame, optionNames[i],
                                          TwRect(60, 240 + 240 * i, i == 2 ? 732 : 864, 192));
        option->setText(QString::fromUtf8(optionCaptions[i]));
        option->setFont(SerifFont(9));  // the window's face, navy from the window's palette
        option->setStyle(style);
        option->setChecked(i == 0);
    }
    style->setParent(frame);  // after the options, so it outlives them when the frame goes

    auto* check = Make<QCheckBox>(parent, "chkFoto", TwRect(3600, 1944 + dy, 1452, 204));
    check->setText(QStringLiteral("Foto Vorschau"));
    check->setChecked(true);

    auto* showPhoto =
        Make<QPushButton>(parent, "cmdFotoZeigen", TwRect(5160, 1920 + dy, 2052, 252));
    showPhoto->setText(QStringLiteral("&Foto zeigen"));

    auto* send = Make<QPushButton>(parent, "cmdSenden", TwRect(6360, 2640 + dy, 852, 252));
    send->setText(QStringLiteral("-> senden"));
    send->hide();
    auto* show = Make<QPushButton>(parent, "cmdZeigen", TwRect(6360, 3000 + dy, 852, 252));
    show->setText(QStringLiteral("-> zeigen"));
    show->hide();

    auto* image = Make<QLabel>(parent, "imgFoto", TwRect(60, 3960 + dy, 1296, 1092));
    image->setScaledContents(true);
    image->setFrameShape(QFrame::Box);
    image->setFrameShadow(QFrame::Plain);
    image->hide();

    auto* info = Make<QLabel>(parent, "lblInfo", TwRect(840, 4824 + dy, 6372, 252));
    info->setAlignment(Qt::AlignCenter);
    info->setFont(SerifFont(9, true));
    info->setAttribute(Qt::WA_TranslucentBackground);
    info->setAutoFillBackground(false);

    auto* email = parent->findChild<QLineEdit*>(QStringLiteral("txtEMail"));
    auto* url = parent->findChild<QLineEdit*>(QStringLiteral("txtURL"));
    QObject::connect(email, &QLineEdit::textChanged, email,
                     [email] { UpdateLinkButton(email->window(), email); });
    QObject::connect(url, &QLineEdit::textChanged, url,
                     [url] { UpdateLinkButton(url->window(), url); });
    QObject::connect(send, &QPushButton::clicked, send, [email] { SendMailClicked(email); });
    QObject::connect(show, &QPushButton::clicked, show, [url] { ShowUrlClicked(url); });
}
