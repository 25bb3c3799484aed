#include "monitor/RunwatchWindow.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "monitor/AboutBox.h"
#include "monitor/DialogUnits.h"
#include "monitor/RunwatchIcons.h"

RunwatchWindow::RunwatchWindow(const MirrorNames& names, int periodMs, QWidget* parent) : QDialog(parent), poller(names)
{
    setWindowTitle(QStringLiteral("ZEMRA3D Runwatch"));
    setWindowIcon(RunwatchIcons::Application());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);

    const DialogUnits du = DialogUnits::ForFont(fontMetrics());
    setFixedSize(du.X(328), du.Y(73));

    // A font wider than the one the layout was made for may need the room up to the edit fields.
    auto label = [&](const char* text, const QRect& place) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        const int room = du.X(69) - place.x() - 1;
        l->setGeometry(place.x(), place.y(), std::max(place.width(), std::min(l->sizeHint().width(), room)),
                       place.height());
    };
    label("Solver status:", du.Rect(7, 7, 50, 8));
    status = ReadOnlyEdit("status", du.Rect(69, 7, 252, 12));
    label("Analysis filename:", du.Rect(7, 20, 58, 8));
    analysisFile = ReadOnlyEdit("analysisFile", du.Rect(69, 20, 252, 12));
    stepText = ReadOnlyEdit("stepText", du.Rect(6, 38, 85, 12));
    estimate = ReadOnlyEdit("estimate", du.Rect(92, 38, 163, 12));
    estimate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setTextVisible(false);
    progress->setGeometry(du.Rect(7, 51, 245, 14));
    stopButton = new QPushButton(QStringLiteral("Stop solver"), this);
    stopButton->setObjectName(QStringLiteral("stopSolver"));
    stopButton->setAutoDefault(false);
    stopButton->setGeometry(du.Rect(257, 51, 64, 14));
    connect(stopButton, &QPushButton::clicked, this, &RunwatchWindow::ConfirmStop);

    // Linux window managers own the system menu; the about item lives in the window's context menu.
    auto* about = new QAction(QStringLiteral("&About Runwatch..."), this);
    about->setObjectName(QStringLiteral("about"));
    connect(about, &QAction::triggered, this, &RunwatchWindow::ShowAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction* exit = trayMenu->addAction(QStringLiteral("&Exit"));
    connect(exit, &QAction::triggered, this, &RunwatchWindow::ExitProgram);

    Present(RefreshTable::NotConnected());
    // The tray shows its greeting until the first poll.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = new QSystemTrayIcon(RunwatchIcons::Tray(TrayIcon::NotRunning), this);
        tray->setToolTip(QStringLiteral("ZEMRA 3D Runwatch"));
        tray->setContextMenu(trayMenu);
        connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
                ToggleVisible();
        });
        tray->show();
    }

    connect(&timer, &QTimer::timeout, this, &RunwatchWindow::Tick);
    timer.start(periodMs);
}

QLineEdit* RunwatchWindow::ReadOnlyEdit(const char* name, const QRect& place)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setGeometry(place);
    return edit;
}

void RunwatchWindow::Tick()
{
    Present(poller.Poll());
}

void RunwatchWindow::Present(const Readout& d)
{
    status->setText(QString::fromStdString(d.status));
    // File names are bytes; show them as the locale reads them.
    analysisFile->setText(QString::fromLocal8Bit(d.analysisFile));
    stepText->setText(QString::fromStdString(d.stepText));
    estimate->setText(QString::fromStdString(d.estimate));
    progress->setRange(0, d.progressMaximum);
    progress->setValue(d.progressValue);
    stopButton->setEnabled(d.stopEnabled);
    if (tray) {
        tray->setIcon(RunwatchIcons::Tray(d.icon));
        tray->setToolTip(QString::fromStdString(d.tooltip));
    }
}

void RunwatchWindow::ConfirmStop()
{
    QMessageBox question(QMessageBox::Warning, QStringLiteral("ZEMRA 3D Runwatch..."),
                         QStringLiteral("Are you sure you want to stop current analysis?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        return;
    poller.RequestStop();
    stopButton->setEnabled(false);
}

void RunwatchWindow::ShowAbout()
{
    AboutBox about(this);
    about.exec();
}

void RunwatchWindow::BringToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    QDialog::show();
    raise();
    activateWindow();
}

void RunwatchWindow::ToggleVisible()
{
    if (isVisible())
        hide();
    else
        BringToFront();
}

void RunwatchWindow::ExitProgram()
{
    // Polls run on this thread and never yield to the event loop, so none is running here.
    timer.stop();
    poller.Disconnect();
    if (tray)
        tray->hide();
    hide();
    emit ExitRequested();
}

void RunwatchWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (tray)
        hide();
    else
        ExitProgram();
}

void RunwatchWindow::reject()
{
    close();
}
