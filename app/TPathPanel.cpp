// TPathPanel.cpp -- building a panel of the main window from its design.
#include "app/TPathPanel.h"

#include "app/LarkotFonts.h"
#include "app/TAnchors.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>

namespace {

// The design geometry, at 96 dots per inch; the box in the client area, the rest in the box.
constexpr int BoxLeft = 4;
// The inner controls are also laid out against this width, so the columns below hold only for a
// box of 790.
constexpr int BoxWidth = 790;
constexpr int BoxHeight = 78;
constexpr int LabelLeft = 10;
// The columns are tied to one another: the field ends at 128 + 532 = 660, the browse button runs
// from 663 to 693, and the action button from 699 to 782, which leaves 8 of the box's 790 at the
// right. Widening one means shifting those after it.
constexpr QRect FieldAt(int top) { return {128, top, 532, 21}; }
constexpr QRect BrowseAt(int top) { return {663, top, 30, 21}; }
constexpr QRect ActionAt(int top) { return {699, top, 83, 25}; }

QLabel* MakeLabel(QWidget* box, const TPathRowDesign& row)
{
    auto* label = new QLabel(QString::fromUtf8(row.Caption), box);
    label->setObjectName(QString::fromLatin1(row.LabelName));
    label->setFont(TahomaFont(11));
    label->move(LabelLeft, row.LabelTop);
    // Sized after the font is set, since the size follows from the text in that font. A plain move
    // is enough here because the label stays at the left edge, so it needs no anchors.
    label->adjustSize();
    return label;
}

QLineEdit* MakeField(TAnchors& anchors, QWidget* box, const TPathRowDesign& row)
{
    auto* field = new QLineEdit(box);
    field->setObjectName(QStringLiteral("txt") + QString::fromLatin1(row.Role));
    field->setFont(TahomaFont(11));
    anchors.Stretch(field, FieldAt(row.FieldTop));
    return field;
}

QPushButton* MakeButton(TAnchors& anchors, QWidget* box, const QString& name, const QString& caption,
                        const QRect& design)
{
    auto* button = new QPushButton(caption, box);
    button->setObjectName(name);
    button->setFont(TahomaFont(11));
    anchors.Move(button, design);
    return button;
}

QPushButton* MakeBrowse(TAnchors& anchors, QWidget* box, const TPathRowDesign& row)
{
    return MakeButton(anchors, box, QStringLiteral("btn") + QString::fromLatin1(row.Role), QStringLiteral("..."),
                      BrowseAt(row.BrowseTop));
}

// Needs the row's label, field and browse button and the shared action button to exist already, so
// Build calls it last.
void Connect(const TPathRow& row, const TPathRowDesign& design, QPushButton* action)
{
    // Without a buddy the '&' in the caption would give no working shortcut; with it the mnemonic
    // moves the focus to the field.
    row.Label->setBuddy(row.Field);
    // Works on a copy, because remove changes the string in place and the label must keep its '&'.
    // A caption "&Fil" gives the name "Fil".
    row.Field->setAccessibleName(QString(row.Label->text()).remove(QLatin1Char('&')));
    row.Browse->setAccessibleName(QString::fromUtf8(design.Chooses));
    row.Browse->setToolTip(QString::fromUtf8(design.Chooses));
    // Goes through click, so Enter does nothing while the action button is disabled.
    QObject::connect(row.Field, &QLineEdit::returnPressed, action, &QPushButton::click);
    row.Field->setAcceptDrops(true);
}

} // namespace

// The controls are children of the client or of the box, so Qt deletes them with their parent. The
// returned struct holds plain pointers, which are good only as long as those widgets live.
TPathPanel TPathPanel::Build(QWidget* client, TAnchors& clientAnchors, const TPathPanelDesign& design)
{
    TPathPanel panel;
    panel.Box = new QGroupBox(QString::fromUtf8(design.Caption), client);
    panel.Box->setObjectName(QString::fromLatin1(design.BoxName));
    panel.Box->setFont(TahomaFont(11, true)); // the caption only: every control inside sets its own font
    panel.Box->resize(BoxWidth, BoxHeight);
    clientAnchors.Stretch(panel.Box, QRect(BoxLeft, design.Top, BoxWidth, BoxHeight));

    // The row rectangles are relative to the box, not to the client area, so the box gets anchors
    // of its own. They are not deleted here and go on working after Build returns.
    auto* anchors = new TAnchors(panel.Box, BoxWidth);
    // Qt's default tab order is the order of creation: both fields, then both browse buttons, then
    // the action button. Reordering these lines changes how Tab moves through the panel.
    panel.Source.Label = MakeLabel(panel.Box, design.Source);
    panel.Folder.Label = MakeLabel(panel.Box, design.Folder);
    panel.Source.Field = MakeField(*anchors, panel.Box, design.Source);
    panel.Folder.Field = MakeField(*anchors, panel.Box, design.Folder);
    panel.Source.Browse = MakeBrowse(*anchors, panel.Box, design.Source);
    panel.Folder.Browse = MakeBrowse(*anchors, panel.Box, design.Folder);
    panel.Action = MakeButton(*anchors, panel.Box, QString::fromLatin1(design.ActionName),
                              QString::fromUtf8(design.ActionCaption), ActionAt(design.ActionTop));

    Connect(panel.Source, design.Source, panel.Action);
    Connect(panel.Folder, design.Folder, panel.Action);
    return panel;
}
