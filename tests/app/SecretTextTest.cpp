// SecretTextTest.cpp -- the window's copies of the password are wiped where they are stored.
#include "app/SecretText.h"

#include <QLineEdit>
#include <gtest/gtest.h>

TEST(SecretText, WipeReachesEveryCopySharingTheBuffer)
{
    QLineEdit field;
    field.setEchoMode(QLineEdit::Password);
    field.setText(QString::fromUtf8("hemmelig \xC3\xA6\xC3\xB8\xC3\xA5"));
    QString typed = field.text();
    const QString handedOn = typed; // shares the buffer, as the value the login returns would
    const QChar* stored = typed.constData();
    const qsizetype length = typed.size();

    WipeText(typed);

    EXPECT_TRUE(typed.isEmpty());
    ASSERT_EQ(handedOn.constData(), stored);
    for (qsizetype i = 0; i < length; ++i) {
        EXPECT_EQ(stored[i], QChar(u'\0')) << "character " << i;
    }
}

TEST(SecretText, LiteralsAndEmptyTextsAreLeftAlone)
{
    QString literal = QStringLiteral("fast tekst");
    const QString copy = literal;
    WipeText(literal); // read-only data: writing it would crash
    EXPECT_TRUE(literal.isEmpty());
    EXPECT_EQ(copy, QStringLiteral("fast tekst"));

    QString empty;
    WipeText(empty);
    EXPECT_TRUE(empty.isNull());
}

TEST(SecretText, BytesAreTheUtf8OfTheText)
{
    const TSecretBytes secret(QString::fromUtf8("L\xC3\xA6rer 2024"));
    EXPECT_EQ(secret.Bytes(), "L\xC3\xA6rer 2024");
}
