// The search window: ten text rows with "nicht", "enthält" and "gleich", the gender row,
// the overwrite and OR boxes; built in its initial state every time.
#pragma once

#include <array>

#include "search/core/Query.h"
#include "shell/OkCancelDialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmSuchen : public OkCancelDialog {
    Q_OBJECT
public:
    explicit frmSuchen(QWidget* parent = nullptr);

    // The criteria as the window shows them now.
    qv::SearchCriteria Criteria() const;
    // "Suchergebnis soll früher erstellte Suchergebnisse überschreiben (löschen)"
    bool Overwrite() const;

    static constexpr int kRows = 10;

protected:
    void EnterInField(QWidget* field) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Row {
        QLineEdit* text = nullptr;
        QCheckBox* nicht = nullptr;
        QCheckBox* enthaelt = nullptr;
        QCheckBox* gleich = nullptr;
    };

    void BuildRow(int index, int top);
    void BuildGenderRow(int top);

    std::array<Row, kRows> rows_{};
    QCheckBox* chkNG_ = nullptr;
    QGroupBox* fraGeschlecht_ = nullptr;
    std::array<QRadioButton*, 3> optGeschlecht_{};
    QCheckBox* chkDel_ = nullptr;
    QCheckBox* chkOder_ = nullptr;
    QPushButton* cmdAbbrechen_ = nullptr;
    QPushButton* cmdSuchen_ = nullptr;
};
