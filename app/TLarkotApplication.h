// TLarkotApplication.h -- the application object, home of the general error report.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <utility>

class TLarkotApplication : public QApplication
{
    Q_OBJECT

public:
    TLarkotApplication(int& argc, char** argv);

    // The title that captions the general error report (the window titles are the windows' own).
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }

    // Delivers every event. An exception escaping an event handler ends that handler only: its
    // text is shown by ShowException and the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;

    // The general error report itself: the exception's text in an error box, through
    // platform::UserInterface(), captioned with the application's title.
    static void ShowException(const std::exception& error);

private:
    QString FTitle = QStringLiteral("Zerva Larkot");
};

// Wraps a handler of ours for connect(): what escapes it goes to the general error report at
// once. Qt's own libraries are built without exception support, so an exception that unwound
// through them on its way to notify() would skip their clean-up.
template <class THandler> auto ReportingExceptions(THandler handler)
{
    return [handler = std::move(handler)]() {
        try {
            handler();
        } catch (const std::exception& error) {
            TLarkotApplication::ShowException(error);
        }
    };
}
