// TElidedLabel.h -- a one-line label for a path: elided in the middle when it does not fit, the
// whole text in its tooltip and its accessible description.
#pragma once

#include <QLabel>
#include <QString>

class TElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    // The whole text; text() answers what fits the label's width, "…" in the middle.
    void SetFullText(const QString& text);
    const QString& FullText() const { return FFull; }

    // Never wider than the text, and never asking for more room than a short name.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString FFull;
};
