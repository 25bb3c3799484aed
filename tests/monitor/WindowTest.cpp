#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <memory>

#include "../host/Subprocess.h"
#include "FakeTray.h"
#include "support/XvfbServer.h"
#include "platform/StateMirrorHost.h"
#include "platform/StateMirrorReader.h"
#include "monitor/DialogUnits.h"
#include "monitor/EstimateText.h"
#include "monitor/MirrorSnapshot.h"
#include "monitor/RunwatchIcons.h"
#include "monitor/RunwatchWindow.h"
#include "monitor/SingleInstance.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string zemra3d = std::string(ZEMRA_BIN_DIR) + "/zemra3d";
const std::string runwatch = std::string(ZEMRA_BIN_DIR) + "/Runwatch";
const std::string screenshots = std::string(ZEMRA_BIN_DIR) + "/../screenshots";

// One X server and one application for the whole test program, made on first use and ended
// before the program exits (Qt cannot end an application after its own statics are gone).
class Desktop : public ::testing::Environment {
public:
    static Desktop& Get() { return *instance; }

    QApplication* Application()
    {
        if (!server)
            Start();
        return app.get();
    }
    const std::string& Failure() const { return server->Problem(); }
    const std::string& Display() const { return server->Display(); }

    void TearDown() override
    {
        app.reset();
        server.reset();
        if (!runtimeDir.empty()) {
            fs::remove_all(runtimeDir);
            unsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    // Only the window tests need the server: tests of the plain classes run without one.
    void Start()
    {
        server = std::make_unique<XvfbServer>(1280, 1024);
        if (!server->Available())
            return;
        setenv("DISPLAY", server->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Runwatch started by the tests suppresses the same leaks inside Qt's libraries as this program.
        setenv("LSAN_OPTIONS", "suppressions=" ZEMRA_MONITOR_LSAN_SUPPRESSIONS, 0);
        // The instance lock and socket go to the user's runtime directory; a test run gets its own.
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            std::string pattern = "/tmp/runwatch-runtime-XXXXXX";
            if (mkdtemp(pattern.data())) {
                runtimeDir = pattern;
                setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
            }
        }
        app = std::make_unique<QApplication>(argc, argv);
        app->setQuitOnLastWindowClosed(false);
    }

    static Desktop* const instance;
    std::unique_ptr<XvfbServer> server;
    std::string runtimeDir;
    std::unique_ptr<QApplication> app;
    int argc = 1;
    char name[13] = "test_monitor";
    char* argv[2] = {name, nullptr};
};

Desktop* const Desktop::instance = static_cast<Desktop*>(::testing::AddGlobalTestEnvironment(new Desktop));

// Every test watches its own mirror, so that tests and real runs never meet.
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Desktop::Get().Application())
            GTEST_SKIP() << "no X server for the window tests: " << Desktop::Get().Failure();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        suffix = "_w" + std::to_string(getpid()) + "_" + info->name();
        // Children (zemra3d, Runwatch) inherit it.
        setenv("ZEMRA3D_SHM_SUFFIX", suffix.c_str(), 1);
        std::string pattern = "/tmp/runwatch-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directories(screenshots);
    }
    void TearDown() override
    {
        unsetenv("ZEMRA3D_SHM_SUFFIX");
        if (!dir.empty())
            fs::remove_all(dir);
    }

    static QString InstanceKey() { return QString::fromStdString(MirrorNames::Standard().mutex); }

    std::string suffix;
    std::string dir;
};

template <typename T>
T& child(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control ") + name);
    return *found;
}

QString text(QWidget& window, const char* name)
{
    return child<QLineEdit>(window, name).text();
}

// Answers the next modal dialog from inside its own event loop, the way a user would.
void answerNextModal(std::function<void(QWidget&)> answer)
{
    auto* watcher = new QTimer;
    QObject::connect(watcher, &QTimer::timeout, [watcher, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            watcher->stop();
            watcher->deleteLater();
            answer(*modal);
        }
    });
    watcher->start(20);
}

