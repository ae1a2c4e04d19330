// The entry, change and photo windows: created hidden at start-up, destroyed on exit.
#pragma once

class frmAdd;
class frmEdit;
class frmFoto;

// Each made on first use when start-up has not made it yet.
frmAdd* AddForm();
frmEdit* EditForm();
frmFoto* FotoForm();
