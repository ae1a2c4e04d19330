#include "search/frmSErg.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QUrl>
#include <functional>

#include "search/SearchWindows.h"
#include "shell/AppState.h"
#include "shell/Routines.h"
#include "shell/Twips.h"

static void InitSearchResources() { Q_INIT_RESOURCE(search); }

namespace {

constexpr int kClientWidth = 7368;
constexpr int kClientHeight = 5124;
constexpr int kToolbarHeight = 372;
constexpr int kHinweisMax = 255;

struct FieldDef {
    const char* label;
    const char* labelName;
    const char* field;
    int left, top, width;
};

// The result window's fields; the first label names the firm too.
constexpr FieldDef kFields[] = {
    {"Zuname/Firma", "lbZuname", "txtZuname", 1440, 480, 1900},
    {"Vorname", "lblVorname", "txtVorname", 4200, 480, 1932},
    {"Titel", "lblTitel", "txtTitel", 1440, 840, 1900},
    {"Firma", "Label1", "txtFirma", 4200, 840, 1932},
    {"Abteilung", "Label3", "txtAbteilung", 1440, 1200, 1900},
    {"Position", "Label2", "txtPosition", 4200, 1200, 1932},
    {"Straße / Nr.", "lblStrasse", "txtStrasse", 1440, 1560, 1900},
    {"Int.PLZ", "lblPLZ", "txtPLZ", 4200, 1560, 852},
    {"Ort", "lblOrt", "txtOrt", 5520, 1560, 1692},
    {"Land", "lblLand", "txtLand", 1440, 1920, 1900},
    {"Telefon (privat)", "lblTelPrivat", "txtTelPrivat", 1440, 2280, 1900},
    {"Telefon (Dienst)", "Label11", "txtTelDienst", 5160, 2280, 2052},
    {"Fax", "lblFax", "txtFax", 1440, 2640, 1900},
    {"E-Mail", "lblEMail", "txtEMail", 4200, 2640, 3012},
    {"URL", "lblURL", "txtURL", 1440, 3000, 5772},
    {"Kennung", "lblKenneng", "txtKennung", 1440, 3360, 5772},
};

// The label stands left of its field, right-aligned, up to the field before it in the row.
QRect LabelPlace(const FieldDef& f) {
    int left = 60;
    if (f.left == 4200) left = 3400;
    if (f.left == 5520) left = 5080;
    if (f.left == 5160) left = 3400;
    return TwRect(left, f.top, f.left - 60 - left, 288);
}

// mailto link of an e-mail address: the characters that would end or change the address
// are percent-encoded.
QString MailtoLink(const QString& address) {
    return "mailto:" + QString::fromLatin1(QUrl::toPercentEncoding(address, "!$'()*+,;:@"));
}

}  // namespace

frmSErg::frmSErg(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                              Qt::WindowTitleHint) {
    InitSearchResources();
    setObjectName("frmSErg");
    QFont font("Times New Roman", 9);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    setPalette(pal);

    auto* client = new QWidget(this);
    client->setObjectName("clientSErg");
    client->setFixedSize(Tw(kClientWidth), Tw(kClientHeight));
    setCentralWidget(client);

    BuildMenus();
    BuildToolbar(client);
    BuildFields(client);

    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
}

QAction* frmSErg::AddAction(QWidget* menu, const char* name, const QString& caption,
                            const QKeySequence& shortcut) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    menu->addAction(action);
    return action;
}

