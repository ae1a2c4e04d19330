// The main window: the shown address, the menu bar and the toolbar tlbMain.
#pragma once

#include <QMainWindow>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/AddressFields.h"

class QMenu;
class QToolBar;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);

    // Used by the menu builder: menus, items running a routine, separators.
    QMenu* AddMenu(const char* name, const char* caption);
    QAction* AddItem(QMenu* menu, const char* name, const char* caption, const QKeySequence& keys,
                     void (*routine)());
    void AddSeparator(QMenu* menu, const char* name);

    const AddressBlock& Block() const { return block_; }
    // A menu or item of the menu table by its name; nullptr when the table has none.
    QAction* Item(std::string_view name) const;
    // The toolbar buttons with the items they run.
    const std::vector<std::pair<QAction*, std::string>>& ToolButtons() const { return buttons_; }

protected:
    // No close box: the program is left through "&Beenden" only.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildToolbar(QWidget* client);

    AddressBlock block_;
    std::map<std::string, QAction*, std::less<>> items_;
    std::vector<std::pair<QAction*, std::string>> buttons_;
};

// The menus run the features' commands, which live above this window: the application
// layer hands in the routine that builds them and connects the window's command buttons.
using MenuBuilder = void (*)(frmMain& window);
void SetMenuBuilder(MenuBuilder builder);

// frmMain if it exists, without creating it.
frmMain* ExistingMainForm();
// Destroys frmMain (ExitProgram; tests).
void DestroyMainForm();
// The designed client area of frmMain, in twips.
inline constexpr int kMainClientWidth = 7368;
inline constexpr int kMainClientHeight = 5124;
