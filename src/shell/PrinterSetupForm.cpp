/*
 * Builds a modal form with one list of printer names and reports the selected name after it is
 * accepted. The form stores nothing itself: the caller runs exec() and asks ChosenPrinter() only
 * when the result is Accepted.
 */
#include "shell/PrinterSetupForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

PrinterSetupForm::PrinterSetupForm(const QStringList& printers, const QString& current,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("PrinterSetupForm"));
    setWindowTitle(QStringLiteral("Druckereinrichtung"));
    setModal(true);

    auto* label = new QLabel(QStringLiteral("&Name:"), this);
    printers_ = new QComboBox(this);
    printers_->setObjectName(QStringLiteral("cboDrucker"));
    printers_->addItems(printers);
    printers_->setMinimumContentsLength(30);
    label->setBuddy(printers_);
    // The placeholder text is an ordinary list entry, so the list is disabled as well;
    // ChosenPrinter() relies on that to tell it from a real name.
    if (printers.isEmpty()) {
        printers_->addItem(QStringLiteral("(kein Drucker installiert)"));
        printers_->setEnabled(false);
    } else if (printers.contains(current)) {
        // A current name that is not in the list leaves the first printer selected.
        printers_->setCurrentText(current);
    }

    // Cancel on the left, OK on the right, as in the program's other dialogs.
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("cmdAbbrechen"));
    auto* ok = new QPushButton(QStringLiteral("O K"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Drucker"), this), 0, 0, 1, 2);
    layout->addWidget(label, 1, 0);
    layout->addWidget(printers_, 1, 1);
    layout->addLayout(buttons, 2, 0, 1, 2);
    // Must come after the layout is filled, because sizeHint() is computed from its contents.
    setFixedSize(sizeHint());
}

// The enabled state stands for "there are printers"; disabling the list for another reason would
// make this return an empty name.
QString PrinterSetupForm::ChosenPrinter() const {
    return printers_->isEnabled() ? printers_->currentText() : QString();
}
