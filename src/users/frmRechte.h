// The rights window: the new level of another user, offered by the caller's own level.
#pragma once

#include <optional>

#include "shell/OkCancelDialog.h"

class QGroupBox;
class QRadioButton;

class frmRechte : public OkCancelDialog {
    Q_OBJECT
public:
    explicit frmRechte(QWidget* parent = nullptr);

    // Shows only the levels the caller may grant (numbers greater than his own) and selects
    // the user's present level when it is one of them. "O K" waits for a selection.
    void Offer(int callerLevel, std::optional<int> currentLevel);
    // 1, 2 or 3 by the selected option; 0 when none is selected.
    int SelectedLevel() const;

    QGroupBox* fraRechte;
    QRadioButton* optRechte1;
    QRadioButton* optRechte2;
    QRadioButton* optRechte3;
    QLabel* lblRechte1;
    QLabel* lblRechte2;
    QLabel* lblRechte3;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdOK;

private:
    void UpdateOk();
};
