// The common body of the entry window frmAdd and the change window frmEdit: the address
// fields in the main window's names, the gender frame, "Foto auswählen" and the three buttons.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "shell/AddressFields.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class EntryForm : public QWidget {
    Q_OBJECT
public:
    // Geometry in twips: shift is added to every field's designed top (0 or -240).
    struct Layout {
        int height;
        int shift;
        int frameTop;
        int frameHeight;
        int buttonTop;
        int fertigTop;
    };
    EntryForm(const QString& name, const QString& caption, const Layout& layout);
    // The entry assistance goes first: its filters must not see the focus changes of a
    // window whose own members are already gone.
    ~EntryForm() override { delete assist_; }
    void SetAssist(QObject* assist) { assist_ = assist; }

    // Every text field "", "Männlich" selected.
    void ClearFields();
    // The seventeen address fields, in kAddressFields order.
    const AddressFieldSet& Fields() const { return fields_; }
    // 0 "Männlich", 1 "Weiblich", 2 "Firma"; 0 when none is selected.
    int Gender() const;
    void SetGender(int value);
    void FocusSurname();

    QPushButton* AbbrechenButton() const { return abbrechen_; }
    QPushButton* WeiterButton() const { return weiter_; }
    QPushButton* FertigButton() const { return fertig_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    int Shift() const { return layout_.shift; }

private:
    QLineEdit* AddField(const char* label, const char* name, int left, int top, int width);
    void AddLabel(const char* text, QWidget* field);
    void LimitNote();

    Layout layout_;
    AddressFieldSet fields_;
    QPlainTextEdit* hinweis_ = nullptr;
    QRadioButton* gender_[3] = {};
    QPushButton* abbrechen_ = nullptr;
    QPushButton* weiter_ = nullptr;
    QPushButton* fertig_ = nullptr;
    QPointer<QObject> assist_;
};
