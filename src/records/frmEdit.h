// The change window: the shown address and, with "Weiter", the ones after it.
#pragma once

#include "records/EntryForm.h"

class frmEdit : public EntryForm {
    Q_OBJECT
public:
    frmEdit();
};
