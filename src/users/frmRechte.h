// The rights window: the new level of another user, offered by the caller's own level.
#pragma once

#include <QDialog>
#include <optional>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class frmRechte : public QDialog {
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

public slots:
    // Escape acts as "Abbrechen".
    void reject() override;

private:
    void UpdateOk();
    void Finish(int result);
};
