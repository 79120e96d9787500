// TLaunchHandover.cpp -- the files of launches opened together, handed to the first on the session bus.
#include "app/TLaunchHandover.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QMetaObject>
#include <QThread>
#include <unistd.h>

namespace {

// The holder answers on a thread of its own at once; a bus that takes longer than this is
// stuck, and the launch then works alone.
constexpr int CallTimeoutMs = 10000;
// A holder may give the name up between our attempt to take it and our call: each round tries
// both again.
constexpr int Rounds = 3;

} // namespace

std::optional<QString> TLaunchReceiver::Take()
{
    const std::lock_guard lock(FMutex);
    if (FFiles.isEmpty()) {
        return std::nullopt;
    }
    return FFiles.takeFirst();
}

QString LoginKey(const std::string& hashInEffect)
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString("zervalarkot login\n" + hashInEffect),
                                                        QCryptographicHash::Sha256)
                                   .toHex());
}

bool TLaunchReceiver::Open(const QString& file, const QString& login)
{
    // The session bus is the user's own, but a bus lets root in too: only the user's own
    // launches hand files to this one.
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    ask << message().service();
    const QDBusReply<uint> uid = connection().call(ask, QDBus::Block, CallTimeoutMs);
    if (!uid.isValid() || uid.value() != ::getuid()) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not a launch of this user"));
        return false;
    }
    if (!file.startsWith(QLatin1Char('/'))) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("the file must be an absolute path"));
        return false;
    }
    if (login != FLogin) {
        return false;
    }
    const std::lock_guard lock(FMutex);
    FFiles.append(file);
    return true;
}

TLaunchHandover::TLaunchHandover(QDBusConnection bus, QString login) : FBus(std::move(bus)), FLogin(std::move(login)) {}

TLaunchHandover::~TLaunchHandover()
{
    ReleaseName();
    if (FThread) {
        FThread->quit();
        FThread->wait();
        delete FReceiver; // its thread has ended
    }
}

TLaunchHandover::TRole TLaunchHandover::Begin(const QString& file)
{
    FRole = TRole::Alone;
    if (!FBus.isConnected() || !FBus.interface()) {
        return FRole;
    }
    for (int round = 0; round < Rounds; ++round) {
        if (TakeName()) {
            return FRole = TRole::First;
        }
        if (HandTo(file)) {
            return FRole = TRole::HandedOver;
        }
    }
    return FRole;
}

bool TLaunchHandover::TakeName()
{
    if (!FThread) {
        FThread = std::make_unique<QThread>();
        FThread->setObjectName(QStringLiteral("launch handover"));
        FReceiver = new TLaunchReceiver(FLogin);
        FReceiver->moveToThread(FThread.get());
        FThread->start();
    }
    // The object first, so that a call that comes as soon as the name is ours finds it.
    if (!FBus.registerObject(QString::fromLatin1(ObjectPath), FReceiver, QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        FBus.interface()->registerService(QString::fromLatin1(ServiceName), QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    FHoldsName = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    if (!FHoldsName) {
        FBus.unregisterObject(QString::fromLatin1(ObjectPath));
    }
    return FHoldsName;
}

bool TLaunchHandover::HandTo(const QString& file)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(ServiceName), QString::fromLatin1(ObjectPath),
                                       QString::fromLatin1(InterfaceName), QStringLiteral("Open"));
    call << file << FLogin;
    const QDBusReply<bool> reply = FBus.call(call, QDBus::Block, CallTimeoutMs);
    return reply.isValid() && reply.value();
}

void TLaunchHandover::ReleaseName()
{
    if (!FHoldsName) {
        return;
    }
    FHoldsName = false;
    // The bus routes no call to this launch once the reply to the release is here; the calls it
    // routed before reach the receiver first, and the empty call queued behind them returns
    // once they are answered.
    FBus.interface()->unregisterService(QString::fromLatin1(ServiceName));
    QMetaObject::invokeMethod(
        FReceiver, [] {}, Qt::BlockingQueuedConnection);
    FBus.unregisterObject(QString::fromLatin1(ObjectPath));
}

std::optional<QString> TLaunchHandover::Next()
{
    if (FRole != TRole::First) {
        return std::nullopt;
    }
    if (std::optional<QString> file = FReceiver->Take()) {
        return file;
    }
    ReleaseName();
    return FReceiver->Take();
}

bool TOpenOnceUserInterface::OpenDocument(const std::string& target)
{
    if (FOpened.contains(target)) {
        return true;
    }
    const bool opened = FNext.OpenDocument(target);
    if (opened) {
        FOpened.insert(target);
    }
    return opened;
}
