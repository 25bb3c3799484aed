#include "monitor/RunwatchIcons.h"

QString RunwatchIcons::resourcePath(int id)
{
    return QStringLiteral(":/runwatch/%1.png").arg(id);
}
