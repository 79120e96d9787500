// AppFixture.h -- a temporary settings file, the recording user interface and a fixed clock.
#pragma once

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/LoginHash.h"
#include "platform/Clock.h"
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <string>

// The recording user interface and the fixed clock, with the settings files where the program
// itself finds them.
class TAppUiFixture : public testing::Test
{
protected:
    TAppUiFixture() { ForgetLoginHash(); }
    ~TAppUiFixture() override { ForgetLoginHash(); }

    platform::TRecordingUserInterface FUi;
    platform::TScopedUserInterface FUseUi{FUi};
    // Well inside the edition's school year, so no edition notice unless a test asks for one.
    platform::TScopedClock FClock{platform::LocalTime(2024, 1, 5, 12)};
};

class TAppFixture : public testing::Test
{
protected:
    // Each test starts without a login of an earlier one.
    TAppFixture() { ForgetLoginHash(); }
    ~TAppFixture() override { ForgetLoginHash(); }

    testing_support::TTempDir FDir;
    std::string FIni = FDir / "larkot.ini";
    TScopedSettingsFileName FSettings{FIni};
    platform::TRecordingUserInterface FUi;
    platform::TScopedUserInterface FUseUi{FUi};
    // Well inside the edition's school year, so no edition notice unless a test asks for one.
    platform::TScopedClock FClock{platform::LocalTime(2024, 1, 5, 12)};
};

// Queues an action for the modal dialog that the caller is about to open: the zero-delay
// timer fires once the dialog's own event loop runs.
inline void OnNextModal(std::function<void(QWidget*)> action)
{
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            ADD_FAILURE() << "no modal dialog is open";
            return;
        }
        action(modal);
    });
}

// The start of the year whose 1 August ends this edition ("2023-24" gives 2024).
inline int EditionEndYear()
{
    const std::string year = SchoolYear;
    return 2000 + std::stoi(year.substr(year.size() - 2));
}