void frmSErg::BuildMenus() {
    QMenuBar* bar = menuBar();

    QMenu* zurueck = bar->addMenu("&Zurück");
    zurueck->setObjectName("mnuZurueck");
    QAction* haupt =
        AddAction(zurueck, "mnuZurueckHaupt", "&Zurüch zum Hauptformular", QKeySequence("Ctrl+X"));
    connect(haupt, &QAction::triggered, this, [] { ReturnFromResults(); });

    QMenu* daten = bar->addMenu("&Ergebnisdaten");
    daten->setObjectName("mnuErgebnisdaten");
    QAction* briefe = AddAction(daten, "mnuErgebnisdatenSBriefe",
                                "&Serienbriefe- und Adreßetiketten-Datei erstellen", {});
    connect(briefe, &QAction::triggered, this, [] { WriteMailMergeFile(); });
    QAction* export_ =
        AddAction(daten, "mnuErgebnisdatenExport", "In ASCII-Datei &exportieren", {});
    connect(export_, &QAction::triggered, this, [] { ExportResults(); });
    daten->addSeparator()->setObjectName("mnuErgebnisdatenSep");
    QMenu* loeschen = daten->addMenu("Gezeigte Adresse löschen");
    loeschen->setObjectName("mnuErgebnisdatenLoeschenMenu");
    loeschen->menuAction()->setObjectName("mnuErgebnisdatenLoeschen");
    QAction* nurErgebnis =
        AddAction(loeschen, "mnuErgebnisdatenLoeschenH", "&Nur vom Suchergebnis", {});
    connect(nurErgebnis, &QAction::triggered, this, [] { DeleteFromResults(1); });
    QAction* auchBuch = AddAction(loeschen, "mnuErgebnisdatenLoeschenO",
                                  "Vom Suchergebnis bzw. vom &Adreßbuch", {});
    connect(auchBuch, &QAction::triggered, this, [] { DeleteFromResults(2); });

    QMenu* nav = bar->addMenu("&Navigieren");
    nav->setObjectName("mnuNavigieren");
    const struct {
        const char* name;
        const char* caption;
        const char* key;
        int code;
    } navItems[] = {
        {"mnuNavigierenErste", "&Erste gefundene Adresse", "F5", NavFirst},
        {"mnuNavigierenVorherige", "&Vorherige gefundene Adresse", "F6", NavPrevious},
        {"mnuNavigierenNaechste", "&Nächste gefundene Adresse", "F7", NavNext},
        {"mnuNavigierenLetzte", "&Letzte gefundene Adresse", "F8", NavLast},
    };
    for (const auto& item : navItems) {
        QAction* action = AddAction(nav, item.name, QString::fromUtf8(item.caption),
                                    QKeySequence(QLatin1String(item.key)));
        const int code = item.code;
        connect(action, &QAction::triggered, this, [code] { NavigateResults(code); });
    }
}

void frmSErg::BuildToolbar(QWidget* client) {
    auto* toolbar = new QToolBar(client);
    toolbar->setObjectName("Toolbar1");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(Tw(300), Tw(300)));
    toolbar->setGeometry(0, 0, Tw(kClientWidth), Tw(kToolbarHeight));
    const struct {
        const char* key;
        const char* tip;
        std::function<void()> run;
    } buttons[] = {
        {"T1", "Zurüch zum Hauptformular", [] { ReturnFromResults(); }},
        {"T2", "Serienbriefe- und Etiketten-Datei erstellen", [] { WriteMailMergeFile(); }},
        {"T3", "Diese Adresse vom Suchergebnis löschen", [] { DeleteFromResults(1); }},
        {"T4", "Erste gefundene Adresse", [] { NavigateResults(NavFirst); }},
        {"T5", "Vorherige gefundene Adresse", [] { NavigateResults(NavPrevious); }},
        {"T6", "Nächste gefundene Adresse", [] { NavigateResults(NavNext); }},
        {"T7", "Letzte gefundene Adresse", [] { NavigateResults(NavLast); }},
    };
    for (const auto& b : buttons) {
        const QString key = QLatin1String(b.key);
        QAction* action = toolbar->addAction(QIcon(":/search/" + key + ".png"), QString());
        action->setObjectName(key);
        action->setToolTip(QString::fromUtf8(b.tip));
        connect(action, &QAction::triggered, this, b.run);
    }
}

