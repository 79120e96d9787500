// TPathPanel.h -- one panel of the main window: a box with two path rows (label, field, browse button) and its action
// button.
#pragma once

#include <QPoint>
#include <QRect>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TAnchors;

// One row of a panel, at its design geometry inside the box.
struct TPathRowDesign
{
    const char* LabelName;
    const char* Caption; // with the '&' of the field's mnemonic
    QPoint LabelAt;
    const char* FieldName;
    QRect Field;
    const char* BrowseName;
    QRect Browse;
    const char* Chooses; // what the browse button chooses: its tooltip and accessible name
};

struct TPathPanelDesign
{
    const char* BoxName;
    const char* Caption;
    int Top; // of the box in the window's client area
    TPathRowDesign Source;
    TPathRowDesign Folder;
    const char* ActionName;
    const char* ActionCaption;
    QRect Action;
};

struct TPathRow
{
    QLabel* Label = nullptr;
    QLineEdit* Field = nullptr;
    QPushButton* Browse = nullptr;
};

// The controls of a panel. The box and its fields widen with the client area; the buttons keep
// their distance to its right edge. Each field is its label's buddy and is named by the label's
// text for screen readers, takes drops (its window decides what they set), and Enter in it
// presses the action button. The caption is bold, every control inside uses the normal weight.
struct TPathPanel
{
    // Builds the box in `client`, whose controls `clientAnchors` keeps in place.
    static TPathPanel Build(QWidget* client, TAnchors& clientAnchors, const TPathPanelDesign& design);

    QGroupBox* Box = nullptr;
    TPathRow Source;
    TPathRow Folder;
    QPushButton* Action = nullptr;
};
