/*
 * Builds the block of labelled address entry fields, with its gender options, photo controls and
 * link buttons, and gives uniform access to the field contents. BuildAddressFields walks the field
 * table once, then adds the remaining widgets, the tab order and the signal connections. The table
 * index is the shared key: label, field widget and table entry of one field sit at the same index.
 * The accessors find out by cast whether a slot holds a single-line or a multi-line edit, so
 * callers need not know.
 */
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
#include "shell/WindowRules.h"

namespace {

template <typename W>
W* Make(QWidget* parent, const char* name, QRect rect) {
    // The parent owns the widget, so callers keep plain pointers and must not delete them. The
    // rectangle is relative to that parent.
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
        // setPlainText would emit textChanged and enter this handler again.
        QSignalBlocker block(edit);
        // Replacing the text puts the cursor at the start, so its place is saved first and capped
        // to the new end: with a limit of 10, a cursor at 4 stays at 4 and one at 12 goes to 10.
        const int position = std::min<int>(edit->textCursor().position(), maxLength);
        edit->setPlainText(text.left(maxLength));
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(position);
        edit->setTextCursor(cursor);
        emit edit->textChanged();
    });
}

// See MakeOptionsCompact.
class CompactOptionStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_RadioButtonLabelSpacing) return 2;
        if (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight)
            return 11;
        // Other metrics come from the base style, so only the indicator size and its gap to the
        // caption change.
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Tab walks the block as it reads: the gender options after the first row's fields (their frame
// stands top right), the photo controls in the Land row, each link button after its field.
void SetReadingTabOrder(const AddressBlock& block) {
    // Hidden buttons are chained as well; Qt skips them until they are shown, so the order needs
    // no update later.
    QList<QWidget*> order;
    for (std::size_t i = 0; i < kAddressFieldCount; ++i) {
        order << block.fields.At(i);
        // A string_view makes == compare characters, not pointers. The names must match the field
        // table: a control renamed there misses its branch, and the widgets that follow it drop
        // out of this order.
        const std::string_view control = kAddressFields[i].control;
        if (control == "txtVorname") {
            for (QRadioButton* option : block.optGeschlecht_) order << option;
        } else if (control == "txtLand") {
            order << block.chkFoto_ << block.cmdFotoZeigen_;
        } else if (control == "txtEMail") {
            order << block.cmdSenden_;
        } else if (control == "txtURL") {
            order << block.cmdZeigen_;
        }
    }
    // setTabOrder links one pair at a time, so the pairs must run front to back: A to B, then B to
    // C.
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace

// Reaches only the radio buttons that exist below the frame at the time of the call, so add them
// first. They share one style object.
void MakeOptionsCompact(QWidget* frame) {
    auto* style = new CompactOptionStyle;
    for (QRadioButton* option : frame->findChildren<QRadioButton*>()) {
        // setStyle does not take ownership, so the style still needs an owner.
        option->setStyle(style);
        WidenToCaption(option, frame->width() - 1);
    }
    style->setParent(frame);  // after the options, so it outlives them when the frame goes
}

// Null for the multi-line field, which the callers below use to tell the two kinds apart.
QLineEdit* AddressFieldSet::Line(std::size_t index) const {
    return qobject_cast<QLineEdit*>(controls_[index]);
}

QPlainTextEdit* AddressFieldSet::Note() const {
    return qobject_cast<QPlainTextEdit*>(controls_[FieldIndex(kHinweisControl)]);
}

// Linear search by pointer. Returns kAddressFieldCount when the control is not one of the fields,
// so check the result before using it as an index.
std::size_t AddressFieldSet::IndexOf(const QObject* control) const {
    std::size_t i = 0;
    while (i < kAddressFieldCount && controls_[i] != control) ++i;
    return i;
}

QString AddressFieldSet::Text(std::size_t index) const {
    if (QLineEdit* edit = Line(index)) return edit->text();
    if (auto* note = qobject_cast<QPlainTextEdit*>(controls_[index])) return note->toPlainText();
    return QString();
}

// Const because it changes the widgets, not the set of pointers. New text in a line edit emits
// textChanged, so filling or clearing the e-mail or URL field also updates its link button.
void AddressFieldSet::SetText(std::size_t index, const QString& text) const {
    if (QLineEdit* edit = Line(index)) {
        edit->setText(text);
    } else if (auto* note = qobject_cast<QPlainTextEdit*>(controls_[index])) {
        note->setPlainText(text);
    }
}

void AddressFieldSet::Clear() const {
    for (std::size_t i = 0; i < kAddressFieldCount; ++i) SetText(i, QString());
}

// Blocks editing by the user only; SetText and Clear still work on read-only fields.
void AddressFieldSet::SetReadOnly(bool readOnly) const {
    for (std::size_t i = 0; i < kAddressFieldCount; ++i) {
        if (QLineEdit* edit = Line(i)) {
            edit->setReadOnly(readOnly);
        } else if (auto* note = qobject_cast<QPlainTextEdit*>(controls_[i])) {
            note->setReadOnly(readOnly);
        }
    }
}

// The offset moves the whole block down. It is added to widgets placed directly in the parent, but
// not to the gender options, whose positions are relative to their frame. The returned block holds
// pointers to widgets owned by the parent.
AddressBlock BuildAddressFields(QWidget* parent, int yOffsetTwips) {
    AddressBlock block;
    const int dy = yOffsetTwips;
    const QFont labelFont = SerifFont(9, true);
    const QFont fieldFont = SansFont(8);

    for (std::size_t i = 0; i < kAddressFieldCount; ++i) {
        const AddressField& f = kAddressFields[i];
        auto* label = Make<QLabel>(parent, f.labelName,
                                   TwRect(f.labelLeft, f.top + dy + 18, f.labelWidth, 252));
        label->setText(QString::fromUtf8(f.label));
        label->setFont(labelFont);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        block.labels[i] = label;
        const QRect rect = TwRect(f.left, f.top + dy, f.width, f.height);
        // Compares the names by content; this one entry becomes the multi-line edit that Note()
        // expects, the others become line edits.
        if (QLatin1String(f.control) == QLatin1String(kHinweisControl)) {
            auto* edit = Make<QPlainTextEdit>(parent, f.control, rect);
            edit->setFont(fieldFont);
            // Otherwise Tab would be inserted into the note instead of moving on.
            edit->setTabChangesFocus(true);
            LimitLength(edit, kHinweisMaxLength);
            block.fields.Set(i, edit);
        } else {
            auto* edit = Make<QLineEdit>(parent, f.control, rect);
            edit->setFont(fieldFont);
            block.fields.Set(i, edit);
        }
        // The label names its field for screen readers.
        label->setBuddy(block.fields.At(i));
    }

    auto* frame = block.fraGeschlecht_ =
        Make<QGroupBox>(parent, "fraGeschlecht", TwRect(6240, 380 + dy, 996, 1068));
    frame->setAccessibleName(kGenderFrameName);
    const char* optionNames[] = {"optGeschlecht0", "optGeschlecht1", "optGeschlecht2"};
    const char* optionCaptions[] = {"Männlich", "Weiblich", "Firma"};
    for (int i = 0; i < 3; ++i) {
        // Tops are 240, 480 and 720 twips inside the frame. Sharing that parent also makes the
        // options mutually exclusive.
        auto* option = Make<QRadioButton>(frame, optionNames[i],
                                          TwRect(60, 240 + 240 * i, i == 2 ? 732 : 864, 192));
        option->setText(QString::fromUtf8(optionCaptions[i]));
        option->setFont(SerifFont(9));  // the window's face, navy from the window's palette
        option->setChecked(i == 0);
        block.optGeschlecht_[static_cast<std::size_t>(i)] = option;
    }
    // Needs the options in place with caption and font, hence after the loop.
    MakeOptionsCompact(frame);
    InstallOptionKeys({block.optGeschlecht_.begin(), block.optGeschlecht_.end()}, frame);

    auto* check = block.chkFoto_ =
        Make<QCheckBox>(parent, "chkFoto", TwRect(3600, 1944 + dy, 1452, 204));
    check->setText(QStringLiteral("Foto Vorschau"));
    check->setChecked(true);

    auto* showPhoto = block.cmdFotoZeigen_ =
        Make<QPushButton>(parent, "cmdFotoZeigen", TwRect(5160, 1920 + dy, 2052, 252));
    showPhoto->setText(QStringLiteral("&Foto zeigen"));

    auto* send = block.cmdSenden_ =
        Make<QPushButton>(parent, "cmdSenden", TwRect(6360, 2640 + dy, 852, 252));
    send->setText(QStringLiteral("-> senden"));
    send->setAccessibleName(QStringLiteral("E-Mail senden"));
    // An explicit hide keeps the button hidden when the parent is shown.
    send->hide();
    auto* show = block.cmdZeigen_ =
        Make<QPushButton>(parent, "cmdZeigen", TwRect(6360, 3000 + dy, 852, 252));
    show->setText(QStringLiteral("-> zeigen"));
    show->setAccessibleName(QStringLiteral("Internet-Adresse zeigen"));
    show->hide();

    auto* image = block.imgFoto_ =
        Make<QLabel>(parent, "imgFoto", TwRect(60, 3960 + dy, 1296, 1092));
    // Stretches the picture to the label's size, whatever its own proportions.
    image->setScaledContents(true);
    image->setAccessibleName(QStringLiteral("Foto"));
    image->setFrameShape(QFrame::Box);
    image->setFrameShadow(QFrame::Plain);
    image->hide();

    auto* info = block.lblInfo_ =
        Make<QLabel>(parent, "lblInfo", TwRect(840, 4824 + dy, 6372, 252));
    info->setAlignment(Qt::AlignCenter);
    info->setFont(SerifFont(9, true));
    // The line overlaps the lower part of the photo (it starts at 4824, the photo ends at 3960 +
    // 1092 = 5052) and lies above it as the later sibling, so its background stays unpainted.
    info->setAttribute(Qt::WA_TranslucentBackground);
    info->setAutoFillBackground(false);

    // Dereferences the finished block, so all fields, options and buttons must exist by now.
    SetReadingTabOrder(block);

    QLineEdit* email = block.fields.txtEMail();
    QLineEdit* url = block.fields.txtURL();
    // The lambdas capture widget pointers by value, never the local block, which is gone after the
    // return. The context object ends a connection when it is destroyed.
    QObject::connect(email, &QLineEdit::textChanged, email, [email, send] {
        UpdateLinkButton(email, send, kEMailWidthFull, kEMailWidthShort);
    });
    QObject::connect(url, &QLineEdit::textChanged, url,
                     [url, show] { UpdateLinkButton(url, show, kUrlWidthFull, kUrlWidthShort); });
    QObject::connect(send, &QPushButton::clicked, send, [email] { SendMailClicked(email); });
    QObject::connect(show, &QPushButton::clicked, show, [url] { ShowUrlClicked(url); });
    return block;
}
