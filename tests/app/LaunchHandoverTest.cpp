// LaunchHandoverTest.cpp -- the handover of a launch's file on a private session bus of the test's own.
#include "app/TLaunchHandover.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/types.h>

namespace {

using TRole = TLaunchHandover::TRole;

// A dbus-daemon of the test's own with its session configuration, ended with the test.
class LaunchHandoverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A machine without dbus-daemon skips the tests of this fixture rather than failing them.
        // The skip returns from SetUp at once, so FDaemon and FConnections stay 0 and TearDown,
        // which still runs, finds nothing to undo.
        if (!testing_support::HaveProgram("dbus-daemon")) {
            GTEST_SKIP() << "dbus-daemon is missing";
        }
        // With --fork the command returns while the daemon runs on in the background. Both the
        // address and the process id go to descriptor 1, so they arrive together in Output.
        const auto started =
            testing_support::Run({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
        ASSERT_EQ(started.ExitCode, 0) << started.Error;
        std::istringstream lines(started.Output);
        std::string address;
        // Reads two words, the address first. An id that cannot be read leaves FDaemon at 0, which
        // the assertion below catches and TearDown takes as no daemon.
        lines >> address >> FDaemon;
        ASSERT_FALSE(address.empty());
        ASSERT_GT(FDaemon, 0);
        FAddress = QString::fromStdString(address);
    }
    void TearDown() override
    {
        // The names are rebuilt from their numbers, so the count alone is enough to release each
        // connection, and this happens before the daemon is ended.
        for (int i = 0; i < FConnections; ++i) {
            QDBusConnection::disconnectFromBus(Name(i));
        }
        // The test for 0 matters: kill with process id 0 would signal the test's own process
        // group.
        if (FDaemon > 0) {
            ::kill(FDaemon, SIGTERM);
        }
    }

    // A connection of its own, as each launch is a process with its own.
    QDBusConnection Connect()
    {
        // Qt hands back the existing connection when a name is used again, so the number goes up
        // with each call: handover-test-0, then handover-test-1.
        const QString name = Name(FConnections++);
        QDBusConnection bus = QDBusConnection::connectToBus(FAddress, name);
        EXPECT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        return bus;
    }

    static QString Name(int i) { return QStringLiteral("handover-test-%1").arg(i); }

    QString FAddress;
    pid_t FDaemon = 0;
    // Counts the names given out, and is also the number of the next one.
    int FConnections = 0;
};

TEST_F(LaunchHandoverTest, TheFirstLaunchTakesTheOthersFilesInOrderThenGivesTheNameUp)
{
    TLaunchHandover first(Connect());
    ASSERT_EQ(first.Begin(QStringLiteral("/home/lærer/a.zervalarkot")), TRole::First);
    // Each sender ends with its turn of the loop, so the files must outlast the objects that sent
    // them. The paths hold a letter outside ASCII and a space, which must come through the bus
    // unchanged.
    for (const char* file : {"/home/lærer/b.zervalarkot", "/srv/rapport 2.docx", "/home/lærer/c.zervalarkot"}) {
        TLaunchHandover other(Connect());
        EXPECT_EQ(other.Begin(QString::fromUtf8(file)), TRole::HandedOver) << file;
        EXPECT_FALSE(other.Next()) << "a launch that handed its file over has nothing to do";
    }
    EXPECT_EQ(first.Next(), QStringLiteral("/home/lærer/b.zervalarkot"));
    EXPECT_EQ(first.Next(), QStringLiteral("/srv/rapport 2.docx"));
    EXPECT_EQ(first.Next(), QStringLiteral("/home/lærer/c.zervalarkot"));
    // This empty answer also ends the hold on the name: below, a new launch becomes First although
    // this object still exists.
    EXPECT_FALSE(first.Next());

    // The name is free again: the next launch opened is a first one, and gets what comes after it.
    TLaunchHandover later(Connect());
    EXPECT_EQ(later.Begin(QStringLiteral("/home/lærer/d.zervalarkot")), TRole::First);
    TLaunchHandover after(Connect());
    EXPECT_EQ(after.Begin(QStringLiteral("/home/lærer/e.zervalarkot")), TRole::HandedOver);
    EXPECT_EQ(later.Next(), QStringLiteral("/home/lærer/e.zervalarkot"));
    EXPECT_FALSE(later.Next());
    // The file sent after the name was given up went to the new holder, not here.
    EXPECT_FALSE(first.Next());
}

TEST_F(LaunchHandoverTest, TheNameGoesWithTheLaunchThatHeldIt)
{
    {
        // Here the name is freed by the end of the object, with a file still waiting, and not by
        // an empty Next.
        TLaunchHandover first(Connect());
        ASSERT_EQ(first.Begin(QStringLiteral("/a.zervalarkot")), TRole::First);
        TLaunchHandover other(Connect());
        ASSERT_EQ(other.Begin(QStringLiteral("/b.zervalarkot")), TRole::HandedOver);
        // The login was cancelled: the launch ends with a file it never took.
    }
    TLaunchHandover next(Connect());
    EXPECT_EQ(next.Begin(QStringLiteral("/c.zervalarkot")), TRole::First);
    EXPECT_FALSE(next.Next()) << "the file of the ended launch does not come back";
}

TEST_F(LaunchHandoverTest, ARelativePathIsRefusedAndNotTaken)
{
    TLaunchHandover first(Connect());
    ASSERT_EQ(first.Begin(QStringLiteral("/a.zervalarkot")), TRole::First);
    // The message is built by hand, so the answer comes from the receiving side's own check of the
    // path and not from a sender's Begin.
    QDBusMessage call = QDBusMessage::createMethodCall(TLaunchHandover::ServiceName, TLaunchHandover::ObjectPath,
                                                       TLaunchHandover::InterfaceName, QStringLiteral("Open"));
    call << QStringLiteral("b.zervalarkot") << QString();
    // The refusal travels as a D-Bus error, not as a false value, so the reply is invalid and
    // carries an error type.
    const QDBusReply<bool> reply = Connect().call(call);
    EXPECT_FALSE(reply.isValid());
    EXPECT_EQ(reply.error().type(), QDBusError::InvalidArgs);
    EXPECT_FALSE(first.Next());
}

// A copy of last year's program with last year's settings beside it opens last year's package
// with last year's login: neither launch takes the other's file.
TEST_F(LaunchHandoverTest, ALaunchUnderAnotherLoginWorksAlone)
{
    TLaunchHandover first(Connect(), LoginKey("this year's hash"));
    ASSERT_EQ(first.Begin(QStringLiteral("/a.zervalarkot")), TRole::First);
    TLaunchHandover lastYear(Connect(), LoginKey("last year's hash"));
    // A launch with another key is neither First nor HandedOver. The launch with the first one's
    // key still hands over afterwards, so the holder keeps serving.
    EXPECT_EQ(lastYear.Begin(QStringLiteral("/gammel.zervalarkot")), TRole::Alone);
    TLaunchHandover same(Connect(), LoginKey("this year's hash"));
    EXPECT_EQ(same.Begin(QStringLiteral("/b.zervalarkot")), TRole::HandedOver);
    EXPECT_EQ(first.Next(), QStringLiteral("/b.zervalarkot"));
    EXPECT_FALSE(first.Next());
    EXPECT_NE(LoginKey("this year's hash"), LoginKey("last year's hash"));
}

TEST(LaunchHandoverAlone, WithoutASessionBusEveryLaunchWorksAlone)
{
    // No socket lies at this address, so the connection is never made. Begin must answer that with
    // a role of its own rather than an error.
    TLaunchHandover alone(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                        QStringLiteral("handover-test-none")));
    EXPECT_EQ(alone.Begin(QStringLiteral("/a.zervalarkot")), TRole::Alone);
    EXPECT_FALSE(alone.Next());
    QDBusConnection::disconnectFromBus(QStringLiteral("handover-test-none"));
}

TEST(OpenOnceUserInterface, OpensEachTargetOnceAndTriesAgainAfterAFailure)
{
    platform::TRecordingUserInterface recorder;
    TOpenOnceUserInterface once(recorder);
    recorder.OpenSucceeds = false;
    EXPECT_FALSE(once.OpenDocument("/hjem/Dekryptert"));
    recorder.OpenSucceeds = true;
    // The failed attempt above does not count as opened, so the first turn reaches the recorder.
    // The second and fourth return true without reaching it, and the third is a new target. With
    // the failed attempt, which is recorded too, that makes three entries.
    for (const char* target : {"/hjem/Dekryptert", "/hjem/Dekryptert", "/hjem/Annet", "/hjem/Dekryptert"}) {
        EXPECT_TRUE(once.OpenDocument(target));
    }
    EXPECT_EQ(recorder.Opened, (std::vector<std::string>{"/hjem/Dekryptert", "/hjem/Dekryptert", "/hjem/Annet"}));
    // Message boxes go through to the wrapped interface, and its answer comes back.
    EXPECT_EQ(once.MessageBox("Filen er ferdig dekryptert", "Zerva", platform::MB_OK), platform::IDOK);
    ASSERT_EQ(recorder.Shown.size(), 1u);
}

} // namespace
