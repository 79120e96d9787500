// UserInterface.h -- the only door from the engine and the package code to the desktop.
#pragma once

#include "platform/ScopedOverride.h"

#include <string>

namespace platform {

// Message box style flags and answers, with the Windows numbers.
constexpr int MB_OK = 0x00;
constexpr int MB_OKCANCEL = 0x01;
constexpr int MB_YESNOCANCEL = 0x03;
constexpr int MB_YESNO = 0x04;
constexpr int MB_ICONERROR = 0x10;
constexpr int MB_ICONQUESTION = 0x20;
constexpr int MB_ICONWARNING = 0x30;
constexpr int MB_ICONINFORMATION = 0x40;
// The second button (No, Cancel) is the default one that Enter presses.
constexpr int MB_DEFBUTTON2 = 0x100;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class TUserInterface
{
public:
    virtual ~TUserInterface() = default;
    // A modal message box; answers IDOK, IDYES, IDNO or IDCANCEL.
    virtual int MessageBox(const std::string& text, const std::string& caption, int flags) = 0;
    // Dispatches the pending window messages; true when a quit request was seen.
    virtual bool PumpMessages() = 0;
    // Opens a document, folder or web address with the desktop's open action.
    virtual bool OpenDocument(const std::string& target) = 0;
};

// The interface in use; a silent one (answers OK/No, opens nothing) until one is installed.
TUserInterface& UserInterface();

// Installs an interface for the life of this object, then puts the previous one back.
class TScopedUserInterface : public TScopedOverride<TUserInterface*>
{
public:
    explicit TScopedUserInterface(TUserInterface& ui);
};

} // namespace platform
