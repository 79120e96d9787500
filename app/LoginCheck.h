// LoginCheck.h -- whether the window's login still holds: the hash in effect may change under a
// running window (a new school year's password rolled out by the school's IT).
#pragma once

#include <QString>

// Run before each operation. When the hash in effect is no longer the one the window logged in
// with, says so and asks for the password again; true when the operation may go on, `password`
// then being the one of the new login (the old one wiped). A window without a recorded login
// (one made by a test) goes on.
bool ConfirmLoginStillInEffect(QString& password);
