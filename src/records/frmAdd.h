// The entry window: new addresses, one after another.
#pragma once

#include "records/EntryForm.h"

class QCheckBox;

class frmAdd : public EntryForm {
    Q_OBJECT
public:
    frmAdd();
    QCheckBox* NameCheck() const { return chkName_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QCheckBox* chkName_ = nullptr;
};
