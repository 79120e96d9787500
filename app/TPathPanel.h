// TPathPanel.h -- one panel of the main window: a box with two path rows (label, field, browse button) and its action
// button.
#pragma once

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TAnchors;

// One row of a panel inside its box. Every row has its label at the left edge, its field and
// its browse button in the same columns and of the same size; the rows differ in their tops.
// The field is named "txt" and the button "btn" followed by the row's role.
struct TPathRowDesign
{
    const char* Role; // "FileToEncrypt": txtFileToEncrypt, btnFileToEncrypt
    const char* LabelName;
    const char* Caption; // with the '&' of the field's mnemonic
    int LabelTop;
    int FieldTop;
    int BrowseTop;
    const char* Chooses; // what the browse button chooses: its tooltip and accessible name
};

// A panel: its box at the left of the window's client area, the action button at the right of
// the box, the source row above the folder row.
struct TPathPanelDesign
{
    const char* BoxName;
    const char* Caption;
    int Top; // of the box in the client area
    const char* ActionName;
    const char* ActionCaption;
    int ActionTop;
    TPathRowDesign Source;
    TPathRowDesign Folder;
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
