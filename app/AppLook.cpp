// AppLook.cpp -- the program's icon, from the sizes rendered into the resources at build time.
#include "app/AppLook.h"

#include <QFile>
#include <QWidget>

QIcon ProgramIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral(":/icons/%1.png").arg(size);
        if (QFile::exists(path)) {
            icon.addFile(path, QSize(size, size));
        }
    }
    return icon;
}

void SetProgramIcon(QWidget* window) { window->setWindowIcon(ProgramIcon()); }
