// NorwegianTexts.h -- Qt's own texts (standard buttons, file and folder dialogs) in Norwegian bokmål.
#pragma once

#include <QString>
#include <QTranslator>

class QCoreApplication;

// Qt ships no bokmål translation of its own texts, so the program carries the ones its windows
// show, in one table. Texts outside the table fall through to the next translator.
class TNorwegianTranslator : public QTranslator
{
    Q_OBJECT

public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Installs Qt's translation of its texts for the user's locale where the file exists, then the
// table above, which takes precedence.
void InstallNorwegianTexts(QCoreApplication& app);

// A message text as the window shows it (platform::ShownMessage, as larkot-cli shows it): the
// "\n\r" pairs (and a lone "\r") of the program's texts are one line break each; control, bidi
// and invisible characters and stray bytes are visible escapes.
QString MessageText(const std::string& text);
