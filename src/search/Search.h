// Search, the result table, mail-merge, export and import.
#pragma once

#include "search/Exchange.h"  // vCard and CSV

void StartSearch();  // opens frmSuchen in its initial state
void RunSearch();
void ManageResults();
void UpdateResultCommandState();
void ShowRecordS();
void GotoRecordS(int code);
void DeleteFromResults(int scope);
void WriteMailMergeFile();
void ExportBook();
void ExportResults();
void ImportBook();
