// The program as a whole: its start, its end and the main window's menus.
#pragma once

void Main();         // the start routine, up to the shown main window
void ExitProgram();  // does not return in the program; tests can intercept
// Gives frmMain its menu bar and commands; windows created from now on have them.
void InstallMainMenus();
