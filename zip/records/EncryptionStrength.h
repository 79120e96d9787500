// EncryptionStrength.h -- the encryption an entry's flags and extra fields name.
#pragma once

enum TEncryptionStrength {
    esPKStandard,
    esAES128,
    esAES192,
    esAES256,
};
