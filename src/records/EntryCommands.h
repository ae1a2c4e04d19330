// Entering, changing and deleting addresses: the steps of the entry and change windows.
#pragma once

#include <cstdint>

class EntryForm;

// Empties the entry window for the next address; no photo.
void PrepareNewEntry();
// Fills the change window from the current address; PhotoFile its resolved photo path.
void LoadEditForm();
// Writes a window's fields and PhotoFile into the address cursor's edit buffer, each column
// on its own; a text too long for its column is left out for that column alone.
void StoreEntryFields(EntryForm* window);
void SaveNewEntry();
// True when stored. False when the address was changed or deleted meanwhile and, told so,
// the user did not store over it: nothing was stored and the window stays open.
bool SaveChangedEntry();

// The buttons "Weiter", "Beenden" and "Abbrechen" of the entry window and the change window.
void AddWeiter();
void AddBeenden();
void AddAbbrechen();
void EditWeiter();
void EditBeenden();
void EditAbbrechen();

// 1-based place of the current address in surname order (what the cursor walks), counted
// afresh from the book; 0 without a current address.
std::int32_t CurrentAddressPlace();
