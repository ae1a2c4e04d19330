// The result window: the user's search results one at a time, in the main window's layout,
// with its own menus and toolbar.
#pragma once

#include <QMainWindow>

#include "shell/AddressFields.h"

class QAction;

class frmSErg : public QMainWindow {
    Q_OBJECT
public:
    explicit frmSErg(QWidget* parent = nullptr);

    const AddressBlock& Block() const { return block_; }
    // The commands that change the book or write files, for users who may.
    void EnableChanges(bool mayChange);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildToolbar(QWidget* client);
    void BuildFields(QWidget* client);
    QAction* AddAction(QWidget* menu, const char* name, const QString& caption,
                       const QKeySequence& shortcut);

    AddressBlock block_;
    QAction* mnuErgebnisdatenExport_ = nullptr;
    QAction* mnuErgebnisdatenVCard_ = nullptr;
    QAction* mnuErgebnisdatenCsv_ = nullptr;
    QAction* mnuErgebnisdatenLoeschenO_ = nullptr;
};