void frmSErg::BuildFields(QWidget* client) {
    QFont labelFont = font();
    labelFont.setBold(true);
    const QFont fieldFont("Arial", 8);

    auto addLabel = [&](const char* name, const QString& caption, const QRect& place) {
        auto* label = new QLabel(caption, client);
        label->setObjectName(QLatin1String(name));
        label->setFont(labelFont);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(place);
    };

    for (const FieldDef& f : kFields) {
        addLabel(f.labelName, QString::fromUtf8(f.label), LabelPlace(f));
        auto* edit = new QLineEdit(client);
        edit->setObjectName(QLatin1String(f.field));
        edit->setFont(fieldFont);
        edit->setGeometry(TwRect(f.left, f.top, f.width, 288));
    }

    addLabel("lblHinweis", "Hinweis", TwRect(60, 3720, 1320, 288));
    auto* hinweis = new QPlainTextEdit(client);
    hinweis->setObjectName("txtHinweis");
    hinweis->setFont(fieldFont);
    hinweis->setGeometry(TwRect(1440, 3720, 5772, 1030));
    connect(hinweis, &QPlainTextEdit::textChanged, hinweis, [hinweis] {
        const QString text = hinweis->toPlainText();
        if (text.size() > kHinweisMax) hinweis->setPlainText(text.left(kHinweisMax));
    });

    auto* frame = new QGroupBox(client);
    frame->setObjectName("fraGeschlecht");
    frame->setGeometry(TwRect(6240, 400, 972, 1068));
    const char* options[3] = {"Männlich", "Weiblich", "Firma"};
    for (int i = 0; i < 3; ++i) {
        auto* option = new QRadioButton(QString::fromUtf8(options[i]), frame);
        option->setObjectName(QString("optGeschlecht%1").arg(i));
        option->setGeometry(TwRect(60, 240 + 240 * i, i == 2 ? 732 : 864, 228));
    }
    Ctl<QRadioButton>(this, "optGeschlecht0")->setChecked(true);

    auto* chkFoto = new QCheckBox("Foto Vorschau", client);
    chkFoto->setObjectName("chkFoto");
    chkFoto->setGeometry(TwRect(3600, 1944, 1452, 204));
    chkFoto->setChecked(true);

    auto* cmdFotoZeigen = new QPushButton("&Foto zeigen", client);
    cmdFotoZeigen->setObjectName("cmdFotoZeigen");
    cmdFotoZeigen->setGeometry(TwRect(5160, 1920, 2052, 252));
    connect(cmdFotoZeigen, &QPushButton::clicked, this, [] { ShowPhotoS(); });

    auto* cmdSenden = new QPushButton("-> senden", client);
    cmdSenden->setObjectName("cmdSenden");
    cmdSenden->setGeometry(TwRect(6360, 2640, 852, 252));
    cmdSenden->hide();
    auto* cmdZeigen = new QPushButton("-> zeigen", client);
    cmdZeigen->setObjectName("cmdZeigen");
    cmdZeigen->setGeometry(TwRect(6360, 3000, 852, 252));
    cmdZeigen->hide();

    auto* email = Ctl<QLineEdit>(this, "txtEMail");
    auto* url = Ctl<QLineEdit>(this, "txtURL");
    connect(email, &QLineEdit::textChanged, this, [this, email] { UpdateLinkButton(this, email); });
    connect(url, &QLineEdit::textChanged, this, [this, url] { UpdateLinkButton(this, url); });
    connect(cmdSenden, &QPushButton::clicked, this, [email] {
        if (App().BookDb) OpenLink(MailtoLink(email->text()));
    });
    connect(cmdZeigen, &QPushButton::clicked, this, [url] {
        if (App().BookDb) OpenLink(url->text());
    });

    auto* image = new QLabel(client);
    image->setObjectName("imgFoto");
    image->setFrameShape(QFrame::Box);
    image->setScaledContents(true);
    image->setGeometry(TwRect(60, 3960, 1296, 1092));
    image->hide();

    auto* info = new QLabel(client);
    info->setObjectName("lblInfo");
    QFont infoFont = font();
    infoFont.setBold(true);
    info->setFont(infoFont);
    info->setAlignment(Qt::AlignCenter);
    info->setGeometry(TwRect(840, 4824, 6372, 252));
}

void frmSErg::closeEvent(QCloseEvent* event) {
    // Left only through its menu or toolbar.
    event->ignore();
}
