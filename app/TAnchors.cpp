// TAnchors.cpp -- right-edge anchoring of fixed-position controls.
#include "app/TAnchors.h"

#include <QEvent>
#include <QWidget>

// The filter lets this object see the parent's resizes without the parent having to forward them.
TAnchors::TAnchors(QWidget* parent, int designWidth) : QObject(parent), FParent(parent), FDesignWidth(designWidth)
{
    parent->installEventFilter(this);
}

void TAnchors::Stretch(QWidget* control, const QRect& design)
{
    FControls.push_back({control, design, true});
    Place(FControls.back());
}

void TAnchors::Move(QWidget* control, const QRect& design)
{
    FControls.push_back({control, design, false});
    Place(FControls.back());
}

// The base class answers false, so the parent still handles the resize itself.
bool TAnchors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FParent && event->type() == QEvent::Resize) {
        for (const TAnchored& anchored : FControls) {
            Place(anchored);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Works from the design rectangle, not the current one, so repeated resizes add up no error. With
// a design width of 400 and a parent 450 wide, grow is 50: a stretched control 100 wide becomes
// 150, a moved one at 300 goes to 350.
void TAnchors::Place(const TAnchored& anchored) const
{
    const int grow = FParent->width() - FDesignWidth;
    QRect r = anchored.Design;
    if (anchored.Stretched) {
        r.setWidth(r.width() + grow);
    } else {
        r.moveLeft(r.left() + grow);
    }
    anchored.Control->setGeometry(r);
}
