// LarkotFonts.cpp -- Tahoma and its stand-ins.
#include "app/LarkotFonts.h"

#include <QStringList>

QFont TahomaFont(int pixelSize, bool bold)
{
    QFont font;
    // DejaVu Sans Condensed and Liberation Sans run about as wide as Tahoma; plain DejaVu Sans,
    // the usual default, is wide enough to push labels into the fields beside them.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
