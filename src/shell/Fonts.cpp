/*
 * Builds the two design fonts and registers substitute families for them. Both builders run the
 * registration themselves, so no font from here is made before the substitutes are known; the flag
 * turns later calls into no-ops.
 */
#include "shell/Fonts.h"

#include <QStringList>

void InstallFontSubstitutions() {
    static bool done = false;
    if (done) return;
    done = true;
    QFont::insertSubstitutions(
        QStringLiteral("Times New Roman"),
        {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

QFont SerifFont(double points, bool bold) {
    InstallFontSubstitutions();
    QFont font(QStringLiteral("Times New Roman"));
    // The hint guides Qt's choice when neither the family nor a substitute is installed.
    font.setStyleHint(QFont::Serif);
    // The floating-point setter keeps fractional sizes such as 8.25.
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont SansFont(double points, bool bold) {
    InstallFontSubstitutions();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}
