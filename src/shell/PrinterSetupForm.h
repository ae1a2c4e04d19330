// The printer set-up form of "Standar&ddrucker auswählen": it only chooses the printer that
// later printouts use; it prints nothing and has no "Drucken" button.
#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;

class PrinterSetupForm : public QDialog {
    Q_OBJECT
public:
    // printers: the installed printers; current: the one preselected.
    PrinterSetupForm(const QStringList& printers, const QString& current,
                     QWidget* parent = nullptr);
    // The printer chosen in the list ("" when none is installed).
    QString ChosenPrinter() const;

private:
    QComboBox* printers_ = nullptr;
};
