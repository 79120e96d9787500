// TPathPanel.cpp -- building a panel of the main window from its design.
#include "app/TPathPanel.h"

#include "app/LarkotFonts.h"
#include "app/TAnchors.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int DesignBoxWidth = 790;
constexpr int DesignBoxHeight = 78;

QLabel* MakeLabel(QWidget* box, const TPathRowDesign& row)
{
    auto* label = new QLabel(QString::fromUtf8(row.Caption), box);
    label->setObjectName(QString::fromLatin1(row.LabelName));
    label->setFont(TahomaFont(11));
    label->move(row.LabelAt);
    label->adjustSize();
    return label;
}

QLineEdit* MakeField(TAnchors& anchors, QWidget* box, const TPathRowDesign& row)
{
    auto* field = new QLineEdit(box);
    field->setObjectName(QString::fromLatin1(row.FieldName));
    field->setFont(TahomaFont(11));
    anchors.Stretch(field, row.Field);
    return field;
}

QPushButton* MakeButton(TAnchors& anchors, QWidget* box, const char* name, const QString& caption, const QRect& design)
{
    auto* button = new QPushButton(caption, box);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(TahomaFont(11));
    anchors.Move(button, design);
    return button;
}

void Connect(const TPathRow& row, const TPathRowDesign& design, QPushButton* action)
{
    row.Label->setBuddy(row.Field);
    row.Field->setAccessibleName(QString(row.Label->text()).remove(QLatin1Char('&')));
    row.Browse->setAccessibleName(QString::fromUtf8(design.Chooses));
    row.Browse->setToolTip(QString::fromUtf8(design.Chooses));
    QObject::connect(row.Field, &QLineEdit::returnPressed, action, &QPushButton::click);
    row.Field->setAcceptDrops(true);
}

} // namespace

TPathPanel TPathPanel::Build(QWidget* client, TAnchors& clientAnchors, const TPathPanelDesign& design)
{
    TPathPanel panel;
    panel.Box = new QGroupBox(QString::fromUtf8(design.Caption), client);
    panel.Box->setObjectName(QString::fromLatin1(design.BoxName));
    panel.Box->setFont(TahomaFont(11, true)); // the caption only: every control inside sets its own font
    panel.Box->resize(DesignBoxWidth, DesignBoxHeight);
    clientAnchors.Stretch(panel.Box, QRect(4, design.Top, DesignBoxWidth, DesignBoxHeight));

    auto* anchors = new TAnchors(panel.Box, DesignBoxWidth);
    panel.Source.Label = MakeLabel(panel.Box, design.Source);
    panel.Folder.Label = MakeLabel(panel.Box, design.Folder);
    panel.Source.Field = MakeField(*anchors, panel.Box, design.Source);
    panel.Folder.Field = MakeField(*anchors, panel.Box, design.Folder);
    panel.Source.Browse =
        MakeButton(*anchors, panel.Box, design.Source.BrowseName, QStringLiteral("..."), design.Source.Browse);
    panel.Folder.Browse =
        MakeButton(*anchors, panel.Box, design.Folder.BrowseName, QStringLiteral("..."), design.Folder.Browse);
    panel.Action =
        MakeButton(*anchors, panel.Box, design.ActionName, QString::fromUtf8(design.ActionCaption), design.Action);

    Connect(panel.Source, design.Source, panel.Action);
    Connect(panel.Folder, design.Folder, panel.Action);
    return panel;
}
