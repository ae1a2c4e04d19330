// The address block shared by the main window and the result window: the seventeen data
// fields with their labels, the gender frame, the photo controls, the two link buttons and
// the status line, all at their designed places and with their designed names.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "storage/BookSchema.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QString;
class QWidget;

// The designed widths of the link fields.
inline constexpr int kEMailWidthFull = 3012;
inline constexpr int kEMailWidthShort = 2052;
inline constexpr int kUrlWidthFull = 5772;
inline constexpr int kUrlWidthShort = 4812;
// Longest Hinweis text.
inline constexpr int kHinweisMaxLength = qv::ColumnSize(qv::kColHinweis);

// One of the seventeen address fields: its column of Daten, the control that shows it (the
// same name in every window), its label, and its place in the main window in twips.
struct AddressField {
    const char* column;
    const char* control;
    const char* label;
    const char* labelName;  // in the main and result windows
    int left, top, width, height;
    int labelLeft, labelWidth;
};

// The address fields in the order of the Enter chain, which is also the order every window
// creates them in, so that Tab walks the same way. Labels stand left of their fields,
// right-aligned up to a small gap. txtHinweis is the one multi-line field.
inline constexpr AddressField kAddressFields[] = {
    {"Zuname", "txtZuname", "Zuname", "lbZuname", 1440, 480, 1900, 288, 60, 1320},
    {"Vorname", "txtVorname", "Vorname", "lblVorname", 4200, 480, 1932, 288, 3360, 780},
    {"Titel", "txtTitel", "Titel", "lblTitel", 1440, 840, 1900, 288, 60, 1320},
    {"Firma", "txtFirma", "Firma", "Label1", 4200, 840, 1932, 288, 3360, 780},
    {"Abteilung", "txtAbteilung", "Abteilung", "Label3", 1440, 1200, 1900, 288, 60, 1320},
    {"Position", "txtPosition", "Position", "Label2", 4200, 1200, 1932, 288, 3360, 780},
    {"Straße", "txtStrasse", "Straße / Nr.", "lblStrasse", 1440, 1560, 1900, 288, 60, 1320},
    {"PLZ", "txtPLZ", "Int.PLZ", "lblPLZ", 4200, 1560, 852, 288, 3360, 780},
    {"Ort", "txtOrt", "Ort", "lblOrt", 5520, 1560, 1692, 288, 5100, 360},
    {"Land", "txtLand", "Land", "lblLand", 1440, 1920, 1900, 288, 60, 1320},
    {"TelefonPrivat", "txtTelPrivat", "Telefon (privat)", "lblTelPrivat", 1440, 2280, 1900, 288, 60,
     1320},
    {"TelefonDienst", "txtTelDienst", "Telefon (Dienst)", "Label11", 5160, 2280, 2052, 288, 3420,
     1680},
    {"Fax", "txtFax", "Fax", "lblFax", 1440, 2640, 1900, 288, 60, 1320},
    {"EMail", "txtEMail", "E-Mail", "lblEMail", 4200, 2640, kEMailWidthFull, 288, 3360, 780},
    {"URL", "txtURL", "URL", "lblURL", 1440, 3000, kUrlWidthFull, 288, 60, 1320},
    {"Kennung", "txtKennung", "Kennung", "lblKenneng", 1440, 3360, 5772, 288, 60, 1320},
    {"Hinweis", "txtHinweis", "Hinweis", "lblHinweis", 1440, 3720, 5772, 1030, 60, 1320},
};
// Every text column but FotoFile, each once (IDNo, Geschlecht and FotoFile have no field).
static_assert(std::size(kAddressFields) == qv::kColCount - 3 &&
              qv::NamesDistinctColumns(kAddressFields, &AddressField::column,
                                       [](const qv::ColumnDef& c) {
                                           return c.type == qv::FieldType::Text &&
                                                  c.col != qv::kColFotoFile;
                                       }));
inline constexpr const char* kHinweisControl = "txtHinweis";
inline constexpr std::size_t kAddressFieldCount = std::size(kAddressFields);

// The place of a control in kAddressFields; a name that is not there does not compile.
consteval std::size_t FieldIndex(std::string_view control) {
    for (std::size_t i = 0; i < kAddressFieldCount; ++i) {
        if (std::string_view(kAddressFields[i].control) == control) return i;
    }
    throw "not an address field";
}

// The seventeen field controls of one window, in kAddressFields order: txtHinweis is a
// QPlainTextEdit, every other field a QLineEdit.
class AddressFieldSet {
public:
    void Set(std::size_t index, QWidget* control) { controls_[index] = control; }
    QWidget* At(std::size_t index) const { return controls_[index]; }
    // The line field at index; nullptr for txtHinweis.
    QLineEdit* Line(std::size_t index) const;
    QPlainTextEdit* Note() const;
    // kAddressFieldCount when the control is none of the fields.
    std::size_t IndexOf(const QObject* control) const;

    QString Text(std::size_t index) const;
    // The controls change, not the set.
    void SetText(std::size_t index, const QString& text) const;
    void Clear() const;
    void SetReadOnly(bool readOnly) const;

    QLineEdit* txtZuname() const { return Line(FieldIndex("txtZuname")); }
    QLineEdit* txtVorname() const { return Line(FieldIndex("txtVorname")); }
    QLineEdit* txtPLZ() const { return Line(FieldIndex("txtPLZ")); }
    QLineEdit* txtLand() const { return Line(FieldIndex("txtLand")); }
    QLineEdit* txtEMail() const { return Line(FieldIndex("txtEMail")); }
    QLineEdit* txtURL() const { return Line(FieldIndex("txtURL")); }

private:
    std::array<QWidget*, kAddressFieldCount> controls_{};
};

// The block of the main and the result window.
struct AddressBlock {
    AddressFieldSet fields;
    std::array<QLabel*, kAddressFieldCount> labels{};
    QGroupBox* fraGeschlecht_ = nullptr;
    std::array<QRadioButton*, 3> optGeschlecht_{};
    QCheckBox* chkFoto_ = nullptr;
    QPushButton* cmdFotoZeigen_ = nullptr;
    QPushButton* cmdSenden_ = nullptr;
    QPushButton* cmdZeigen_ = nullptr;
    QLabel* imgFoto_ = nullptr;
    QLabel* lblInfo_ = nullptr;
};

// What a screen reader calls the gender frames, which have no caption.
inline constexpr const char* kGenderFrameName = "Geschlecht";

// Gives the option buttons inside frame a smaller indicator and gap than the style's, so that
// their captions fit the designed width, and widens those whose caption still does not fit as
// far as the frame allows. A style, not a style sheet: a style sheet would put
// the application's black text back in place of the window's navy.
void MakeOptionsCompact(QWidget* frame);

// Builds the block into parent (the window's client area); yOffsetTwips moves every control
// down (the main window's places are those with offset 0). Connects the change handling of
// txtEMail and txtURL (UpdateLinkButton) and the clicks of cmdSenden and cmdZeigen; the
// caller connects cmdFotoZeigen and chkFoto.
AddressBlock BuildAddressFields(QWidget* parent, int yOffsetTwips = 0);
