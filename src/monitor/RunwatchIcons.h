#pragma once
#include <QIcon>

#include "monitor/RefreshTable.h"

// The application icon and the four tray icons, shipped as resources named by their numbers.
class RunwatchIcons {
public:
    static constexpr int applicationId = 128;

    static QIcon Application() { return ById(applicationId); }
    static QIcon Tray(TrayIcon icon) { return ById(static_cast<int>(icon)); }
    static QString ResourcePath(int id);

private:
    static QIcon ById(int id) { return QIcon(ResourcePath(id)); }
};
