// TElidedLabel.cpp -- a one-line label for a path, elided in the middle.
#include "app/TElidedLabel.h"

#include <QFontMetrics>
#include <algorithm>

namespace {

// What the label asks of a layout at most: a long path is elided, not given the window's width.
constexpr int PreferredWidth = 320;

} // namespace

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText); // a file name, never markup
    setMinimumWidth(10);
}

void TElidedLabel::SetFullText(const QString& text)
{
    FFull = text;
    setToolTip(text);
    setAccessibleDescription(text);
    Elide();
}

QSize TElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int whole = fontMetrics().horizontalAdvance(FFull) + margins.left() + margins.right() + 2 * margin();
    return {std::max(minimumWidth(), std::min(whole, PreferredWidth)), QLabel::sizeHint().height()};
}

QSize TElidedLabel::minimumSizeHint() const { return {minimumWidth(), QLabel::minimumSizeHint().height()}; }

void TElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Elide();
}

void TElidedLabel::Elide()
{
    const int room = contentsRect().width();
    const QString shown =
        fontMetrics().horizontalAdvance(FFull) <= room ? FFull : fontMetrics().elidedText(FFull, Qt::ElideMiddle, room);
    if (shown != text()) {
        setText(shown);
    }
}
