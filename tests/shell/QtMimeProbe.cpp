// QtMimeProbe.cpp -- the type QMimeDatabase gives one file, run as a child of the MIME checks.
//
// QMimeDatabase reads the XDG folders once and rechecks them only every few seconds, so each
// check runs in a fresh process whose environment names the temporary HOME from the start.
// Disabled: the ordinary run skips it; TTempHome::QtMimeType runs it on purpose.
#include "support/TestSupport.h"

#include <QMimeDatabase>
#include <QString>
#include <cstdlib>
#include <gtest/gtest.h>

TEST(QtMimeProbe, DISABLED_WritesTheTypeOfTheFile)
{
    const char* file = std::getenv("LARKOT_QT_MIME_PROBE_FILE");
    const char* out = std::getenv("LARKOT_QT_MIME_PROBE_OUT");
    ASSERT_TRUE(file && out) << "runs only as the child of a MIME type check";
    const QString type = QMimeDatabase().mimeTypeForFile(QString::fromUtf8(file)).name();
    testing_support::WriteFile(out, type.toStdString());
}
