// The base of every OK/Cancel dialog. All of them behave alike on the keyboard: there is no
// default button; Enter moves along the dialog's fields and at the end of the chain presses
// (or reaches) "O K"; Enter and Space on a focused button press it; Escape and the window
// system's close press "Abbrechen" while it is enabled. Password fields show "*" for every
// character, and the buttons follow the fields in the tab order, "Abbrechen" before "O K".
// A window of its own that stays open beside the others (the search window) uses the same
// keys without being modal.
#pragma once

#include <QDialog>
#include <QList>
#include <QRect>

class QLabel;
class QLineEdit;
class QPushButton;

class OkCancelDialog : public QDialog {
    Q_OBJECT
public:
    void reject() override;

    // What Enter does in the last field of the chain.
    enum class ChainEnd { PressOk, FocusOk };
    // Whether SetChain puts the fields and buttons into the tab order, or leaves the order
    // in which the window created its controls (other controls stand between the fields).
    enum class TabOrder { FieldsThenButtons, AsCreated };

protected:
    explicit OkCancelDialog(QWidget* parent);
    // A window of its own with the given flags; modal or not.
    OkCancelDialog(QWidget* parent, Qt::WindowFlags flags, bool modal);

    QLabel* AddLabel(const char* name, const QString& text, QRect rect);
    // masked: every character shows as "*". The label, when given, names the field for
    // screen readers.
    QLineEdit* AddField(const char* name, QRect rect, bool masked = false, QLabel* label = nullptr);
    QPushButton* AddButton(const char* name, const QString& caption, QRect rect);
    // The fields Enter walks through, and the two buttons; also sets the tab order.
    void SetChain(const QList<QWidget*>& fields, QPushButton* cancel, QPushButton* ok,
                  ChainEnd end = ChainEnd::PressOk, TabOrder order = TabOrder::FieldsThenButtons);
    // Called when Enter is pressed in a field of the chain, before the focus moves on.
    virtual void EnterInField(QWidget* field);
    // Ends the modal loop with the result the caller reads from DialogResult.
    void Finish(int result, QWidget* focus = nullptr);

    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QWidget*> chain_;
    QPushButton* cancel_ = nullptr;
    QPushButton* ok_ = nullptr;
    ChainEnd end_ = ChainEnd::PressOk;
};

// Shows every character of a password field as "*".
void MaskPassword(QLineEdit* field);
