// ZipExceptions.h -- the ZIP engine's exception classes and the one table of their texts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Exception.h"

// Numbers of the engine's texts. The numbered ones are also the MessageID that the reader's
// HandleMessage passes on; the others are texts of exceptions only.
enum TZipText : int {
    ztUserCanceledSetDestDir = 178,
    ztIndexOutOfRange = 179, // "%d" is the index
    ztUserAborted = 181,
    ztIncompleteZip = 182,
    ztNotAValidZip = 183,
    ztUserCanceledZipName = 186,
    ztPrematureEnd = 194,
    ztReplaceExistingFile = 195,
    ztFileExistsAlert = 196,
    ztUnknownCompressionMethod = 197,
    ztZipError = 198,
    ztLargerThanUncompressed = 199,
    ztCantWriteUCF = 207,
    ztFileSizeChanged = 208,
    ztNotEnoughRoom = 1001,
    ztZLibError = 1002,
    ztUserCanceledZip = 1003,
    ztListIndexOutOfBounds = 1101, // "%d" is the index
    ztDuplicateObject = 1102,
    ztCannotPutSorted = 1103,
};

// The text of a number; empty for a number the table does not hold.
std::string ZipText(int textId);
// The text with its "%d" replaced by value.
std::string ZipTextFormat(int textId, int64_t value);

// Base of the engine's own failures. The message is the fixed text; a system or library reason
// (errno, a zlib code) is kept beside it, not mixed into it.
class EZipException : public platform::Exception
{
public:
    explicit EZipException(int textId, int systemError = 0);
    EZipException(int textId, const std::string& message, int systemError = 0);
    int TextId() const { return FTextId; }
    int SystemError() const { return FSystemError; }

private:
    int FTextId;
    int FSystemError;
};

class EBadZipFile : public EZipException
{
public:
    using EZipException::EZipException;
};

class EIncompleteZip : public EZipException
{
public:
    using EZipException::EZipException;
};

class ENotAZipFile : public EZipException
{
public:
    using EZipException::EZipException;
};

class EFatalUnzipError : public EZipException
{
public:
    using EZipException::EZipException;
};

class EUserCanceled : public EZipException
{
public:
    using EZipException::EZipException;
};

class EBiggerThanUncompressed : public EZipException
{
public:
    using EZipException::EZipException;
};

class ENotEnoughRoom : public EZipException
{
public:
    using EZipException::EZipException;
};

class ECantWriteUCF : public EZipException
{
public:
    using EZipException::EZipException;
};

class ECanceledUnzipToBuffer : public EZipException
{
public:
    using EZipException::EZipException;
};

class EConfigFileSaveError : public EZipException
{
public:
    using EZipException::EZipException;
};

// zlib failures; the message is the table's text, the zlib return code is kept beside it.
class EZLibError : public platform::Exception
{
public:
    explicit EZLibError(int zlibCode = 0, int textId = ztZLibError);
    int ZLibCode() const { return FZLibCode; }
    int TextId() const { return FTextId; }

private:
    int FZLibCode;
    int FTextId;
};

class EZCompressionError : public EZLibError
{
public:
    using EZLibError::EZLibError;
};

class EZDecompressionError : public EZLibError
{
public:
    using EZLibError::EZLibError;
};

// The list error of the entry lists and of the indexed properties.
class EListError : public platform::Exception
{
public:
    explicit EListError(int textId);
    EListError(int textId, int64_t index); // for the texts with "%d"
    int TextId() const { return FTextId; }

private:
    int FTextId;
};
