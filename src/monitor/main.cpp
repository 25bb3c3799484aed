#include <QApplication>

#include "monitor/RunwatchIcons.h"
#include "monitor/RunwatchWindow.h"
#include "monitor/SingleInstance.h"
#include "monitor/TimerPeriod.h"

int main(int argc, char** argv)
{
    // Read before Qt takes its own options out of the arguments.
    const int periodMs = TimerPeriod::fromArguments(argc, argv);
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Runwatch"));
    application.setWindowIcon(RunwatchIcons::application());
    application.setQuitOnLastWindowClosed(false);

    const MirrorNames names = MirrorNames::standard();
    SingleInstance instance(QString::fromStdString(names.mutex));
    if (!instance.claim())
        return instance.activateRunning() ? 0 : 1;

    RunwatchWindow window(names, periodMs);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &RunwatchWindow::bringToFront);
    QObject::connect(&window, &RunwatchWindow::exitRequested, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    return application.exec();
}