// The X server's picture of the whole screen, saved for a person to look at.
QImage screenshot(const std::string& name)
{
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QString::fromStdString(screenshots + "/" + name));
    return image;
}

// Paints the window now, so that the X server holds what the widgets hold.
QImage screenshotOf(QWidget& window, const std::string& name)
{
    window.repaint();
    return screenshot(name);
}

// The window must be on the screen as it paints itself, but for the controls named `moving`,
// which may change with any tick.
void expectOnScreen(QWidget& window, const QImage& screen, std::initializer_list<const char*> moving)
{
    const QRect place(window.mapToGlobal(QPoint(0, 0)), window.size());
    ASSERT_TRUE(screen.rect().contains(place)) << "window outside the screen";
    const QImage shown = screen.copy(place);
    const QImage painted = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), painted.size());
    QRegion left;
    for (const char* name : moving)
        left += child<QWidget>(window, name).geometry();
    int compared = 0, differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            if (left.contains(QPoint(x, y)))
                continue;
            ++compared;
            differing += shown.pixel(x, y) != painted.pixel(x, y);
        }
    EXPECT_GT(compared, shown.width() * shown.height() / 2);
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels";
}

// Text was drawn: the control holds dark pixels on its light background.
void expectTextOnScreen(QWidget& window, const QImage& screen, const char* name)
{
    const QRect place = child<QWidget>(window, name).geometry().adjusted(3, 3, -3, -3);
    const QRect shown = place.translated(window.mapToGlobal(QPoint(0, 0)));
    int dark = 0;
    for (int y = shown.top(); y <= shown.bottom(); ++y)
        for (int x = shown.left(); x <= shown.right(); ++x)
            dark += qGray(screen.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20) << "no text in " << name;
}

const std::initializer_list<const char*> ticking = {"stepText", "estimate", "progress"};

std::size_t lineCount(const std::string& path)
{
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

}  // namespace

TEST_F(Window, FollowsARunFromBeforeItStartsAndStopsItThroughTheButton)
{
    RunwatchWindow window(MirrorNames::Standard(), 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), "ZEMRA3D Runwatch");
    QTest::qWait(500);
    EXPECT_EQ(text(window, "status"), "Not running.");
    EXPECT_EQ(text(window, "analysisFile"), "<not loaded>");
    EXPECT_FALSE(child<QPushButton>(window, "stopSolver").isEnabled());
    const QImage notRunning = screenshotOf(window, "runwatch-not-running.png");
    expectOnScreen(window, notRunning, ticking);
    expectTextOnScreen(window, notRunning, "status");

    const std::string analysis = std::string(ZEMRA_EXAMPLES) + "/plate/plate.txt";
    Subprocess run({zemra3d, "run", analysis, "--steps", "10000000", "--batch", "5000", "--quiet", "--json", "s.json",
                    "--output-dir", "out"},
                   {}, dir);
    const bool iterating = QTest::qWaitFor(
        [&] {
            return !run.Running()
                   || (text(window, "status") == "Iterating..."
                       && child<QProgressBar>(window, "progress").value() >= 250);
        },
        60000);
    ASSERT_TRUE(iterating && run.Running()) << run.ErrSoFar();
    EXPECT_EQ(text(window, "analysisFile").toStdString(), fs::canonical(analysis).string());
    // The whole run's steps, not the batch's.
    EXPECT_TRUE(text(window, "stepText").contains(QRegularExpression("^Step [1-9][0-9]* of 10000000$")))
        << text(window, "stepText").toStdString();
    EXPECT_TRUE(text(window, "estimate").startsWith("Estimated time left: ")) << text(window, "estimate").toStdString();
    EXPECT_EQ(child<QProgressBar>(window, "progress").maximum(), 10000000);
    auto& stop = child<QPushButton>(window, "stopSolver");
    EXPECT_TRUE(stop.isEnabled());
    const QImage iteratingShot = screenshotOf(window, "runwatch-iterating.png");
    expectOnScreen(window, iteratingShot, ticking);
    expectTextOnScreen(window, iteratingShot, "status");
    expectTextOnScreen(window, iteratingShot, "stepText");

    QString title, question;
    answerNextModal([&](QWidget& modal) {
        auto& box = dynamic_cast<QMessageBox&>(modal);
        title = box.windowTitle();
        question = box.text();
        EXPECT_EQ(box.icon(), QMessageBox::Warning);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
        expectOnScreen(box, screenshotOf(box, "runwatch-confirm.png"), {});
        QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton);
    });
    QTest::mouseClick(&stop, Qt::LeftButton);
    EXPECT_EQ(title, "ZEMRA 3D Runwatch...");
    EXPECT_EQ(question, "Are you sure you want to stop current analysis?");
    EXPECT_FALSE(stop.isEnabled());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Running(); }, 60000)) << "zemra3d did not stop";
    const auto result = run.Wait();
    ASSERT_EQ(result.exitCode, 130) << result.err;
    const std::string said = "stopped by the monitor after ";
    const auto at = result.err.find(said);
    ASSERT_NE(at, std::string::npos) << result.err;
    const long done = std::stol(result.err.substr(at + said.size()));
    EXPECT_GT(done, 0);
    EXPECT_LT(done, 10000000);
    for (const char* sensor : {"plate_sensor1.txt", "plate_sensor2.txt", "plate_sensor3.txt"})
        EXPECT_EQ(lineCount(dir + "/out/" + sensor), static_cast<std::size_t>(done) + 1) << sensor;  // a header line

    EXPECT_TRUE(QTest::qWaitFor([&] { return text(window, "status") == "Not running."; }, 5000));
    EXPECT_FALSE(stop.isEnabled());
}

