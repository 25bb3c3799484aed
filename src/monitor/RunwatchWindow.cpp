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

RunwatchWindow::RunwatchWindow(const MirrorNames& names, int periodMs, QWidget* parent)
    : QDialog(parent), poller(names)
{
    setWindowTitle(QStringLiteral("ZEMRA3D Runwatch"));
    setWindowIcon(RunwatchIcons::application());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);

    const DialogUnits du = DialogUnits::forFont(fontMetrics());
    setFixedSize(du.x(328), du.y(73));

    // A font wider than the one the layout was made for may need the room up to the edit fields.
    auto label = [&](const char* text, const QRect& place) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        const int room = du.x(69) - place.x() - 1;
        l->setGeometry(place.x(), place.y(), std::max(place.width(), std::min(l->sizeHint().width(), room)),
                       place.height());
    };
    label("Solver status:", du.rect(7, 7, 50, 8));
    status = readOnlyEdit("status", du.rect(69, 7, 252, 12));
    label("Analysis filename:", du.rect(7, 20, 58, 8));
    analysisFile = readOnlyEdit("analysisFile", du.rect(69, 20, 252, 12));
    stepText = readOnlyEdit("stepText", du.rect(6, 38, 85, 12));
    estimate = readOnlyEdit("estimate", du.rect(92, 38, 163, 12));
    estimate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setTextVisible(false);
    progress->setGeometry(du.rect(7, 51, 245, 14));
    stopButton = new QPushButton(QStringLiteral("Stop solver"), this);
    stopButton->setObjectName(QStringLiteral("stopSolver"));
    stopButton->setAutoDefault(false);
    stopButton->setGeometry(du.rect(257, 51, 64, 14));
    connect(stopButton, &QPushButton::clicked, this, &RunwatchWindow::confirmStop);

    // Linux window managers own the system menu; the about item lives in the window's context menu.
    auto* about = new QAction(QStringLiteral("&About Runwatch..."), this);
    about->setObjectName(QStringLiteral("about"));
    connect(about, &QAction::triggered, this, &RunwatchWindow::showAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction* exit = trayMenu->addAction(QStringLiteral("&Exit"));
    connect(exit, &QAction::triggered, this, &RunwatchWindow::exitProgram);

    present(RefreshTable::notConnected());
    // The tray shows its greeting until the first poll.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = new QSystemTrayIcon(RunwatchIcons::tray(TrayIcon::NotRunning), this);
        tray->setToolTip(QStringLiteral("ZEMRA 3D Runwatch"));
        tray->setContextMenu(trayMenu);
        connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
                toggleVisible();
        });
        tray->show();
    }

    connect(&timer, &QTimer::timeout, this, &RunwatchWindow::tick);
    timer.start(periodMs);
}

QLineEdit* RunwatchWindow::readOnlyEdit(const char* name, const QRect& place)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setGeometry(place);
    return edit;
}

void RunwatchWindow::tick()
{
    present(poller.poll());
}

void RunwatchWindow::present(const Readout& d)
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
        tray->setIcon(RunwatchIcons::tray(d.icon));
        tray->setToolTip(QString::fromStdString(d.tooltip));
    }
}

void RunwatchWindow::confirmStop()
{
    QMessageBox question(QMessageBox::Warning, QStringLiteral("ZEMRA 3D Runwatch..."),
                         QStringLiteral("Are you sure you want to stop current analysis?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        return;
    poller.requestStop();
    stopButton->setEnabled(false);
}

void RunwatchWindow::showAbout()
{
    AboutBox about(this);
    about.exec();
}

void RunwatchWindow::bringToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    QDialog::show();
    raise();
    activateWindow();
}

void RunwatchWindow::toggleVisible()
{
    if (isVisible())
        hide();
    else
        bringToFront();
}

void RunwatchWindow::exitProgram()
{
    // Polls run on this thread and never yield to the event loop, so none is running here.
    timer.stop();
    poller.disconnect();
    if (tray)
        tray->hide();
    hide();
    emit exitRequested();
}

void RunwatchWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (tray)
        hide();
    else
        exitProgram();
}

void RunwatchWindow::reject()
{
    close();
}
