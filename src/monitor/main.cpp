#include <QApplication>

#include "monitor/RunwatchIcons.h"
#include "monitor/RunwatchWindow.h"
#include "monitor/SingleInstance.h"
#include "monitor/TimerPeriod.h"

int main(int argc, char** argv)
{
    // Read before Qt takes its own options out of the arguments.
    const int periodMs = TimerPeriod::FromArguments(argc, argv);
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Runwatch"));
    application.setWindowIcon(RunwatchIcons::Application());
    application.setQuitOnLastWindowClosed(false);

    const MirrorNames names = MirrorNames::Standard();
    SingleInstance instance(QString::fromStdString(names.mutex));
    if (!instance.Claim())
        return instance.ActivateRunning() ? 0 : 1;

    RunwatchWindow window(names, periodMs);
    QObject::connect(&instance, &SingleInstance::ActivationRequested, &window, &RunwatchWindow::BringToFront);
    QObject::connect(&window, &RunwatchWindow::ExitRequested, &application, &QApplication::quit, Qt::QueuedConnection);
    window.show();
    return application.exec();
}
