// Routines whose area has not landed yet. Each area removes its own lines from here.
#include "shell/Routines.h"

// records
// search and files
void StartSearch() {}
void RunSearch() {}
void ManageResults() {}
void UpdateResultCommandState() {}
void ShowRecordS() {}
void GotoRecordS(int) {}
void DeleteFromResults(int) {}
void WriteMailMergeFile() {}
void ExportBook() {}
void ExportResults() {}
void ImportBook() {}
