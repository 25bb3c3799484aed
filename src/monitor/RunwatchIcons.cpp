#include "monitor/RunwatchIcons.h"

QString RunwatchIcons::ResourcePath(int id)
{
    return QStringLiteral(":/runwatch/%1.png").arg(id);
}
