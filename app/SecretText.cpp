// SecretText.cpp -- wiping with OPENSSL_cleanse, which the compiler may not leave out.
#include "app/SecretText.h"

#include "package/Secret.h"

#include <QByteArray>
#include <openssl/crypto.h>

void WipeText(QString& text)
{
    // A string built from a literal points at read-only data: there is nothing secret to wipe.
    if (text.data_ptr().d_ptr() != nullptr && !text.isEmpty()) {
        OPENSSL_cleanse(const_cast<QChar*>(text.constData()), static_cast<size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

TSecretBytes::TSecretBytes(const QString& text)
{
    QByteArray utf8 = text.toUtf8(); // a buffer of its own, wiped below
    FBytes.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
}

TSecretBytes::~TSecretBytes() { WipeSecret(FBytes); }