// `zemra3d run --steps 10000000` with the default batch of 100: the window shows the run's step of
// 10000000 and an estimate for the run's steps left. The run is frozen while the window is looked
// at, and no machine ends it before the test stops it, so what is compared does not depend on how
// fast the machine is.
TEST_F(Window, FollowsTheWholeRunNotItsBatch)
{
    RunwatchWindow window(MirrorNames::Standard(), 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::string analysis = std::string(ZEMRA_EXAMPLES) + "/plate/plate.txt";
    Subprocess run(
        {zemra3d, "run", analysis, "--steps", "10000000", "--threads", "1", "--quiet", "--output-dir", "out"}, {}, dir);
    const QRegularExpression ofTheRun("^Step ([0-9]+) of 10000000$");
    // Past the first batch: a monitor of the batch would say "of 100" here.
    const bool beyondTheFirstBatch = QTest::qWaitFor(
        [&] {
            const auto match = ofTheRun.match(text(window, "stepText"));
            return !run.Running() || (match.hasMatch() && match.captured(1).toInt() > 100);
        },
        60000);
    ASSERT_TRUE(beyondTheFirstBatch && run.Running()) << run.ErrSoFar();

    // Frozen where it holds no lock on the mirror, the run's record is what the window must show.
    StateMirrorReader reader(MirrorNames::Standard());
    StateMirrorReader::Copy copy{};
    bool frozen = false;
    for (int attempt = 0; attempt < 50 && !frozen; ++attempt) {
        run.Signal(SIGSTOP);
        frozen = reader.Poll(copy, false, 300ms) == StateMirrorReader::PollResult::Copied;
        if (!frozen) {
            run.Signal(SIGCONT);
            QTest::qWait(20);
        }
    }
    ASSERT_TRUE(frozen);
    const MirrorSnapshot shown = MirrorSnapshot::Decode(copy);
    EXPECT_EQ(shown.state, 3);
    EXPECT_EQ(shown.totalSteps, 10000000);
    EXPECT_GT(shown.step, 100);
    EXPECT_LT(shown.step, 10000000);
    EXPECT_GT(shown.averageStepMs, 0.0);
    QTest::qWait(400);  // a few polls
    EXPECT_EQ(text(window, "status"), "Iterating...");
    EXPECT_EQ(text(window, "stepText").toStdString(), "Step " + std::to_string(shown.step) + " of 10000000");
    EXPECT_EQ(text(window, "estimate").toStdString(),
              EstimateText::ForBatch(shown.step, shown.totalSteps, shown.averageStepMs));
    EXPECT_EQ(child<QProgressBar>(window, "progress").maximum(), 10000000);
    EXPECT_EQ(child<QProgressBar>(window, "progress").value(), shown.step);
    const QImage screen = screenshotOf(window, "runwatch-whole-run.png");
    expectOnScreen(window, screen, {});
    expectTextOnScreen(window, screen, "stepText");
    expectTextOnScreen(window, screen, "estimate");

    run.Signal(SIGCONT);
    run.Signal(SIGTERM);
    const auto result = run.Wait();
    EXPECT_EQ(result.exitCode, 130) << result.err;
}

TEST_F(Window, SecondStartBringsTheFirstForwardAndExits)
{
    SingleInstance instance(InstanceKey());
    ASSERT_TRUE(instance.Claim());
    RunwatchWindow window(MirrorNames::Standard(), 500);
    QObject::connect(&instance, &SingleInstance::ActivationRequested, &window, &RunwatchWindow::BringToFront);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.hide();  // as if closed to the tray
    ASSERT_FALSE(window.isVisible());

    Subprocess second({runwatch}, {}, dir);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.Running(); }, 30000)) << "the second Runwatch stayed";
    const auto result = second.Wait();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 5000));
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST_F(Window, SecondProgramLeavesTheFirstProgramRunning)
{
    Subprocess first({runwatch, "200"}, {}, dir);
    // Answers once it is up (and comes forward, which does no harm).
    ASSERT_TRUE(SingleInstance(InstanceKey()).ActivateRunning()) << first.ErrSoFar();
    ASSERT_TRUE(first.Running()) << first.ErrSoFar();

    Subprocess second({runwatch}, {}, dir);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.Running(); }, 30000));
    EXPECT_EQ(second.Wait().exitCode, 0);
    QTest::qWait(300);
    EXPECT_TRUE(first.Running()) << first.ErrSoFar();
    first.Signal(SIGTERM);
    first.Wait();
}

