// TAnchors.h -- keeps controls pinned to their parent's right edge as the parent widens.
#pragma once

#include <QObject>
#include <QRect>
#include <vector>

class QWidget;

// Controls are placed at their design geometry for a parent of the design width; when the
// parent is resized, a stretched control keeps its left and right margins (anchored left, top
// and right), a moved one keeps its size and right margin (anchored top and right).
class TAnchors : public QObject
{
    Q_OBJECT

public:
    TAnchors(QWidget* parent, int designWidth);

    void Stretch(QWidget* control, const QRect& design);
    void Move(QWidget* control, const QRect& design);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TAnchored
    {
        QWidget* Control;
        QRect Design;
        bool Stretched;
    };
    void Place(const TAnchored& anchored) const;

    QWidget* FParent;
    int FDesignWidth;
    std::vector<TAnchored> FControls;
};
