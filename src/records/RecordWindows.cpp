/*
 * Keeps the three record windows in QPointers, which turn null when a window is deleted elsewhere;
 * the accessors then make a new one.
 */
#include "records/RecordWindows.h"

#include <QPointer>

#include "records/Photos.h"
#include "records/Records.h"
#include "records/frmAdd.h"
#include "records/frmEdit.h"

namespace {

QPointer<frmAdd> g_add;
QPointer<frmEdit> g_edit;
QPointer<frmFoto> g_foto;

template <typename T>
T* Get(QPointer<T>& window) {
    if (!window) window = new T();
    return window.data();
}

template <typename T>
void Destroy(QPointer<T>& window) {
    // Deleting null does nothing, so a window that was never made is fine here.
    delete window.data();
    window = nullptr;
}

}  // namespace

frmAdd* AddForm() { return Get(g_add); }
frmEdit* EditForm() { return Get(g_edit); }
frmFoto* FotoForm() { return Get(g_foto); }

void CreateRecordWindows() {
    EditForm();
    AddForm();
    FotoForm();
}

void DestroyRecordWindows() {
    Destroy(g_foto);
    Destroy(g_edit);
    Destroy(g_add);
}
