// AppLook.h -- what every window of the program shares: its icon.
#pragma once

#include <QIcon>

class QWidget;

// The program's icon at every size the build rendered (empty when none was built in).
QIcon ProgramIcon();
void SetProgramIcon(QWidget* window);
