// Typing aids of the entry and change windows: the country from a postal-code prefix,
// capitals in names, and Enter moving on from field to field.
#pragma once

#include <QString>

class AddressFieldSet;
class EntryForm;
class QCheckBox;

// Country of the first prefix the upper-cased postal code begins with; "" when none does.
QString CountryFromPostcode(const QString& postcode);
// Upper case by German rules: umlauts included, "ß" stays "ß".
QString GermanUpper(const QString& text);
// The first character in upper case, the rest as typed.
QString CapitalInitial(const QString& text);
// The postal-code lookup on txtPLZ and txtLand of a window.
void ApplyCountryLookup(const AddressFieldSet& fields);

// Installs the aids on an entry or change window.
// nameCheck: the name box of the entry window (capitals while ticked); nullptr elsewhere.
void InstallEntryAssist(EntryForm* window, QCheckBox* nameCheck);
