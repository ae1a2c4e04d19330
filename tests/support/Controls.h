// Finding a window's controls by their object names, for tests and the benchmark, which
// drive the windows from outside. The program itself keeps typed pointers to its controls.
#pragma once

#include <QWidget>

template <typename T>
T* Ctl(QWidget* window, const char* name) {
    if (!window) return nullptr;
    if (window->objectName() == QLatin1String(name)) return qobject_cast<T*>(window);
    return window->findChild<T*>(QLatin1String(name));
}
