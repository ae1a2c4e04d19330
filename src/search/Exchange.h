// Addresses in and out of other address programs: vCard and CSV export of the book and of the
// results, vCard and CSV import into the open book.
#pragma once

void ExportBookVCard();     // "Adressen als &vCard exportieren"
void ExportResultsVCard();  // "Ergebnisse als &vCard exportieren" (result window)
void ExportBookCsv();       // "Adressen als CSV-Datei ex&portieren"
void ExportResultsCsv();    // "Ergebnisse als &CSV-Datei exportieren" (result window)
void ImportVCardFile();     // "vCard-Datei i&mportieren"
void ImportCsvFile();       // "CSV-Datei imp&ortieren"
