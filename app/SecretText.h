// SecretText.h -- the login password in the window's memory: copies that are wiped when they go.
#pragma once

#include <QString>
#include <string>

// Overwrites the characters of `text` where they are stored, and empties it. Qt shares a string's
// buffer between its copies, so every copy that still shares it (the login field's own text, the
// value a caller was handed) is wiped with it; copies with a buffer of their own are not.
void WipeText(QString& text);

// The password's UTF-8 bytes for one package operation, wiped when the operation is done.
class TSecretBytes
{
public:
    explicit TSecretBytes(const QString& text);
    ~TSecretBytes();
    TSecretBytes(const TSecretBytes&) = delete;
    TSecretBytes& operator=(const TSecretBytes&) = delete;

    const std::string& Bytes() const { return FBytes; }

private:
    std::string FBytes;
};
