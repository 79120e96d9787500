// TLaunchHandover.h -- one login for the files a user opens together: a launch that finds a
// launch of the same user already running hands its file over on the session bus, and the first
// works through them one after another.
#pragma once

#include "platform/UserInterface.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class QThread;
class TLaunchReceiver;

// What the handover compares of two launches' logins: a digest of the password hash in effect,
// so that the hash itself never goes on the bus.
QString LoginKey(const std::string& hashInEffect);

class TLaunchHandover
{
public:
    // The well-known name of the launch that takes the files, and its object.
    static constexpr const char* ServiceName = "no.zerva.Larkot";
    static constexpr const char* ObjectPath = "/no/zerva/Larkot";
    static constexpr const char* InterfaceName = "no.zerva.Larkot.Launch";

    enum class TRole {
        Alone,      // no session bus (or it failed us): the launch works by itself, as without one
        First,      // this launch holds the name: it logs in and takes the files handed to it
        HandedOver, // a running launch of the user's took the file: this one has nothing to do
    };

    // `bus` is the user's session bus (QDBusConnection::sessionBus()), or a test's own. `login`
    // stands for the password hash in effect (LoginKey): files pass only between launches with
    // the same one, so that a copy of last year's program with last year's settings beside it
    // never hands its package to this year's login, nor takes this year's.
    explicit TLaunchHandover(QDBusConnection bus, QString login = {});
    TLaunchHandover(const TLaunchHandover&) = delete;
    TLaunchHandover& operator=(const TLaunchHandover&) = delete;
    // Gives the name back; files handed in and not taken by Next are dropped.
    ~TLaunchHandover();

    // Takes the name, or hands `file` (an absolute path) to the launch that holds it. A launch
    // that gives the name up just as the file comes is tried again, then the name taken.
    TRole Begin(const QString& file);
    TRole Role() const { return FRole; }

    // The next file handed in, in the order they came. With none waiting the name is given up,
    // and what reached this launch before that still comes; then nothing.
    std::optional<QString> Next();

private:
    bool TakeName();
    // True when the holder of the name answered that it took the file.
    bool HandTo(const QString& file);
    void ReleaseName();

    QDBusConnection FBus;
    QString FLogin;
    TRole FRole = TRole::Alone;
    bool FHoldsName = false;
    std::unique_ptr<QThread> FThread; // answers the calls while the main thread works or waits
    TLaunchReceiver* FReceiver = nullptr;
};

// The object on the bus: it answers Open on its own thread and keeps the files for Next.
class TLaunchReceiver : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "no.zerva.Larkot.Launch")

public:
    explicit TLaunchReceiver(QString login) : FLogin(std::move(login)) {}
    // The files handed in and not yet taken, oldest first.
    std::optional<QString> Take();

public slots:
    // A launch of the same user and the same login hands its file over; answers true when it was
    // taken, false for another login (that launch then works alone). A caller of another user
    // (root can reach a user's bus), or a path that is not absolute, is refused.
    Q_SCRIPTABLE bool Open(const QString& file, const QString& login);

private:
    const QString FLogin;
    std::mutex FMutex;
    QStringList FFiles;
};

// Opens each folder once while the files handed over are worked through: packages decrypted into
// one folder show it in one file manager window, not one per package. The rest goes through.
class TOpenOnceUserInterface : public platform::TUserInterface
{
public:
    explicit TOpenOnceUserInterface(platform::TUserInterface& next) : FNext(next) {}
    int MessageBox(const std::string& text, const std::string& caption, int flags) override
    {
        return FNext.MessageBox(text, caption, flags);
    }
    bool PumpMessages() override { return FNext.PumpMessages(); }
    bool OpenDocument(const std::string& target) override;

private:
    platform::TUserInterface& FNext;
    std::set<std::string> FOpened;
};
