// Small builders for the controls of the account dialogs.
#pragma once

#include <QRect>
#include <QString>

class QWidget;
class QLabel;
class QLineEdit;
class QPushButton;

namespace users {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry);
// masked: shows "*" for every character.
QLineEdit* MakeField(QWidget* parent, const char* name, QRect geometry, bool masked);
// Enter belongs to the fields' own chain, never to a default button.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry);

}  // namespace users
