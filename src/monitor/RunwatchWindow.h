#pragma once
#include <QDialog>
#include <QSystemTrayIcon>
#include <QTimer>

#include "monitor/MonitorPoller.h"

class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

// The main window "ZEMRA3D Runwatch" and its tray icon. Where the desktop has a tray, closing the
// window only hides it; without one the window is all there is, so closing it ends the program.
class RunwatchWindow : public QDialog {
    Q_OBJECT
public:
    RunwatchWindow(const MirrorNames& names, int periodMs, QWidget* parent = nullptr);

    bool Polling() const { return timer.isActive(); }
    bool HasTray() const { return tray != nullptr; }

public slots:
    void BringToFront();
    void ToggleVisible();
    void ExitProgram();
    void ConfirmStop();
    void ShowAbout();

signals:
    void ExitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private slots:
    void Tick();

private:
    void Present(const Readout& display);
    QLineEdit* ReadOnlyEdit(const char* name, const QRect& place);

    MonitorPoller poller;
    QTimer timer;
    QLineEdit* status = nullptr;
    QLineEdit* analysisFile = nullptr;
    QLineEdit* stepText = nullptr;
    QLineEdit* estimate = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* stopButton = nullptr;
    QMenu* trayMenu = nullptr;
    QSystemTrayIcon* tray = nullptr;
};
