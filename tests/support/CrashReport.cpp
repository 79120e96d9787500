// CrashReport.cpp -- in every test program: a program a test starts through Run that crashes fails
// that test, whatever the test checks afterwards.
#include "support/TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>

namespace testing_support {

void ReportCrash(const std::string& program, int signal, const std::string& error)
{
    ADD_FAILURE() << program << " died by signal " << signal << " (" << strsignal(signal) << ")\n" << error;
}

} // namespace testing_support
