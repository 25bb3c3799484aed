#include "monitor/AboutBox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "monitor/RunwatchIcons.h"

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Runwatch"));
    setWindowIcon(RunwatchIcons::Application());

    auto* icon = new QLabel(this);
    icon->setPixmap(RunwatchIcons::Application().pixmap(32, 32));
    auto* version = new QLabel(QStringLiteral("Runwatch, ver. 0.8.6 internal"), this);
    version->setObjectName(QStringLiteral("version"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(version, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(buttons);
    setFixedSize(sizeHint());
}
