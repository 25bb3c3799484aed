#pragma once
#include <QIcon>

#include "monitor/RefreshTable.h"

// The application icon and the four tray icons, shipped as resources named by their numbers.
class RunwatchIcons {
public:
    static constexpr int applicationId = 128;

    static QIcon application() { return byId(applicationId); }
    static QIcon tray(TrayIcon icon) { return byId(static_cast<int>(icon)); }
    static QString resourcePath(int id);

private:
    static QIcon byId(int id) { return QIcon(resourcePath(id)); }
};