TEST_F(Window, StartAfterACrashedInstanceBecomesTheFirst)
{
    {
        Subprocess crashed({runwatch}, {}, dir);
        ASSERT_TRUE(SingleInstance(InstanceKey()).ActivateRunning()) << crashed.ErrSoFar();
        crashed.Signal(SIGKILL);  // leaves its lock and socket files behind
        crashed.Wait();
    }
    Subprocess next({runwatch}, {}, dir);
    ASSERT_TRUE(SingleInstance(InstanceKey()).ActivateRunning()) << next.ErrSoFar();
    EXPECT_TRUE(next.Running()) << next.ErrSoFar();
    next.Signal(SIGTERM);
    next.Wait();
}

TEST_F(Window, AboutBoxTrayMenuAndClosingWithoutATray)
{
    RunwatchWindow window(MirrorNames::Standard(), 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Laid out in dialog units of its font: 328 x 73.
    const DialogUnits du = DialogUnits::ForFont(window.fontMetrics());
    EXPECT_EQ(window.size(), QSize(du.X(328), du.Y(73)));
    EXPECT_EQ(child<QWidget>(window, "stopSolver").geometry(), du.Rect(257, 51, 64, 14));
    EXPECT_EQ(child<QLineEdit>(window, "estimate").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    QAction* about = window.findChild<QAction*>("about");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->text(), "&About Runwatch...");
    QString title, version;
    answerNextModal([&](QWidget& modal) {
        title = modal.windowTitle();
        version = child<QLabel>(modal, "version").text();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&modal));
        expectOnScreen(modal, screenshotOf(modal, "runwatch-about.png"), {});
        QTest::mouseClick(modal.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    about->trigger();
    EXPECT_EQ(title, "About Runwatch");
    EXPECT_EQ(version, "Runwatch, ver. 0.8.6 internal");

    auto& menu = child<QMenu>(window, "trayMenu");
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "&Exit");

    // Xvfb has no tray: the window is all there is, so closing it ends the program.
    ASSERT_FALSE(window.HasTray());
    QSignalSpy exits(&window, &RunwatchWindow::ExitRequested);
    window.close();
    EXPECT_EQ(exits.count(), 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.Polling());
}

TEST_F(Window, ExitFromTheTrayMenuStopsPolling)
{
    RunwatchWindow window(MirrorNames::Standard(), 100);
    window.show();
    ASSERT_TRUE(window.Polling());
    QSignalSpy exits(&window, &RunwatchWindow::ExitRequested);
    child<QMenu>(window, "trayMenu").actions()[0]->trigger();
    EXPECT_EQ(exits.count(), 1);
    EXPECT_FALSE(window.Polling());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(Window, IconsAreShippedAndDistinct)
{
    std::vector<QImage> images;
    for (int id : {128, 131, 132, 133, 134}) {
        QImage image(RunwatchIcons::ResourcePath(id));
        ASSERT_FALSE(image.isNull()) << id;
        EXPECT_EQ(image.size(), QSize(64, 64)) << id;
        for (const QImage& other : images)
            EXPECT_NE(image, other) << id;
        images.push_back(image);
    }
    EXPECT_FALSE(RunwatchIcons::Tray(TrayIcon::Busy).isNull());
    EXPECT_FALSE(RunwatchIcons::Application().isNull());
}

// Last: once the tray has been seen, Qt may remember it for the rest of the program.
TEST_F(Window, WithATrayTheIconFollowsTheStateAndClosingOnlyHides)
{
    FakeTray area(Desktop::Get().Display());
    ASSERT_TRUE(area.Owning());
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000));

    RunwatchWindow window(MirrorNames::Standard(), 100);
    ASSERT_TRUE(window.HasTray());
    auto* tray = window.findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(tray);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(tray->toolTip(), "ZEMRA 3D Runwatch");
    EXPECT_EQ(tray->contextMenu(), &child<QMenu>(window, "trayMenu"));
    auto showsIcon = [&](int id) {
        // Both through a pixmap, which keeps its pixels premultiplied.
        const QImage expected = QPixmap(RunwatchIcons::ResourcePath(id)).toImage();
        return tray->icon().pixmap(64, 64).toImage() == expected;
    };
    EXPECT_TRUE(showsIcon(131));

    EXPECT_TRUE(QTest::qWaitFor([&] { return tray->toolTip() == "Solver is not running."; }, 5000));
    EXPECT_TRUE(showsIcon(131));

    std::string why;
    auto host = StateMirrorHost::Create(MirrorNames::Standard(), why);
    ASSERT_TRUE(host) << why;
    std::array<unsigned char, StateMirrorHost::recordSize> record{};
    const int32_t idle = 1;
    std::memcpy(record.data(), &idle, 4);
    std::strcpy(reinterpret_cast<char*>(record.data() + 24), "plate.txt");
    host->Publish(record.data());
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray->toolTip() == "Solver is idle."; }, 5000));
    EXPECT_TRUE(showsIcon(133));
    EXPECT_FALSE(showsIcon(131));

    // The close box only hides the window; a double click on the icon brings it back and hides it.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy exits(&window, &RunwatchWindow::ExitRequested);
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(exits.count(), 0);
    EXPECT_TRUE(window.Polling());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window.isVisible());
    emit tray->activated(QSystemTrayIcon::Trigger);  // a single click does nothing
    EXPECT_FALSE(window.isVisible());

    child<QMenu>(window, "trayMenu").actions()[0]->trigger();
    EXPECT_EQ(exits.count(), 1);
    EXPECT_FALSE(tray->isVisible());
}
